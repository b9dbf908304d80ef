// The video formats the module knows, one row each: DirectShow's subtype and
// bitmap-header values, the UMC colour-format code, the plane layout and
// libswscale's pixel format, and what the filters do with the format (the
// decoder's offer, the encoder input pin's registration).
//
// Everything that maps between these reads this table: ColorFormatFromSubtype
// (mediatype), the decoder's output types and output stage, the module's
// registration data, UMC::VideoData's layouts and UMC::ColorSpaceConversion.
// A new format is a new row; a new decoder output is a row given a
// decoderOutput place (the conversion must write it: see `conversion`).
//
// This room sits below platform/umc and mediatype and depends only on the
// platform's types (platform/sdk.h) and libavutil's pixfmt.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "formats/subtypes.h"
#include "formats/umc_color_format.h"
#include "platform/sdk.h"

namespace vantor {

// Which chroma comes first: the order of the chroma planes in memory (YV12 and
// YVU9 are V, then U) or of the chroma bytes in a packed pixel pair (YVYU).
enum class ChromaOrder : uint8_t { kUV, kVU };

// How a format's planes lie in a DirectShow buffer, in memory order: plane 0 is
// luma (or a packed format's only plane), planes 1 and 2 chroma.
struct PlaneLayout {
    // 1: packed, every sample in one plane; 2: luma, then interleaved chroma
    // pairs; 3: luma, then one plane per chroma component.
    uint8_t planes = 1;
    // Chroma subsampling: luma samples per chroma sample across and down (2, 2
    // for 4:2:0, 4, 4 for YVU9, 2, 1 for packed 4:2:2, 1, 1 for RGB). A packed
    // row ends on a whole group (an odd width's last YUY2 pair is whole).
    uint8_t chromaDivX = 1;
    uint8_t chromaDivY = 1;
    // Bytes per sample of plane 0 (a packed format's bytes per pixel) and of
    // the chroma planes (2 for interleaved pairs; 0 without chroma planes).
    uint8_t bytesPerSample = 1;
    uint8_t chromaBytesPerSample = 0;
    ChromaOrder chromaOrder = ChromaOrder::kUV;
    // Every plane's pitch is its row's bytes rounded up to this many: 4 for the
    // packed formats, whose rows are DWORD-aligned as a DIB's are; 1 for the
    // planar ones (pitch = row bytes).
    uint8_t rowAlignment = 1;
};

// What UMC::ColorSpaceConversion does with a format.
enum class Conversion : uint8_t {
    kNone,             // neither reads nor writes it
    kTarget,           // writes it, never reads it
    kSourceAndTarget,  // reads and writes it
};

struct VideoFormat {
    const char* name = nullptr;
    // DirectShow's subtype; null when no subtype maps to the format (one the
    // UMC layer uses inside the module only).
    const GUID* subtype = nullptr;
    UMC::ColorFormat colorFormat = UMC::COLOR_FORMAT_NONE;
    // The layout's bits per pixel (12 for 4:2:0): a picture whose sizes are
    // multiples of 4 and of the subsampling takes W x H x bitsPerPixel / 8 bytes.
    uint8_t bitsPerPixel = 0;
    // What our bitmap headers declare: the layout's bits per pixel (a row that
    // DirectShow sees always declares them), and the FOURCC or BI_ value.
    WORD biBitCount = 0;
    DWORD biCompression = 0;
    PlaneLayout layout;
    // RGB: converted to full range, and stored bottom-up (as a DIB) unless the
    // bitmap header's height is negative.
    bool rgb = false;
    // libswscale's name for the layout (chroma planes in its own U, V order:
    // YV12 is AV_PIX_FMT_YUV420P with the planes swapped).
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    Conversion conversion = Conversion::kNone;
    // Any subtype whose first 32 bits (Data1) are biCompression maps to this
    // row, not only `subtype` (NV12, as ColorFormatFromSubtype has always done).
    bool matchesFourccOnly = false;
    // Another row is colorFormat's own: this one reaches the UMC layer as that
    // format, and lookups by colour format skip it (YVYU is seen as YUY2; the
    // encoder's input converter swaps its chroma by subtype).
    bool sharesColorFormat = false;
    // 0: not offered; else the place (1 = first) among the decoder's output
    // types and its output pin's registered types.
    uint8_t decoderOutput = 0;
    // 0: not registered; else the place among the encoder input pin's
    // registered types (the encoder takes more: see InputFrameConverter).
    uint8_t encoderInputRegistration = 0;
};

// Layouts, for the rows below.
constexpr PlaneLayout PlanarYuv(uint8_t divX, uint8_t divY, ChromaOrder order) {
    return {.planes = 3, .chromaDivX = divX, .chromaDivY = divY, .chromaBytesPerSample = 1, .chromaOrder = order};
}
constexpr PlaneLayout SemiPlanarYuv(uint8_t divX, uint8_t divY) {
    return {.planes = 2, .chromaDivX = divX, .chromaDivY = divY, .chromaBytesPerSample = 2};
}
constexpr PlaneLayout PackedYuv422(ChromaOrder order) {
    return {.chromaDivX = 2, .bytesPerSample = 2, .chromaOrder = order, .rowAlignment = 4};
}
constexpr PlaneLayout PackedRgb(uint8_t bytesPerPixel) { return {.bytesPerSample = bytesPerPixel, .rowAlignment = 4}; }

// DirectShow RGB is B, G, R (, A) in memory; its 16-bit words are little-endian.
inline constexpr VideoFormat kVideoFormats[] = {
    {.name = "YV12",
     .subtype = &MEDIASUBTYPE_YV12,
     .colorFormat = UMC::YV12,
     .bitsPerPixel = 12,
     .biBitCount = 12,
     .biCompression = MAKEFOURCC('Y', 'V', '1', '2'),
     .layout = PlanarYuv(2, 2, ChromaOrder::kVU),
     .pixelFormat = AV_PIX_FMT_YUV420P,
     .conversion = Conversion::kSourceAndTarget,
     .decoderOutput = 1,
     .encoderInputRegistration = 1},
    // I420's layout; no subtype maps to it yet (ColorFormatFromSubtype refuses I420 and IYUV).
    {.name = "YUV420",
     .colorFormat = UMC::YUV420,
     .bitsPerPixel = 12,
     .biBitCount = 12,
     .biCompression = MAKEFOURCC('I', '4', '2', '0'),
     .layout = PlanarYuv(2, 2, ChromaOrder::kUV),
     .pixelFormat = AV_PIX_FMT_YUV420P,
     .conversion = Conversion::kSourceAndTarget},
    {.name = "NV12",
     .subtype = &kSubtypeNV12,
     .colorFormat = UMC::NV12,
     .bitsPerPixel = 12,
     .biBitCount = 12,
     .biCompression = MAKEFOURCC('N', 'V', '1', '2'),
     .layout = SemiPlanarYuv(2, 2),
     .pixelFormat = AV_PIX_FMT_NV12,
     .conversion = Conversion::kSourceAndTarget,
     .matchesFourccOnly = true,
     .decoderOutput = 5},
    {.name = "YVU9",
     .subtype = &kSubtypeYVU9,
     .colorFormat = UMC::YVU9,
     .bitsPerPixel = 9,
     .biBitCount = 9,
     .biCompression = MAKEFOURCC('Y', 'V', 'U', '9'),
     .layout = PlanarYuv(4, 4, ChromaOrder::kVU),
     .pixelFormat = AV_PIX_FMT_YUV410P},
    {.name = "YUY2",
     .subtype = &MEDIASUBTYPE_YUY2,
     .colorFormat = UMC::YUY2,
     .bitsPerPixel = 16,
     .biBitCount = 16,
     .biCompression = MAKEFOURCC('Y', 'U', 'Y', '2'),
     .layout = PackedYuv422(ChromaOrder::kUV),
     .pixelFormat = AV_PIX_FMT_YUYV422,
     .conversion = Conversion::kSourceAndTarget,
     .decoderOutput = 2,
     .encoderInputRegistration = 2},
    {.name = "YVYU",
     .subtype = &kSubtypeYVYU,
     .colorFormat = UMC::YUY2,
     .bitsPerPixel = 16,
     .biBitCount = 16,
     .biCompression = MAKEFOURCC('Y', 'V', 'Y', 'U'),
     .layout = PackedYuv422(ChromaOrder::kVU),
     .pixelFormat = AV_PIX_FMT_YVYU422,
     .sharesColorFormat = true},
    {.name = "UYVY",
     .subtype = &MEDIASUBTYPE_UYVY,
     .colorFormat = UMC::UYVY,
     .bitsPerPixel = 16,
     .biBitCount = 16,
     .biCompression = MAKEFOURCC('U', 'Y', 'V', 'Y'),
     .layout = PackedYuv422(ChromaOrder::kUV),
     .pixelFormat = AV_PIX_FMT_UYVY422,
     .conversion = Conversion::kSourceAndTarget,
     .decoderOutput = 6},
    {.name = "RGB24",
     .subtype = &MEDIASUBTYPE_RGB24,
     .colorFormat = UMC::RGB24,
     .bitsPerPixel = 24,
     .biBitCount = 24,
     .biCompression = BI_RGB,
     .layout = PackedRgb(3),
     .rgb = true,
     .pixelFormat = AV_PIX_FMT_BGR24,
     .conversion = Conversion::kTarget,
     .decoderOutput = 3,
     .encoderInputRegistration = 3},
    {.name = "RGB32",
     .subtype = &MEDIASUBTYPE_RGB32,
     .colorFormat = UMC::RGB32,
     .bitsPerPixel = 32,
     .biBitCount = 32,
     .biCompression = BI_RGB,
     .layout = PackedRgb(4),
     .rgb = true,
     .pixelFormat = AV_PIX_FMT_BGRA,
     .conversion = Conversion::kTarget,
     .decoderOutput = 4,
     .encoderInputRegistration = 4},
    // Its bitmap headers would carry the 5-6-5 colour masks after them.
    {.name = "RGB565",
     .subtype = &kSubtypeRGB565,
     .colorFormat = UMC::RGB565,
     .bitsPerPixel = 16,
     .biBitCount = 16,
     .biCompression = BI_BITFIELDS,
     .layout = PackedRgb(2),
     .rgb = true,
     .pixelFormat = AV_PIX_FMT_RGB565LE,
     .conversion = Conversion::kTarget},
    {.name = "RGB555",
     .subtype = &kSubtypeRGB555,
     .colorFormat = UMC::RGB555,
     .bitsPerPixel = 16,
     .biBitCount = 16,
     .biCompression = BI_RGB,
     .layout = PackedRgb(2),
     .rgb = true,
     .pixelFormat = AV_PIX_FMT_RGB555LE,
     .conversion = Conversion::kTarget},
    // Planar 4:2:2 (Y, U, V), what the decoder engine makes of a 4:2:2 stream;
    // no subtype maps to it (the conversion makes the packed 4:2:2 outputs).
    {.name = "YUV422",
     .colorFormat = UMC::YUV422,
     .bitsPerPixel = 16,
     .biBitCount = 16,
     .biCompression = MAKEFOURCC('Y', '4', '2', 'B'),
     .layout = PlanarYuv(2, 1, ChromaOrder::kUV),
     .pixelFormat = AV_PIX_FMT_YUV422P,
     .conversion = Conversion::kSourceAndTarget},
};

// The row of `subtype`: the row it is the subtype of, else a matchesFourccOnly
// row whose FOURCC is its Data1; null for any other subtype.
const VideoFormat* FindVideoFormatBySubtype(const GUID& subtype);

// The row the UMC layer means by `format` (never a sharesColorFormat row);
// null for a format without a layout (YUV411, YUV444, GRAY, none).
const VideoFormat* FindVideoFormatByColorFormat(UMC::ColorFormat format);

// One plane of a picture in a DirectShow layout.
struct PlaneShape {
    int64_t samples = 0;  // per row (PlaneInfo::width)
    int64_t rows = 0;
    int32_t bytesPerSample = 1;  // PlaneInfo::bytesPerSample
    int64_t rowBytes = 0;        // what a row's samples occupy
    int64_t pitch = 0;           // rowBytes rounded up to the layout's row alignment
};

// Plane `plane` (memory order, below layout.planes) of a width x height picture;
// sizes of 0 or more. 64-bit arithmetic: any 32-bit sizes are safe.
constexpr PlaneShape PlaneShapeOf(const PlaneLayout& layout, int plane, int64_t width, int64_t height) {
    auto divideUp = [](int64_t value, int64_t by) { return (value + by - 1) / by; };
    PlaneShape shape;
    if (plane == 0) {
        shape.samples = width;
        shape.rows = height;
        shape.bytesPerSample = layout.bytesPerSample;
        const int64_t group = layout.planes == 1 ? layout.chromaDivX : 1;  // a packed row holds whole groups
        shape.rowBytes = divideUp(width, group) * group * layout.bytesPerSample;
    } else {
        shape.samples = divideUp(width, layout.chromaDivX);
        shape.rows = divideUp(height, layout.chromaDivY);
        shape.bytesPerSample = layout.chromaBytesPerSample;
        shape.rowBytes = shape.samples * layout.chromaBytesPerSample;
    }
    shape.pitch = divideUp(shape.rowBytes, layout.rowAlignment) * layout.rowAlignment;
    return shape;
}

// Bytes of a whole width x height picture: every plane's pitch times its rows,
// which is UMC::VideoData::GetFrameSize for the format's layout (so the length
// of every delivered sample). Sizes of 0 or more; INT64_MAX for a picture whose
// bytes pass 64 bits (32-bit sizes can: 2^31 x 2^31 RGB32).
constexpr int64_t ImageBytesOf(const PlaneLayout& layout, int64_t width, int64_t height) {
    int64_t bytes = 0;
    for (int plane = 0; plane < layout.planes; ++plane) {
        const PlaneShape shape = PlaneShapeOf(layout, plane, width, height);
        if (shape.rows != 0 && shape.pitch > (INT64_MAX - bytes) / shape.rows)
            return INT64_MAX;
        bytes += shape.pitch * shape.rows;
    }
    return bytes;
}

namespace detail {

template <uint8_t VideoFormat::*Place>
constexpr size_t CountPlaced() {
    size_t count = 0;
    for (const VideoFormat& format : kVideoFormats)
        count += format.*Place != 0 ? 1 : 0;
    return count;
}

// Places 1..n, each taken by one row.
template <uint8_t VideoFormat::*Place>
constexpr bool EveryPlaceTakenOnce() {
    for (size_t place = 1; place <= CountPlaced<Place>(); ++place) {
        size_t taken = 0;
        for (const VideoFormat& format : kVideoFormats)
            taken += format.*Place == place ? 1 : 0;
        if (taken != 1)
            return false;
    }
    return true;
}

// The rows with a place, in the order of their places.
template <uint8_t VideoFormat::*Place>
constexpr std::array<const VideoFormat*, CountPlaced<Place>()> InPlaceOrder() {
    static_assert(EveryPlaceTakenOnce<Place>(), "the places of a use are 1..n, each taken once");
    std::array<const VideoFormat*, CountPlaced<Place>()> placed{};
    for (const VideoFormat& format : kVideoFormats)
        if (format.*Place != 0)
            placed[format.*Place - 1] = &format;
    return placed;
}

}  // namespace detail

// The decoder's output formats in the order it offers them (each as
// VIDEOINFOHEADER2, then VIDEOINFOHEADER), which is also its output pin's
// registration.
inline constexpr auto kDecoderOutputFormats = detail::InPlaceOrder<&VideoFormat::decoderOutput>();
// The formats the encoder's input pin registers, in order.
inline constexpr auto kEncoderInputRegistrations = detail::InPlaceOrder<&VideoFormat::encoderInputRegistration>();

}  // namespace vantor
