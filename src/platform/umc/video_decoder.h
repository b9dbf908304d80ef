// UMC::VideoDecoder and its initialisation record.
#pragma once

#include <cstdint>

#include <cstddef>

#include "platform/umc/base_codec.h"
#include "platform/umc/captions.h"
#include "platform/umc/video_data.h"

namespace UMC {

// decoderFlags
enum : uint32_t {
    FLAG_VDEC_REORDER = 0x0004,     // pictures come out in display order
    FLAG_VDEC_FIND_START = 0x1000,  // each unit is searched for its first start code
};

class VideoDecoderParams : public BaseCodecParams {
public:
    uint32_t threadCount = 0;  // 0: one slice thread per usable processor, at most 8
    MemoryAllocator* allocator = nullptr;
    MediaData* initialData = nullptr;  // the sequence header (with extensions), not owned
    uint8_t streamInfo[56] = {};       // unused here: the header alone gives size and rate
    uint32_t decoderFlags = 0;
    uint32_t reserved1 = 0;
    double rate = 0.0;
    uint32_t reserved2 = 0;
};

// Where a due picture goes, asked only once the engine has one: a caller that
// takes an output buffer per shown picture then takes none for a unit that
// gives no picture (the reorder delay) or one it will not show.
class PictureTarget {
public:
    // The frame for the picture that the unit marked `mark` coded (the unit's
    // GetMark); null drops the picture. The frame stays the caller's.
    virtual VideoData* FrameFor(uint32_t mark) = 0;

protected:
    ~PictureTarget() = default;
};

class VideoDecoder : public BaseCodec {
public:
    bool IsKindOf(const char* className) const override;

    // Decodes the access unit in `unit` (null: hand out the next held picture).
    // UMC_OK with a picture in `frame` when one is due in display order;
    // UMC_ERR_NOT_ENOUGH_DATA when none is due (or, without a unit, none is
    // left); another negative status on failure. The unit's bytes are used
    // during the call only; `frame` is the caller's.
    virtual Status DecodeFrame(MediaData* unit, VideoData* frame) = 0;

    // DecodeFrame with the frame asked of `target` only when a picture is due.
    // UMC_OK: a picture was due, and is in the target's frame or, when the
    // target gave none, dropped; the other answers are DecodeFrame's, and a
    // frame the engine cannot write drops the picture with DecodeFrame's refusal.
    virtual Status DecodePicture(MediaData* unit, PictureTarget* target) = 0;

    // The closed-caption pairs of the picture the last DecodeFrame or
    // DecodePicture handed out (UMC_OK), in the order the stream sent them;
    // `count` 0 after a call that handed out none, and during FrameFor the
    // due picture's. The pairs stay the engine's, valid until its next call.
    // An engine that reads no captions has none.
    virtual const CaptionPair* PictureCaptions(size_t* count) const {
        *count = 0;
        return nullptr;
    }

    // ProcessFrame is DecodeFrame with the output taken as a VideoData.
    Status ProcessFrame(MediaData* input, MediaData* output) override;
};

}  // namespace UMC
