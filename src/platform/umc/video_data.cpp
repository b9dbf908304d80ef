/*
 * Turns a size and colour format into plane pointers and pitches, over a caller's buffer or over
 * memory the object allocates. Init records the size and format, then SetBufferPointer or Alloc
 * supplies the memory and LayOut fills `planes_`. ComputeLayout serves both the tight and the
 * aligned form and is run again when needed, so no layout is stored. `owned_` is set only by
 * Alloc, and each path that replaces the memory goes through FreeOwned first.
 */
#include "platform/umc/video_data.h"

#include <cstdlib>

#include "formats/video_formats.h"

namespace UMC {

namespace {

constexpr int64_t kMaxFrameBytes = INT32_MAX;
constexpr int64_t kPlaneAlignment = 32;
// Owned planes are read by SIMD code (libswscale) that may load a few bytes past
// the last row; the tail keeps those loads inside the allocation.
constexpr size_t kOwnedTail = 64;

// For values of 0 and above: with a multiple of 32, 33 becomes 64 and 64 stays 64.
int64_t RoundUp(int64_t value, int64_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// GetPlane returns a reference, so an index out of range needs an empty plane that outlives the
// call.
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
    bool rgb = false;  // stored bottom-up when asked
};

// The DirectShow layout, or with `aligned` the same planes on 32-byte
// boundaries with 32-byte pitches. 64-bit arithmetic: any int32 size is safe.
Status VideoData::ComputeLayout(int32_t width, int32_t height, ColorFormat format, bool aligned, Layout* layout) {
    const vantor::VideoFormat* row = vantor::FindVideoFormatByColorFormat(format);
    if (!row)
        return UMC_ERR_UNSUPPORTED;
    Layout result;
    result.numPlanes = row->layout.planes;
    result.rgb = row->rgb;
    int64_t offset = 0;
    for (int i = 0; i < result.numPlanes; ++i) {
        const vantor::PlaneShape shape = vantor::PlaneShapeOf(row->layout, i, width, height);
        Layout::Plane& plane = result.planes[i];
        plane.pitch = aligned ? RoundUp(shape.pitch, kPlaneAlignment) : shape.pitch;
        plane.width = shape.samples;
        plane.height = shape.rows;
        plane.bytesPerSample = shape.bytesPerSample;
        // A 100x50 YV12 picture, aligned, has Y at 0 with pitch 128, V at 6400 with pitch 64 and U
        // at 8000, 9600 bytes in all; the tight form takes 7500.
        plane.offset = aligned ? RoundUp(offset, kPlaneAlignment) : offset;
        // Checked before multiplying: 2^31 x 2^31 RGB32 passes 64 bits.
        if (plane.pitch > (kMaxFrameBytes - plane.offset) / plane.height)
            return UMC_ERR_INVALID_PARAMS;
        offset = plane.offset + plane.pitch * plane.height;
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
    display_ = PictureDisplay();
    return UMC_OK;
}

Status VideoData::Init(int32_t width, int32_t height, ColorFormat format, int32_t /*bitDepth*/) {
    if (width <= 0 || height <= 0)
        return UMC_ERR_INVALID_PARAMS;
    Layout layout;
    if (Status status = ComputeLayout(width, height, format, false, &layout); status != UMC_OK)
        return status;
    FreeOwned();
    // FreeOwned returns early when nothing is owned, so a caller's buffer has to be dropped here
    // explicitly. The refusals come before this point, which is what keeps the descriptor intact
    // on failure.
    ForgetPlanes();
    buffer_ = data_ = nullptr;
    bufferSize_ = dataSize_ = 0;
    format_ = format;
    width_ = visibleWidth_ = width;
    height_ = visibleHeight_ = height;
    // This is the tight size, and Alloc does not change it even though its aligned planes may take
    // more.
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
    // The old planes go before the new allocation: a failed malloc leaves no planes, while the
    // refusals above keep the earlier ones.
    FreeOwned();
    ForgetPlanes();
    buffer_ = data_ = nullptr;
    bufferSize_ = dataSize_ = 0;
    const size_t bytes = static_cast<size_t>(layout.size);
    owned_ = static_cast<uint8_t*>(std::malloc(bytes + kPlaneAlignment - 1 + kOwnedTail));
    if (!owned_)
        return UMC_ERR_ALLOC;
    const uintptr_t address = reinterpret_cast<uintptr_t>(owned_);
    // Moves up to the next 32-byte boundary: an address 8 past one moves by 24, and the outer
    // remainder turns a move of 32 into 0. The move is at most 31 bytes, which the allocation's
    // kPlaneAlignment - 1 covers.
    uint8_t* base = owned_ + (kPlaneAlignment - address % kPlaneAlignment) % kPlaneAlignment;
    // The base class's setter is named explicitly because the override in this class would free
    // `owned_` again.
    MediaData::SetBufferPointer(base, bytes);
    LayOut(base, true);
    return UMC_OK;
}

// The previous memory is released before any check, so `buffer` must not point into planes this
// object owns.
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

// Widening before negating keeps INT32_MIN from overflowing; it becomes 2147483648 and is refused.
// The area can only shrink: after 1088 rows are cut to 1080, asking for 1088 fails until Init. The
// planes themselves do not change.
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
        // A 2x3 RGB24 picture has 8-byte rows, so `data` moves to base + 16 and the pitch becomes
        // -8; the bottom row is then at base.
        if (bottomUp_ && layout.rgb) {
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
