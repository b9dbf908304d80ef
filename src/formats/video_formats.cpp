#include "formats/video_formats.h"

namespace vantor {

namespace {

// What the readers of the table rely on, checked where the table is compiled.
constexpr bool RowsAreWhole() {
    for (const VideoFormat& f : kVideoFormats) {
        const PlaneLayout& l = f.layout;
        if (!f.name || f.colorFormat == UMC::COLOR_FORMAT_NONE || l.planes < 1 || l.planes > 3 || l.chromaDivX < 1 ||
            l.chromaDivY < 1 || l.bytesPerSample < 1 || l.rowAlignment < 1 ||
            (l.planes > 1) != (l.chromaBytesPerSample > 0))
            return false;
        // A declared bit count is the layout's; a row with a subtype declares one.
        if (f.biBitCount != f.bitsPerPixel && (f.subtype || f.biBitCount != 0))
            return false;
        // What the conversion reads or writes has a libswscale name; it takes its
        // sources as studio-range YUV, so it reads no RGB.
        if (f.conversion != Conversion::kNone && f.pixelFormat == AV_PIX_FMT_NONE)
            return false;
        if (f.rgb && f.conversion == Conversion::kSourceAndTarget)
            return false;
        // The Data1 rule needs a FOURCC.
        if (f.matchesFourccOnly && f.rgb)
            return false;
    }
    return true;
}

// Each colour format with a layout has exactly one row of its own, and a row
// that shares one has that row to share.
constexpr bool EachColorFormatHasOneOwnRow() {
    for (const VideoFormat& f : kVideoFormats) {
        int own = 0;
        for (const VideoFormat& g : kVideoFormats)
            own += g.colorFormat == f.colorFormat && !g.sharesColorFormat ? 1 : 0;
        if (own != 1)
            return false;
    }
    return true;
}

// Offered and registered formats are no shared rows (that they have a subtype,
// the unit test checks); the decoder's outputs are written by the conversion.
constexpr bool PlacedRowsAreUsable() {
    for (const VideoFormat& f : kVideoFormats) {
        if ((f.decoderOutput || f.encoderInputRegistration) && f.sharesColorFormat)
            return false;
        if (f.decoderOutput && f.conversion == Conversion::kNone)
            return false;
    }
    return true;
}

static_assert(RowsAreWhole());
static_assert(EachColorFormatHasOneOwnRow());
static_assert(PlacedRowsAreUsable());

}  // namespace

const VideoFormat* FindVideoFormatBySubtype(const GUID& subtype) {
    for (const VideoFormat& format : kVideoFormats)
        if (format.subtype && IsEqualGUID(subtype, *format.subtype))
            return &format;
    for (const VideoFormat& format : kVideoFormats)
        if (format.matchesFourccOnly && subtype.Data1 == format.biCompression)
            return &format;
    return nullptr;
}

const VideoFormat* FindVideoFormatByColorFormat(UMC::ColorFormat colorFormat) {
    for (const VideoFormat& format : kVideoFormats)
        if (format.colorFormat == colorFormat && !format.sharesColorFormat)
            return &format;
    return nullptr;
}

}  // namespace vantor
