// UMC::MPEG2VideoEncoder: an ISO/IEC 13818-2 (or, with `mpeg1` set, 11172-2)
// video encoder over libavcodec's mpeg2video / mpeg1video encoders, taking the
// encoder parameter record field by field. Frames are YUV420 (Y, U, V planes)
// in display order; each EncodeFrame takes one and writes zero or one coded
// picture, headers included, into the output. The same frames and settings
// give the same bytes on every build (bit-exact mode, fixed DCT and IDCT).
#pragma once

#include <memory>

#include "platform/umc/mpeg2_encoder_params.h"
#include "platform/umc/video_encoder.h"

namespace UMC {

class MPEG2VideoEncoder : public VideoEncoder {
public:
    MPEG2VideoEncoder();
    ~MPEG2VideoEncoder() override;

    bool IsKindOf(const char* className) const override;
    // `params` must be an MPEG2EncoderParams; the engine keeps its own copy.
    // UMC_ERR_INVALID_PARAMS for a record the stream cannot carry.
    Status InitEngine(BaseCodecParams* params) override;
    Status EncodeFrame(MediaData* input, MediaData* output) override;
    Status GetInfo(BaseCodecParams* info) override;
    // Ends the current stream; a later InitEngine starts a new one.
    Status CloseEngine() override;
    Status Reset() override;
    Status SetParams(BaseCodecParams* params) override;

    // The largest coded picture (headers included) the engine can write for
    // the initialised size, so that an output buffer can always hold one.
    size_t MaxPictureBytes() const;

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

}  // namespace UMC
