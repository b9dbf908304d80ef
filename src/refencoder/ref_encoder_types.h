// Records shared by the reference encoder's components: macroblock decisions,
// the motion range table, picture plane sets, and the statuses the encoder
// answers besides the CodecStatus values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/codec_status.h"

// A picture that does not fit into the output buffer: nothing is reported as
// written. The buffer should hold CMPEG12RefEncoder::MaxPictureBytes().
inline constexpr CodecStatus REFENC_ERR_OUTPUT_TOO_SMALL = -897;
// The HRESULT values the frame store and Configure answer where a COM-style
// status is expected (they equal the SDK's E_POINTER, E_INVALIDARG and
// E_OUTOFMEMORY; a test checks that).
inline constexpr CodecStatus REFENC_E_POINTER = static_cast<int32_t>(0x80004003u);
inline constexpr CodecStatus REFENC_E_INVALIDARG = static_cast<int32_t>(0x80070057u);
inline constexpr CodecStatus REFENC_E_OUTOFMEMORY = static_cast<int32_t>(0x8007000Eu);

enum RefPictureType : int32_t {
    REF_I_PICTURE = 1,
    REF_P_PICTURE = 2,
    REF_B_PICTURE = 3,
};

// Macroblock type flags.
enum : int32_t {
    MB_INTRA = 1,
    MB_PATTERN = 2,
    MB_BACKWARD = 4,
    MB_FORWARD = 8,
    MB_QUANT = 16,
};

struct MotionRangeEntry {
    int32_t forwardFCodeH;
    int32_t forwardFCodeV;
    int32_t forwardRangeH;
    int32_t forwardRangeV;
    int32_t backwardFCodeH;
    int32_t backwardFCodeV;
    int32_t backwardRangeH;
    int32_t backwardRangeV;
};

struct MacroblockInfo {
    int32_t type;        // MB_* flags
    int32_t motionType;  // always 2 (frame)
    int32_t dctType;     // always 0 (frame)
    int32_t quantScale;  // linear 2..62
    int32_t cbp;
    int32_t skipped;
    int32_t forward[2];   // half samples, relative to the macroblock
    int32_t backward[2];  // half samples, relative to the macroblock
    double activity;
};

// Three planes Y, Cb, Cr; luma lines are `width` samples long, chroma lines
// `width / 2` (the encoder's macroblock-aligned sizes).
struct PlaneSet {
    uint8_t* plane[3] = {nullptr, nullptr, nullptr};
};

// The current picture's search set-up.
struct SearchRanges {
    int32_t forwardH = 0, forwardV = 0, backwardH = 0, backwardV = 0;
};

// Where the text of the statistics report goes (tests attach one).
class CMPEG12RefEncoderTextSink {
public:
    virtual ~CMPEG12RefEncoderTextSink() = default;
    virtual void Write(const char* text) = 0;
};
