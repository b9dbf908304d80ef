// The encoder parameter record (the kit's MPEG2EncoderParams): what an encoder
// codec object's settings hand to its engine. Fields are in record order; the
// engine-private ones have no meaning outside an engine and are kept only so
// that the record keeps its shape. Values are set by the settings' resets and
// by the input type (the encoder settings); this header gives the layout only.
#pragma once

#include <cstdint>

#include "platform/umc/base_codec.h"

namespace UMC {

// Motion search set-up for one picture distance (entry 0: P pictures; entry i:
// the B picture i pictures after the previous reference).
struct MotionSearchEntry {
    int32_t forwardFCodeH;
    int32_t forwardFCodeV;
    int32_t backwardFCodeH;
    int32_t backwardFCodeV;
    int32_t forwardRangeH;
    int32_t forwardRangeV;
    int32_t backwardRangeH;
    int32_t backwardRangeV;
};

// The room of the motion table the settings allocate.
inline constexpr int kMotionTableEntries = 8;

class VideoEncoderParams : public BaseCodecParams {};

// Per-picture-type arrays are indexed I, P, B.
class MPEG2EncoderParams : public VideoEncoderParams {
public:
    int32_t enginePrivate1[2] = {0, 0};
    int32_t threadCount = 1;
    MemoryAllocator* memoryAllocator = nullptr;
    int32_t profile = 0;
    int32_t level = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t chromaFormat = 0;
    uint32_t bitRate = 0;
    int32_t aspectX = 0;
    int32_t aspectY = 0;
    double frameRate = 0.0;
    double enginePrivate2 = 0.0;
    int32_t interlaceType = 0;  // 0 progressive, 2 top field first, 3 bottom field first
    int32_t enginePrivate3[3] = {0, 0, 0};
    int32_t enginePrivate4 = 0;
    int32_t enginePrivate5 = -1;
    int32_t encoderFlags = 0;  // 4: display-order input, reordered by the engine
    int32_t mpeg1 = 0;
    int32_t refDistance = 0;  // M
    int32_t gopLength = 0;    // N
    int32_t fieldPictures = 0;
    int32_t vbvBufferSize = 0;  // units of 16 384 bits
    int32_t lowDelay = 0;
    MotionSearchEntry* motionTable = nullptr;  // owned by the settings, kMotionTableEntries entries
    int32_t qScaleType[3] = {};
    int32_t framePredFrameDct[3] = {};
    int32_t intraVlcFormat[3] = {};
    int32_t alternateScan[3] = {};
    int32_t customIntraMatrix = 0;
    int32_t customNonIntraMatrix = 0;
    int16_t intraMatrix[64] = {};     // raster order
    int16_t nonIntraMatrix[64] = {};  // raster order
    int32_t engineTuning[3] = {};
    int32_t rateControlMode = 0;  // 1 constant bit rate, 2 fixed quantisers, 3 fixed within the VBV model
    int32_t vbrQuantiser[3] = {};
    double enginePrivate6[3] = {0.0, 0.0, 0.0};
    int32_t enginePrivate7 = 0;
    int32_t constrainedParameters = 0;
    int32_t videoFormat = 0;
    int32_t colourPrimaries = 0;
    int32_t transferCharacteristics = 0;
    int32_t matrixCoefficients = 0;
    int32_t concealmentMotionVectors[3] = {};
    char* userData = nullptr;
    int32_t userDataLength = 0;
    char idText[256] = {};
};

}  // namespace UMC
