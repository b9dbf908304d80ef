/*
 * Sets itself up once for an input media type, then turns samples of that type into planar 4:2:0
 * pictures held in a single reused frame. Configure picks a row of the route table and allocates
 * the frame; PrepareFrame checks a sample, lets Convert run a kernel or plain row copies, and
 * stamps the result. Configure must have succeeded first, because the size and conversion code
 * follows route_ without testing it. Each picture overwrites the one before, so a returned frame
 * holds good only until the next PrepareFrame, Configure or Reset.
 */
#include "encoder/input_frame_converter.h"

#include <cstring>

#include "mediatype/color_format.h"

// The conversions into the target layout, by input colour format.
struct InputFrameConverter::Route {
    int32_t source;
    int bytesPerPixel;  // packed formats; 0 for planar
};

namespace {

// YVYU has no row of its own: it runs on the YUY2 route, and swapChroma_ tells the two apart.
constexpr InputFrameConverter::Route kRoutes[] = {
    {UMC::RGB24, 3}, {UMC::RGB32, 4}, {UMC::YUY2, 2}, {UMC::YV12, 0}, {UMC::UYVY, 2},
};

const InputFrameConverter::Route* FindRoute(int32_t source) {
    for (const auto& route : kRoutes)
        if (route.source == source)
            return &route;
    return nullptr;
}

// DIB rows are padded to a multiple of four bytes: 5 pixels of 3 bytes make 15, and (15 + 3) & ~3
// gives 16. Four-byte pixels never need padding.
size_t RgbRowBytes(int32_t width, int bytesPerPixel) {
    return (static_cast<size_t>(width) * bytesPerPixel + 3) & ~size_t{3};
}

}  // namespace

InputFrameConverter::InputFrameConverter() { InitInputKernels(kernels_); }

bool InputFrameConverter::HasRoute(const GUID& subtype) const {
    int32_t code = -1;
    return SUCCEEDED(ColorFormatFromSubtype(subtype, &code)) && FindRoute(code) != nullptr &&
           targetFormat == kTarget420;
}

// Dropping the route and the ready mark together matters, since PrepareFrame tests only ready
// before the route is used.
void InputFrameConverter::Reset() {
    ready = false;
    route_ = nullptr;
    output_.Close();
}

// Reset runs first and ready is set last, so every failure leaves the converter unusable, even
// after an earlier success. frameDuration and inputFormat may by then hold the refused type's
// values.
HRESULT InputFrameConverter::Configure(const CEMMediaType& type) {
    Reset();
    frameDuration = type.GetAvgTimePerFrame();
    // Durations count 100 ns units, so the smallest accepted one, 100, is 10 microseconds.
    if (frameDuration == NO_TIME || frameDuration < 100)
        return E_INVALIDARG;
    runningTime = 0;
    if (FAILED(ColorFormatFromSubtype(type.subtype, &inputFormat)))
        return E_INVALIDARG;
    const BITMAPINFOHEADER* bmi = type.GetBitmapInfoHeader();
    if (!bmi)
        return E_POINTER;
    route_ = targetFormat == kTarget420 ? FindRoute(inputFormat) : nullptr;
    if (!route_)
        return E_FAIL;
    // Sizes are taken as they are: a negative one is refused here.
    if (bmi->biWidth <= 0 || bmi->biHeight <= 0 ||
        output_.Init(bmi->biWidth, bmi->biHeight, UMC::YUV420) != UMC::UMC_OK || output_.Alloc() != UMC::UMC_OK) {
        route_ = nullptr;
        return E_FAIL;
    }
    swapChroma_ = IsEqualGUID(type.subtype, kSubtypeYVYU);
    width = bmi->biWidth;
    height = bmi->biHeight;
    chromaWidth = width / 2;
    chromaHeight = height / 2;
    // For 720x480 this is 345600 + 2 * 360 * 240 = 518400 bytes, without any padding the output
    // planes may have.
    frameBytes = width * height + 2 * chromaWidth * chromaHeight;
    const DWORD interlace = type.GetInterlaceFlags();
    defaultStructure_ = !(interlace & AMINTERLACE_IsInterlaced) ? UMC::PS_FRAME
                        : (interlace & AMINTERLACE_Field1First) ? UMC::PS_TOP_FIELD_FIRST
                                                                : UMC::PS_BOTTOM_FIELD_FIRST;
    framesPrepared = 0;
    ready = true;
    return S_OK;
}

