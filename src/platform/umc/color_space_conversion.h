// UMC::ColorSpaceConversion: converts a picture between colour formats of equal
// visible size, over libswscale. Conversions between YUV and RGB use BT.601 with
// studio-range YUV (Y 16..235, chroma 16..240) and full-range RGB.
//
// What it reads and writes is each format's `conversion` in the video format
// table (formats/video_formats.h): it reads the YUV formats YV12, YUV420, NV12,
// YUV422 (planar 4:2:2), YUY2 and UYVY and writes those and RGB24, RGB32 (alpha
// 255), RGB565 and RGB555. Between the 4:2:0 formats, and from a format to
// itself, the planes are copied; planar 4:2:2 is repacked into YUY2 and UYVY.
// The visible area (top-left, as displayed) is converted; bottom-up RGB targets
// receive their rows bottom-up. The libswscale
// context is kept while sizes and formats stay the same.
#pragma once

#include <memory>

#include "platform/umc/base_codec.h"
#include "platform/umc/video_data.h"

namespace UMC {

class ColorSpaceConversion : public BaseCodec {
public:
    ColorSpaceConversion();
    ~ColorSpaceConversion() override;

    bool IsKindOf(const char* className) const override;
    // Nothing to set up: ProcessFrame works without it. UMC_OK.
    Status InitEngine(BaseCodecParams* params) override;
    // Both arguments must be VideoData with buffers set (else UMC_ERR_NULL_PTR)
    // and the same visible size, above 0 (else UMC_ERR_INVALID_PARAMS);
    // UMC_ERR_UNSUPPORTED for a pair of formats it cannot convert. On UMC_OK the
    // output's data size is its frame size. Neither buffer is kept.
    Status ProcessFrame(MediaData* input, MediaData* output) override;
    Status GetInfo(BaseCodecParams* info) override;
    Status CloseEngine() override;
    Status Reset() override;
    Status SetParams(BaseCodecParams* params) override;

private:
    struct Scaler;
    std::unique_ptr<Scaler> scaler_;
};

}  // namespace UMC
