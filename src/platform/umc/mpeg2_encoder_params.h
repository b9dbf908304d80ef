// The encoder parameter record (the kit's MPEG2EncoderParams): what an encoder
// codec object's settings hand to its engine. Fields are in record order; the
// engine-private ones have no meaning outside an engine and are kept only so
// that the record keeps its shape. Values are set by the settings' resets and
// by the input type (the encoder settings); this header gives the layout and
// the values of the fields that pick one of a few ways.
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

// The fields that pick one of a few ways, each value the record's number for
// it. A record can still hold a number that no value names (the engines refuse
// such a record), so code that takes numbers from outside (an interface, a
// command line, fuzz input) maps them to values or checks them with IsValid.
enum class RateControlMode : int32_t {
    ConstantBitRate = 1,  // the stated bit rate, kept within the VBV model
    FixedQuantisers = 2,  // a fixed quantiser per picture type, no bound on the size
    FixedWithinVbv = 3,   // fixed quantisers, kept within the VBV model
};

// Every mode, in the order of their numbers.
inline constexpr RateControlMode kRateControlModes[] = {
    RateControlMode::ConstantBitRate, RateControlMode::FixedQuantisers, RateControlMode::FixedWithinVbv};

enum class InterlaceType : int32_t {
    Progressive = 0,
    TopFieldFirst = 2,     // interleaved frames, top field first
    BottomFieldFirst = 3,  // interleaved frames, bottom field first
};

// The syntax the engine writes. The encoder filter's SetStreamType numbers
// these otherwise (1 MPEG-1, 2 MPEG-2) and converts at its interface.
enum class StreamType : int32_t {
    Mpeg2 = 0,  // ISO/IEC 13818-2
    Mpeg1 = 1,  // ISO/IEC 11172-2
};

constexpr bool IsValid(RateControlMode mode) {
    return mode == RateControlMode::ConstantBitRate || mode == RateControlMode::FixedQuantisers ||
           mode == RateControlMode::FixedWithinVbv;
}

constexpr bool IsValid(InterlaceType type) {
    return type == InterlaceType::Progressive || type == InterlaceType::TopFieldFirst ||
           type == InterlaceType::BottomFieldFirst;
}

constexpr bool IsValid(StreamType type) { return type == StreamType::Mpeg2 || type == StreamType::Mpeg1; }

class VideoEncoderParams : public BaseCodecParams {};

// Per-picture-type arrays are indexed I, P, B.
class MPEG2EncoderParams : public VideoEncoderParams {
public:
    int32_t enginePrivate1[2] = {0, 0};
    // Slice threads; 0 lets the engine take one per usable processor.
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
    InterlaceType interlaceType = InterlaceType::Progressive;
    int32_t enginePrivate3[3] = {0, 0, 0};
    int32_t enginePrivate4 = 0;
    int32_t enginePrivate5 = -1;
    int32_t encoderFlags = 0;  // 4: display-order input, reordered by the engine
    StreamType streamType = StreamType::Mpeg2;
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
    RateControlMode rateControlMode = static_cast<RateControlMode>(0);  // none until a reset sets one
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
    // What the last reset put into bitRate and vbvBufferSize; 0 once one is
    // set on purpose. A field that still holds its reset value takes the
    // bound of the level the engine raises for the picture size or rate.
    uint32_t resetBitRate = 0;
    int32_t resetVbvBufferSize = 0;
};

}  // namespace UMC