size_t InputFrameConverter::InputPictureBytes() const {
    // Widened before multiplying, so that the products are not formed in 32-bit signed arithmetic.
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    switch (route_->source) {
        case UMC::RGB24:
        case UMC::RGB32:
            return RgbRowBytes(width, route_->bytesPerPixel) * h;
        case UMC::YUY2:
        case UMC::UYVY:
            return 2 * w * h;
        default:  // YV12: Y, then V and U at half the width and height
            return w * h + 2 * (w / 2) * (h / 2);
    }
}

bool InputFrameConverter::Convert(const BYTE* data, size_t length) {
    // Extra bytes after the picture are accepted and ignored; only a short sample is refused.
    if (length < InputPictureBytes())
        return false;
    const Planes420 out{output_.GetPlane(0).data, output_.GetPlane(1).data, output_.GetPlane(2).data,
                        output_.GetPlane(0).pitch, output_.GetPlane(1).pitch};
    switch (route_->source) {
        case UMC::RGB24:
        case UMC::RGB32: {
            // A bottom-up DIB: the first row in memory is the picture's last.
            const ptrdiff_t row = static_cast<ptrdiff_t>(RgbRowBytes(width, route_->bytesPerPixel));
            // Starts at the last row in memory and steps backwards: at 720x480 RGB24 a row is 2160
            // bytes, so reading begins at 2160 * 479 = 1034640.
            kernels_.rgbTo420(data + row * (height - 1), -row, route_->bytesPerPixel, width, height, out);
            return true;
        }
        case UMC::YUY2:
            // The numbers are byte offsets in a four-byte pixel pair: Y, Cb, Y, Cr at 0, 1, 2, 3,
            // with 1 and 3 exchanged for YVYU.
            kernels_.packedTo420(data, 2 * width, width, height, 0, swapChroma_ ? 3 : 1, 2, swapChroma_ ? 1 : 3, out);
            return true;
        case UMC::UYVY:
            kernels_.packedTo420(data, 2 * width, width, height, 1, 0, 3, 2, out);
            return true;
        default: {
            const BYTE* y = data;
            const BYTE* v = y + static_cast<size_t>(width) * height;
            const BYTE* u = v + static_cast<size_t>(chromaWidth) * chromaHeight;
            // Copied row by row because the output pitch can differ from the width, while the
            // input rows are packed tightly.
            for (int r = 0; r < height; ++r)
                std::memcpy(out.y + out.yPitch * r, y + static_cast<size_t>(width) * r, width);
            for (int r = 0; r < chromaHeight; ++r) {
                std::memcpy(out.cb + out.cPitch * r, u + static_cast<size_t>(chromaWidth) * r, chromaWidth);
                std::memcpy(out.cr + out.cPitch * r, v + static_cast<size_t>(chromaWidth) * r, chromaWidth);
            }
            return true;
        }
    }
}

UMC::VideoData* InputFrameConverter::PrepareFrame(IMediaSample* sample, const AM_SAMPLE2_PROPERTIES* properties) {
    if (!ready || !sample)
        return nullptr;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data)
        return nullptr;
    const LONG length = sample->GetActualDataLength();
    // The sample's buffer bounds what may be read, whatever length it claims.
    if (length <= 0 || length > sample->GetSize())
        return nullptr;
    if (!Convert(data, static_cast<size_t>(length)))
        return nullptr;
    // Advanced only after a successful conversion, so an unreadable sample takes no time. With a
    // duration of 400000 the first frame is stamped 0.04 s, the second 0.08 s.
    runningTime += frameDuration;
    output_.SetTime(static_cast<double>(runningTime) / 10000000.0, 0.0);
    output_.SetDataSize(output_.GetFrameSize());
    if (aspectX < 1 || aspectY < 1)
        return nullptr;
    output_.SetAspectRatio(aspectX, aspectY);
    UMC::PictureStructure structure = defaultStructure_;
    // Sample properties, when passed, replace the type's default structure. A single-field flag is
    // tested before the field order.
    if (properties) {
        const DWORD flags = properties->dwTypeSpecificFlags;
        structure = (flags & AM_VIDEO_FLAG_FIELD1)        ? UMC::PS_TOP_FIELD
                    : (flags & AM_VIDEO_FLAG_FIELD2)      ? UMC::PS_BOTTOM_FIELD
                    : (flags & AM_VIDEO_FLAG_FIELD1FIRST) ? UMC::PS_TOP_FIELD_FIRST
                                                          : UMC::PS_BOTTOM_FIELD_FIRST;
    }
    output_.SetPictureStructure(structure);
    ++framesPrepared;
    return &output_;
}
