// What the MPEG-2 encoding engine makes of an encoder parameter record: every
// field that has a meaning in the stream, checked against what the stream's
// syntax can carry and turned into the values the engine codes. Internal to
// the UMC-shaped layer (the engine's half that needs no libavcodec).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/umc/media_data.h"
#include "platform/umc/mpeg2_encoder_params.h"

namespace UMC {

struct Mpeg2EncoderSetup {
    bool mpeg1 = false;
    int32_t width = 0;
    int32_t height = 0;
    bool chroma422 = false;

    int32_t frameRateCode = 0;  // frame_rate_code, 1..8
    int32_t frameRateNum = 0;   // the exact rate of that code
    int32_t frameRateDen = 1;

    // The sample aspect ratio that makes libavcodec write the aspect code
    // wanted (MPEG-2: display aspect 4:3, 16:9, 2.21:1 or square samples;
    // MPEG-1: libavcodec takes the nearest pel aspect code).
    int32_t sarNum = 1;
    int32_t sarDen = 1;
    int32_t aspectCode = 0;  // MPEG-2 aspect_ratio_information; 0 for MPEG-1

    int32_t profile = 0;  // libavcodec numbering: 0 is the 4:2:2 profile
    int32_t level = 0;
    bool levelRaised = false;  // above the record's level, for the picture size or rate

    RateControlMode rateControlMode = RateControlMode::ConstantBitRate;
    uint32_t bitRate = 0;      // bit/s the header states
    int32_t bitRateValue = 0;  // bit_rate in units of 400 bit/s (with the MPEG-2 extension)
    int32_t vbvUnits = 0;      // vbv_buffer_size in units of 16 384 bits
    int64_t vbvBits = 0;
    int32_t quantiser[3] = {};  // quantiser_scale_code of I, P, B pictures with fixed quantisers

    int32_t gopLength = 1;  // N
    int32_t bFrames = 0;    // M - 1

    bool interlaced = false;      // interlaced DCT and motion estimation
    bool topFieldFirst = true;    // field order of a frame that does not say its own
    bool intraVlcFormat = false;  // stream-wide (libavcodec has no per-picture switch)
    bool alternateScan = false;
    bool nonLinearQuant = false;

    bool customIntraMatrix = false;
    bool customNonIntraMatrix = false;
    uint16_t intraMatrix[64] = {};  // raster order
    uint16_t nonIntraMatrix[64] = {};

    int32_t videoFormat = 5;  // sequence display extension; 5 and 2 are "unspecified"
    int32_t colourPrimaries = 2;
    int32_t transferCharacteristics = 2;
    int32_t matrixCoefficients = 2;

    std::vector<uint8_t> userData;  // the bytes after the user_data start code
    bool lowDelay = false;
    bool constrainedParameters = false;
    int32_t threads = 1;  // slice threads; once the engine is open, the ones libavcodec runs

    // The picture type the group structure gives the frame at display index
    // `index` from the start of the stream.
    FrameType PlannedType(int64_t index) const;
    double FrameRate() const { return static_cast<double>(frameRateNum) / frameRateDen; }
};

// Fills `setup` from `params`: UMC_OK, or UMC_ERR_INVALID_PARAMS for a record
// the stream cannot carry (a size of 0 or below or beyond the size fields, an
// unknown chroma format, profile or level code, a frame rate of 0 or below, a
// bit rate or VBV size the fields cannot hold, quantisers outside 1..31, user
// data that would form a start code, ...). `setup` is written only on success.
// A raised level also raises a bit rate and a VBV size that still hold their
// reset values (resetBitRate, resetVbvBufferSize) to that level's bounds;
// values set on purpose stay.
Status MakeMpeg2EncoderSetup(const MPEG2EncoderParams& params, Mpeg2EncoderSetup* setup);

// True when `bytes` can follow a user_data start code: no 23 zero bits in a
// row (they would make a start code) and no final zero byte (a decoder would
// take it for stuffing before the next start code).
bool IsCodableUserData(const uint8_t* bytes, size_t length);

}  // namespace UMC
