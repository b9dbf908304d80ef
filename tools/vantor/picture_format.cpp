/*
 * Turns a raw picture layout into its text name and back, gives its media subtype, and works out
 * how many bytes its rows and whole pictures take. The functions keep no state, so they can be
 * called in any order. PictureBytes relies on PictureStride for the packed formats but sizes the
 * 4:2:0 ones itself, because their chroma planes are smaller than the luma plane. A new layout
 * needs an entry in the name table and a case in each switch.
 */
#include "picture_format.h"

#include "formats/subtypes.h"

namespace vantor::tool {

bool ParsePictureFormat(const std::string& text, PictureFormat* format) {
    static const struct {
        const char* name;
        PictureFormat format;
    } kNames[] = {{"yv12", PictureFormat::Yv12},   {"yuy2", PictureFormat::Yuy2},   {"uyvy", PictureFormat::Uyvy},
                  {"rgb24", PictureFormat::Rgb24}, {"rgb32", PictureFormat::Rgb32}, {"nv12", PictureFormat::Nv12}};
    // The match is exact, so "YV12" in capitals is refused, and *format keeps its old value when
    // nothing matches.
    for (const auto& entry : kNames) {
        if (text == entry.name) {
            *format = entry.format;
            return true;
        }
    }
    return false;
}

const char* PictureFormatName(PictureFormat format) {
    switch (format) {
        case PictureFormat::Yv12:
            return "yv12";
        case PictureFormat::Yuy2:
            return "yuy2";
        case PictureFormat::Uyvy:
            return "uyvy";
        case PictureFormat::Rgb24:
            return "rgb24";
        case PictureFormat::Rgb32:
            return "rgb32";
        case PictureFormat::Nv12:
            return "nv12";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

const GUID& PictureFormatSubtype(PictureFormat format) {
    switch (format) {
        case PictureFormat::Yv12:
            return MEDIASUBTYPE_YV12;
        case PictureFormat::Yuy2:
            return MEDIASUBTYPE_YUY2;
        case PictureFormat::Uyvy:
            return MEDIASUBTYPE_UYVY;
        case PictureFormat::Rgb24:
            return MEDIASUBTYPE_RGB24;
        case PictureFormat::Nv12:
            return kSubtypeNV12;
        case PictureFormat::Rgb32:
            break;
    }
    return MEDIASUBTYPE_RGB32;
}

// Packed rows are padded to four bytes, as in a DIB; RGB32 rows always are.
size_t PictureStride(PictureFormat format, uint32_t width) {
    // Widened first, so that the products below are computed in size_t rather than in 32 bits.
    const size_t w = width;
    switch (format) {
        case PictureFormat::Yv12:
        case PictureFormat::Nv12:
            return w;
        case PictureFormat::Yuy2:
        case PictureFormat::Uyvy:
            // Rounds up to a multiple of four: width 5 needs 10 bytes, and (10 + 3) / 4 * 4 gives
            // 12.
            return (2 * w + 3) / 4 * 4;
        case PictureFormat::Rgb24:
            return (3 * w + 3) / 4 * 4;
        case PictureFormat::Rgb32:
            break;
    }
    return 4 * w;
}

size_t PictureBytes(PictureFormat format, uint32_t width, uint32_t height) {
    const size_t h = height;
    // NV12's interleaved chroma rows take as many bytes as YV12's two planes.
    if (format == PictureFormat::Yv12 || format == PictureFormat::Nv12) {
        // Chroma is halved both ways, rounding up: 5 x 3 gives 3 * 2 = 6 bytes per plane, so 15 +
        // 12 = 27 in all.
        const size_t chroma = ((size_t{width} + 1) / 2) * ((h + 1) / 2);
        return size_t{width} * h + 2 * chroma;
    }
    return PictureStride(format, width) * h;
}

}  // namespace vantor::tool
