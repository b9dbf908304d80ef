#include "platform/umc/color_space_conversion.h"

#include "platform/umc/library_log.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "formats/video_formats.h"
#include "platform/umc/plane_copy.h"

namespace UMC {

namespace {

// The flags the reference pictures of the decoder's tests are made with
// (ffmpeg -vf scale=flags=bilinear+accurate_rnd+full_chroma_int+full_chroma_inp);
// other flags would move samples by more than the tests allow.
constexpr int kScaleFlags = SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;

// swscale's plane pointers in its own order (planar: Y, U, V).
struct SwsPlanes {
    uint8_t* data[4] = {};
    int stride[4] = {};
};

SwsPlanes PlanesFor(const VideoData& frame, const vantor::VideoFormat& format) {
    SwsPlanes p;
    const int count = frame.GetNumPlanes();
    for (int i = 0; i < count && i < 4; ++i) {
        p.data[i] = frame.GetPlane(i).data;
        p.stride[i] = static_cast<int>(frame.GetPlane(i).pitch);
    }
    if (format.layout.planes == 3 && format.layout.chromaOrder == vantor::ChromaOrder::kVU) {
        std::swap(p.data[1], p.data[2]);
        std::swap(p.stride[1], p.stride[2]);
    }
    return p;
}

// Pictures of equal format: the visible rows of every plane as they are (a
// packed 4:2:2 row's last pair holds an odd last pixel).
void CopySame(const VideoData& source, const VideoData& target, const vantor::VideoFormat& format) {
    for (int i = 0; i < format.layout.planes; ++i) {
        const PlaneInfo& in = source.GetPlane(i);
        const PlaneInfo& out = target.GetPlane(i);
        const vantor::PlaneShape shape = vantor::PlaneShapeOf(format.layout, i, source.GetWidth(), source.GetHeight());
        for (int64_t row = 0; row < shape.rows; ++row)
            std::memcpy(out.data + row * out.pitch, in.data + row * in.pitch, static_cast<size_t>(shape.rowBytes));
    }
}

}  // namespace

// libswscale's SIMD output writes whole blocks of pixels, running past the end
// of every row but the last two it makes (chroma rows too). Straight into the
// target, that would write past the end of a bottom-up buffer (its top row is
// last in memory), over the start of rows already written, and outside a
// visible area narrower than the layout. So it writes into staging planes with
// room behind every row, and the visible rows are copied out, a memcpy each.
struct ColorSpaceConversion::Scaler {
    static constexpr int kRowSlack = 64;

    SwsContext* context = nullptr;
    int width = 0;
    int height = 0;
    AVPixelFormat source = AV_PIX_FMT_NONE;
    AVPixelFormat target = AV_PIX_FMT_NONE;
    std::vector<uint8_t> scratch;
    SwsPlanes staging;  // planes in `scratch`, swscale's order
    int planes = 0;
    int rowBytes[4] = {};  // bytes of the visible area per row, per plane
    int rows[4] = {};

    ~Scaler() { sws_freeContext(context); }

    // The context and staging planes for this conversion, kept while sizes and
    // pixel formats stay.
    Status Prepare(int w, int h, const vantor::VideoFormat& fromFormat, const vantor::VideoFormat& toFormat) {
        const AVPixelFormat from = fromFormat.pixelFormat, to = toFormat.pixelFormat;
        if (context && w == width && h == height && from == source && to == target)
            return UMC_OK;
        sws_freeContext(context);
        context = nullptr;
        if (!LayOutStaging(w, h, toFormat.layout))
            return UMC_ERR_ALLOC;
        SilenceLibraryLog();
        context = sws_getContext(w, h, from, w, h, to, kScaleFlags, nullptr, nullptr, nullptr);
        if (!context)
            return UMC_ERR_ALLOC;
        // BT.601, studio-range YUV; RGB is always full range.
        const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(context, bt601, 0, bt601, toFormat.rgb ? 1 : 0, 0, 1 << 16, 1 << 16);
        width = w;
        height = h;
        source = from;
        target = to;
        return UMC_OK;
    }

