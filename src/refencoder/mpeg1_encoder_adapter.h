// UMC::CVantorMpeg1EncoderIU: the reference encoder as an encoding engine. It
// stores frames in display order and codes a picture as soon as the reference
// encoder can (the first frame at once, then one per frame from the (M+1)-th
// on: B pictures wait for the anchor after them). Each coded picture carries
// the start time its frame was given. A drain (a call without a frame) codes
// every frame still held, the last as an anchor.
#pragma once

#include <vector>

#include "platform/umc/video_encoder.h"
#include "refencoder/mpeg12_ref_encoder.h"

namespace UMC {

class CVantorMpeg1EncoderIU : public VideoEncoder {
public:
    CVantorMpeg1EncoderIU() = default;
    ~CVantorMpeg1EncoderIU() override;

    bool IsKindOf(const char* className) const override;
    // `params` must be an MPEG2EncoderParams (UMC_ERR_NULL_PTR otherwise);
    // the reference encoder's Configure answers for the rest.
    Status InitEngine(BaseCodecParams* params) override;
    Status EncodeFrame(MediaData* input, MediaData* output) override;
    Status GetInfo(BaseCodecParams* info) override;
    Status CloseEngine() override;
    Status Reset() override;
    Status SetParams(BaseCodecParams* params) override;

    // The most bytes one picture of this size can take.
    static size_t MaxPictureBytes(int32_t width, int32_t height) {
        return CMPEG12RefEncoder::MaxPictureBytes(width, height);
    }
    CMPEG12RefEncoder& Encoder() { return encoder_; }

private:
    Status CodePicture(MediaData* output);

    CMPEG12RefEncoder encoder_;
    // Start times of the frames held, by display number modulo its size.
    std::vector<double> frameTimes_;
};

}  // namespace UMC
