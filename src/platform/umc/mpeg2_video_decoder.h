// UMC::MPEG2VideoDecoder: an ISO/IEC 11172-2 / 13818-2 video decoder over
// libavcodec, with the engine contract of the decoder codec object:
//  - initialised from the sequence header bytes alone (checked here first, as
//    libavcodec reads extradata only with the first packet);
//  - one access unit per DecodeFrame, pictures in display order with the delay
//    of one reference picture; slice threads only (frame threads add delay);
//  - called without a unit it hands out the held pictures, then flushes so that
//    decoding can resume (after a seek);
//  - the picture is copied into the caller's frame, clipped to it: a picture
//    whose size differs from the frame is never written outside it;
//  - the IDCT is FF_IDCT_SIMPLE, so every build gives the same pictures.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/umc/video_decoder.h"

namespace UMC {

// What the sequence header (and its MPEG-2 extension, when present) says.
struct SequenceHeaderInfo {
    int32_t width = 0;            // with the MPEG-2 size extension
    int32_t height = 0;           // with the MPEG-2 size extension
    int32_t aspectRatioCode = 0;  // aspect_ratio_information (MPEG-1: pel aspect ratio code)
    int32_t frameRateCode = 0;    // 1..8
    int64_t bitRate = 0;          // bit/s; 0 for the MPEG-1 variable-rate marker
    int32_t vbvBufferSize = 0;    // in units of 16 384 bits, as coded (with the MPEG-2 extension)
    bool mpeg2 = false;           // a sequence_extension follows the header
    int32_t profileAndLevel = 0;
    bool progressiveSequence = true;
    int32_t chromaFormat = 1;  // 1: 4:2:0, 2: 4:2:2
    int32_t frameRateExtensionN = 0;
    int32_t frameRateExtensionD = 0;
    bool lowDelay = false;
};

// Parses sequence_header() and, when it follows, sequence_extension() from the
// first sequence_header_code in `bytes` (vantor::mpeg::ParseSequenceHeader).
// UMC_ERR_INVALID_PARAMS for anything a conforming decoder refuses (no start
// code, a size or code of 0, reserved codes, missing marker bits, a header or
// extension cut short, the reserved chroma format); UMC_ERR_UNSUPPORTED for a
// 4:4:4 sequence, which the engine does not decode; UMC_ERR_NULL_PTR for null
// arguments. `info` is written only on success. The extension is the first
// extension_start_code with identifier 1 after the header; user data and other
// extensions may come between, any other start code ends the search (an MPEG-1
// stream). Each unit's bytes end at the next start code.
Status ParseSequenceHeader(const uint8_t* bytes, size_t length, SequenceHeaderInfo* info);

class MPEG2VideoDecoder : public VideoDecoder {
public:
    MPEG2VideoDecoder();
    ~MPEG2VideoDecoder() override;

    bool IsKindOf(const char* className) const override;
    // `params` must be a VideoDecoderParams whose initialData holds a sequence
    // header (its data pointer and data size); UMC_ERR_NULL_PTR for null,
    // UMC_ERR_INVALID_PARAMS when it is refused, UMC_ERR_UNSUPPORTED for a 4:4:4
    // sequence, UMC_ERR_ALLOC. An open engine
    // is closed first, so after a refusal the engine is closed. The header bytes
    // are copied; initialData need not outlive the call. threadCount 0 means
    // one slice thread per processor the process may run on (its affinity
    // mask), at most 8; others are taken as asked (at
    // most 32). decoderFlags are not read: the engine always reorders into
    // display order and finds the start codes in each unit itself.
    Status InitEngine(BaseCodecParams* params) override;
    // `frame` must be in a layout of the sequence's chroma format: YV12, YUV420
    // or NV12 for 4:2:0, YUV422 for 4:2:2 (else UMC_ERR_UNSUPPORTED), with a
    // buffer set (else UMC_ERR_NULL_PTR); neither refusal touches the engine.
    // UMC_OK: a picture is in the frame, clipped to the frame's visible size,
    // its data size set to GetFrameSize(), its frame type to the picture's and
    // its display (SetDisplay) to the picture's field order and repeat flag, and
    // its mark to the mark of the unit that coded the picture.
    // UMC_ERR_NOT_ENOUGH_DATA: none is due; also for a unit that is damaged or
    // empty, and for a picture the frame cannot hold (its chroma format changed
    // mid-stream), which is dropped. UMC_ERR_ALLOC: out of memory. UMC_ERR_FAILED: not initialised.
    // Without a unit: the next held picture; when none is left the engine is
    // flushed and answers UMC_ERR_NOT_ENOUGH_DATA, and the next unit decodes as
    // after a seek (so does a unit that comes before the drain has ended).
    Status DecodeFrame(MediaData* unit, VideoData* frame) override;
    Status DecodePicture(MediaData* unit, PictureTarget* target) override;
    // UMC_OK; a VideoDecoderParams receives threadCount (the threads in use).
    Status GetInfo(BaseCodecParams* info) override;
    Status CloseEngine() override;
    // Drops the held pictures (UMC_OK, also when not initialised).
    Status Reset() override;
    // A/53 picture user data and DVD group user data, read from the units
    // themselves (libavcodec's own caption export hangs a DVD group's pairs all
    // on one picture). A flush, a seek or a Reset drops what is held.
    const CaptionPair* PictureCaptions(size_t* count) const override;
    // UMC_ERR_NOT_IMPLEMENTED: nothing can change after InitEngine.
    Status SetParams(BaseCodecParams* params) override;

    // The header the engine was initialised with (valid after InitEngine).
    const SequenceHeaderInfo& Sequence() const { return sequence_; }
    // Threads the engine decodes with (after InitEngine).
    int ThreadCount() const { return threads_; }

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
    SequenceHeaderInfo sequence_;
    int threads_ = 0;
};

}  // namespace UMC