    // The visible area's rows of every plane of `layout`; libswscale's plane
    // order differs from memory order only between chroma planes of one shape.
    bool LayOutStaging(int w, int h, const vantor::PlaneLayout& layout) {
        planes = layout.planes;
        for (int i = 0; i < planes; ++i) {
            const vantor::PlaneShape shape = vantor::PlaneShapeOf(layout, i, w, h);
            SetPlane(i, static_cast<int>(shape.rowBytes), static_cast<int>(shape.rows));
        }
        size_t bytes = 0;
        for (int i = 0; i < planes; ++i)
            bytes += static_cast<size_t>(staging.stride[i]) * static_cast<size_t>(rows[i] + 1);
        try {
            scratch.assign(bytes + kRowSlack, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        uint8_t* base = scratch.data();
        for (int i = 0; i < planes; ++i) {
            staging.data[i] = base;
            base += static_cast<size_t>(staging.stride[i]) * static_cast<size_t>(rows[i] + 1);
        }
        return true;
    }

    void SetPlane(int i, int bytesPerRow, int rowCount) {
        rowBytes[i] = bytesPerRow;
        rows[i] = rowCount;
        staging.stride[i] = (bytesPerRow + kRowSlack + 63) / 64 * 64;
        staging.data[i] = nullptr;
    }

    Status Convert(const VideoData& in, const vantor::VideoFormat& inFormat, const VideoData& out,
                   const vantor::VideoFormat& outFormat) {
        SwsPlanes from = PlanesFor(in, inFormat);
        if (sws_scale(context, from.data, from.stride, 0, height, staging.data, staging.stride) != height)
            return UMC_ERR_FAILED;
        SwsPlanes to = PlanesFor(out, outFormat);
        for (int i = 0; i < planes; ++i)
            for (int row = 0; row < rows[i]; ++row)
                std::memcpy(to.data[i] + static_cast<ptrdiff_t>(row) * to.stride[i],
                            staging.data[i] + static_cast<ptrdiff_t>(row) * staging.stride[i],
                            static_cast<size_t>(rowBytes[i]));
        return UMC_OK;
    }
};

ColorSpaceConversion::ColorSpaceConversion() = default;

ColorSpaceConversion::~ColorSpaceConversion() = default;

bool ColorSpaceConversion::IsKindOf(const char* className) const {
    return (className && std::strcmp(className, "ColorSpaceConversion") == 0) || BaseCodec::IsKindOf(className);
}

Status ColorSpaceConversion::InitEngine(BaseCodecParams* /*params*/) { return UMC_OK; }

Status ColorSpaceConversion::ProcessFrame(MediaData* input, MediaData* output) {
    auto* source = dynamic_cast<VideoData*>(input);
    auto* target = dynamic_cast<VideoData*>(output);
    if (!source || !target || !source->GetPlane(0).data || !target->GetPlane(0).data)
        return UMC_ERR_NULL_PTR;
    const int32_t width = source->GetWidth();
    const int32_t height = source->GetHeight();
    if (width <= 0 || height <= 0 || width != target->GetWidth() || height != target->GetHeight())
        return UMC_ERR_INVALID_PARAMS;
    const ColorFormat from = source->GetColorFormat();
    const ColorFormat to = target->GetColorFormat();
    const vantor::VideoFormat* sourceFormat = vantor::FindVideoFormatByColorFormat(from);
    const vantor::VideoFormat* targetFormat = vantor::FindVideoFormatByColorFormat(to);
    if (!sourceFormat || sourceFormat->conversion != vantor::Conversion::kSourceAndTarget || !targetFormat ||
        targetFormat->conversion == vantor::Conversion::kNone)
        return UMC_ERR_UNSUPPORTED;

    if (IsPlanar420(from) && IsPlanar420(to)) {
        YuvPlanes in, out;
        YuvPlanesOf(*source, &in);
        YuvPlanesOf(*target, &out);
        Copy420(in, out, width, height);
    } else if (from == to) {
        CopySame(*source, *target, *sourceFormat);
    } else if (from == YUV422 && (to == YUY2 || to == UYVY)) {
        // libswscale's unscaled repack drops an odd width's last column.
        YuvPlanes in;
        YuvPlanesOf(*source, &in);
        Pack422(in, target->GetPlane(0).data, target->GetPlane(0).pitch, width, height, to == UYVY);
    } else {
        if (!scaler_) {
            scaler_.reset(new (std::nothrow) Scaler);
            if (!scaler_)
                return UMC_ERR_ALLOC;
        }
        if (Status status = scaler_->Prepare(width, height, *sourceFormat, *targetFormat); status != UMC_OK)
            return status;
        if (Status status = scaler_->Convert(*source, *sourceFormat, *target, *targetFormat); status != UMC_OK)
            return status;
    }
    target->SetDataSize(target->GetFrameSize());
    return UMC_OK;
}

Status ColorSpaceConversion::GetInfo(BaseCodecParams* info) { return info ? UMC_OK : UMC_ERR_NULL_PTR; }

Status ColorSpaceConversion::CloseEngine() {
    scaler_.reset();
    return UMC_OK;
}

Status ColorSpaceConversion::Reset() { return UMC_OK; }

Status ColorSpaceConversion::SetParams(BaseCodecParams* params) {
    return params ? UMC_ERR_NOT_IMPLEMENTED : UMC_ERR_NULL_PTR;
}

}  // namespace UMC
