#include "platform/umc/video_data.h"

#include <cstdlib>

namespace UMC {

namespace {

constexpr int64_t kMaxFrameBytes = INT32_MAX;
constexpr int64_t kPlaneAlignment = 32;
// Owned planes are read by SIMD code (libswscale) that may load a few bytes past
// the last row; the tail keeps those loads inside the allocation.
constexpr size_t kOwnedTail = 64;

int64_t RoundUp(int64_t value, int64_t multiple) { return (value + multiple - 1) / multiple * multiple; }

bool IsRgb(ColorFormat format) { return format == RGB24 || format == RGB32 || format == RGB565 || format == RGB555; }

const PlaneInfo kNoPlane;

}  // namespace

struct VideoData::Layout {
    struct Plane {
        int64_t offset = 0;
        int64_t pitch = 0;
        int64_t width = 0;
        int64_t height = 0;
        int32_t bytesPerSample = 1;
    };
    int numPlanes = 0;
    Plane planes[kMaxPlanes];
    int64_t size = 0;
};

// The DirectShow layout, or with `aligned` the same planes on 32-byte
// boundaries with 32-byte pitches. 64-bit arithmetic: any int32 size is safe.
Status VideoData::ComputeLayout(int32_t width, int32_t height, ColorFormat format, bool aligned, Layout* layout) {
    const int64_t w = width, h = height;
    struct Shape {
        int64_t width, height;
        int32_t bytesPerSample;
        int64_t dsPitch;
    };
    Shape shapes[kMaxPlanes];
    int count = 0;
    auto add = [&](int64_t pw, int64_t ph, int32_t bps, int64_t pitch) { shapes[count++] = {pw, ph, bps, pitch}; };
    switch (format) {
        case YV12:
        case YUV420:
            add(w, h, 1, w);
            add((w + 1) / 2, (h + 1) / 2, 1, (w + 1) / 2);
            add((w + 1) / 2, (h + 1) / 2, 1, (w + 1) / 2);
            break;
        case NV12:
            add(w, h, 1, w);
            add((w + 1) / 2, (h + 1) / 2, 2, 2 * ((w + 1) / 2));
            break;
        case YVU9:
            add(w, h, 1, w);
            add((w + 3) / 4, (h + 3) / 4, 1, (w + 3) / 4);
            add((w + 3) / 4, (h + 3) / 4, 1, (w + 3) / 4);
            break;
        case YUY2:
        case UYVY:
        case RGB565:
        case RGB555:
            add(w, h, 2, RoundUp(2 * w, 4));
            break;
        case RGB24:
            add(w, h, 3, RoundUp(3 * w, 4));
            break;
        case RGB32:
            add(w, h, 4, 4 * w);
            break;
        default:
            return UMC_ERR_UNSUPPORTED;
    }
    Layout result;
    result.numPlanes = count;
    int64_t offset = 0;
    for (int i = 0; i < count; ++i) {
        Layout::Plane& plane = result.planes[i];
        plane.pitch = aligned ? RoundUp(shapes[i].dsPitch, kPlaneAlignment) : shapes[i].dsPitch;
        plane.width = shapes[i].width;
        plane.height = shapes[i].height;
        plane.bytesPerSample = shapes[i].bytesPerSample;
        plane.offset = aligned ? RoundUp(offset, kPlaneAlignment) : offset;
        offset = plane.offset + plane.pitch * plane.height;
        if (offset > kMaxFrameBytes)
            return UMC_ERR_INVALID_PARAMS;
    }
    result.size = offset;
    *layout = result;
    return UMC_OK;
}

VideoData::~VideoData() { FreeOwned(); }

Status VideoData::Close() {
    FreeOwned();
    MediaData::Close();
    format_ = COLOR_FORMAT_NONE;
    width_ = height_ = 0;
    visibleWidth_ = visibleHeight_ = 0;
    frameSize_ = 0;
    numPlanes_ = 0;
    ForgetPlanes();
    bottomUp_ = false;
    aspectX_ = aspectY_ = 1;
    structure_ = PS_FRAME;
    return UMC_OK;
}

Status VideoData::Init(int32_t width, int32_t height, ColorFormat format, int32_t /*bitDepth*/) {
    if (width <= 0 || height <= 0)
        return UMC_ERR_INVALID_PARAMS;
    Layout layout;
    if (Status status = ComputeLayout(width, height, format, false, &layout); status != UMC_OK)
        return status;
    FreeOwned();
    ForgetPlanes();
    buffer_ = data_ = nullptr;
    bufferSize_ = dataSize_ = 0;
    format_ = format;
    width_ = visibleWidth_ = width;
    height_ = visibleHeight_ = height;
    frameSize_ = static_cast<size_t>(layout.size);
    numPlanes_ = layout.numPlanes;
    return UMC_OK;
}

Status VideoData::Alloc() {
    if (format_ == COLOR_FORMAT_NONE)
        return UMC_ERR_FAILED;
    Layout layout;
    // The aligned layout may pass 31 bits where the DirectShow one did not.
    if (ComputeLayout(width_, height_, format_, true, &layout) != UMC_OK)
        return UMC_ERR_ALLOC;
    FreeOwned();
    ForgetPlanes();
    buffer_ = data_ = nullptr;
    bufferSize_ = dataSize_ = 0;
    const size_t bytes = static_cast<size_t>(layout.size);
    owned_ = static_cast<uint8_t*>(std::malloc(bytes + kPlaneAlignment - 1 + kOwnedTail));
    if (!owned_)
        return UMC_ERR_ALLOC;
    const uintptr_t address = reinterpret_cast<uintptr_t>(owned_);
    uint8_t* base = owned_ + (kPlaneAlignment - address % kPlaneAlignment) % kPlaneAlignment;
    MediaData::SetBufferPointer(base, bytes);
    LayOut(base, true);
    return UMC_OK;
}

Status VideoData::SetBufferPointer(uint8_t* buffer, size_t size) {
    FreeOwned();
    ForgetPlanes();
    MediaData::SetBufferPointer(nullptr, 0);
    if (!buffer)
        return UMC_ERR_NULL_PTR;
    if (format_ == COLOR_FORMAT_NONE)
        return UMC_ERR_FAILED;
    if (size < frameSize_)
        return UMC_ERR_NOT_ENOUGH_DATA;
    MediaData::SetBufferPointer(buffer, size);
    LayOut(buffer, false);
    return UMC_OK;
}

Status VideoData::SetVisibleSize(int32_t right, int32_t bottom) {
    const int64_t w = right < 0 ? -int64_t{right} : right;
    const int64_t h = bottom < 0 ? -int64_t{bottom} : bottom;
    if (w > visibleWidth_ || h > visibleHeight_)
        return UMC_ERR_INVALID_PARAMS;
    visibleWidth_ = static_cast<int32_t>(w);
    visibleHeight_ = static_cast<int32_t>(h);
    return UMC_OK;
}

const PlaneInfo& VideoData::GetPlane(int i) const { return i >= 0 && i < kMaxPlanes ? planes_[i] : kNoPlane; }

void VideoData::LayOut(uint8_t* base, bool aligned) {
    Layout layout;
    if (ComputeLayout(width_, height_, format_, aligned, &layout) != UMC_OK)
        return;  // Init accepted this layout, so this does not happen
    for (int i = 0; i < layout.numPlanes; ++i) {
        const Layout::Plane& in = layout.planes[i];
        PlaneInfo& out = planes_[i];
        out.data = base + in.offset;
        out.pitch = static_cast<ptrdiff_t>(in.pitch);
        out.width = static_cast<int32_t>(in.width);
        out.height = static_cast<int32_t>(in.height);
        out.bytesPerSample = in.bytesPerSample;
        if (bottomUp_ && IsRgb(format_)) {
            out.data += (in.height - 1) * in.pitch;
            out.pitch = -out.pitch;
        }
    }
}

void VideoData::ForgetPlanes() {
    for (PlaneInfo& plane : planes_)
        plane = PlaneInfo();
}

void VideoData::FreeOwned() {
    if (!owned_)
        return;
    std::free(owned_);
    owned_ = nullptr;
    // The descriptor pointed into the freed planes.
    ForgetPlanes();
    MediaData::SetBufferPointer(nullptr, 0);
}

}  // namespace UMC
