// CMPEG12RefEncoderHDR: the header and picture-data writer of the reference
// encoder, over its bit writer. Each syntax element is one call, named as
// ISO/IEC 11172-2 names it; the variable-length codes are the standard's
// (ref_encoder_tables.h).
#pragma once

#include <cstdint>

#include "refencoder/ref_encoder_bitstream.h"

class CMPEG12RefEncoderHDR : public CMPEG12RefEncoderBitStream {
public:
    explicit CMPEG12RefEncoderHDR(CMPEG12RefEncoder* encoder) : CMPEG12RefEncoderBitStream(encoder) {}
    ~CMPEG12RefEncoderHDR() override;

    void WriteSequenceHeader();
    void WriteGroupHeader(int32_t firstDisplayNumber, bool closed);
    void WritePictureHeader();
    // Picture header, then every slice and macroblock of the current picture,
    // with rate control choosing the quantiser scales (`sourceLuma`: the
    // current source picture, for the activity measure).
    void CodePictureData(const uint8_t* sourceLuma);
    void WriteSequenceEnd();

    void WriteAddressIncrement(int32_t increment);
    // Both components of `vector` against `predictor`, which then takes its value.
    void WriteMotionVectors(const int32_t vector[2], int32_t predictor[2], int32_t fCodeH, int32_t fCodeV);
    void WriteMotionDelta(int32_t delta, int32_t fCode);
    // component 0 luma, 1 Cb, 2 Cr; the block is quantised, raster order.
    void WriteIntraBlock(int component, const int16_t* block);
    void WriteNonIntraBlock(const int16_t* block);
    void WriteDcDifference(int component, int32_t difference);
    void WriteRunLevel(int32_t run, int32_t level);

    // The 25-bit time_code of display number `frame` at `frameRate`.
    static uint32_t FrameToTimeCode(int32_t frame, double frameRate);

private:
    void CodeMacroblock(int32_t index, int32_t column, int32_t& quantiser, int32_t& pendingIncrement);
    void StartSlice(int32_t row, int32_t quantiser);

    int32_t forwardPredictor[2] = {0, 0};
    int32_t backwardPredictor[2] = {0, 0};
};
