/*
 * Turns a media type into one line of text: first the subtype, then what the format block tells.
 * DescribeOutputType picks the block's layout from the format GUID and joins the pieces that the
 * helpers return. Picture aspect and interlace flags appear only for a VIDEOINFOHEADER2.
 */
#include "output_type_text.h"

#include <cstdio>
#include <cstdlib>

#include "picture_format.h"

namespace vantor::tool {

namespace {

// dwInterlaceFlags' display modes (AMINTERLACE_DisplayModeBobOnly and so on),
// which the native platform types leave out.
constexpr DWORD kDisplayBobOnly = 0x00, kDisplayWeaveOnly = 0x40, kDisplayBobOrWeave = 0x80;

// Known picture formats give their name in capitals; any other subtype is written out as a GUID.
std::string SubtypeName(const GUID& subtype) {
    for (PictureFormat format : {PictureFormat::Yv12, PictureFormat::Yuy2, PictureFormat::Uyvy, PictureFormat::Rgb24,
                                 PictureFormat::Rgb32, PictureFormat::Nv12}) {
        if (IsEqualGUID(subtype, PictureFormatSubtype(format))) {
            std::string name = PictureFormatName(format);
            // Only ASCII a to z change, whatever the locale: 'y' becomes 'Y', and digits stay.
            for (char& c : name)
                c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            return name;
        }
    }
    // The GUID text takes 38 characters and a terminator, so it fits.
    char text[48];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(subtype.Data1), subtype.Data2, subtype.Data3, subtype.Data4[0],
                  subtype.Data4[1], subtype.Data4[2], subtype.Data4[3], subtype.Data4[4], subtype.Data4[5],
                  subtype.Data4[6], subtype.Data4[7]);
    return text;
}

// A negative height marks a top-down picture, so the sign is shown as a word and the number
// without it: -576 prints as 576 top-down.
std::string Bitmap(const BITMAPINFOHEADER& bitmap, const char* block) {
    char text[128];
    std::snprintf(text, sizeof text, " %ldx%ld%s %s, biSizeImage %lu", static_cast<long>(bitmap.biWidth),
                  static_cast<long>(std::labs(bitmap.biHeight)), bitmap.biHeight < 0 ? " top-down" : "", block,
                  static_cast<unsigned long>(bitmap.biSizeImage));
    return text;
}

// The other bits count only if the interlaced bit is set. For example, 0x47 gives "interlaced, one
// field per sample, top field first, weave only". A display mode of 0xC0 matches no case and adds
// nothing.
std::string InterlaceWords(DWORD flags) {
    if (!(flags & AMINTERLACE_IsInterlaced))
        return "progressive";
    std::string words = "interlaced";
    if (flags & AMINTERLACE_1FieldPerSample)
        words += ", one field per sample";
    words += (flags & AMINTERLACE_Field1First) ? ", top field first" : ", bottom field first";
    switch (flags & AMINTERLACE_DisplayModeMask) {
        case kDisplayBobOnly:
            return words + ", bob only";
        case kDisplayWeaveOnly:
            return words + ", weave only";
        case kDisplayBobOrWeave:
            return words + ", bob or weave";
        default:
            return words;
    }
}

std::string VideoInfo2Words(const VIDEOINFOHEADER2& info) {
    // The longest text, with ten-digit aspect numbers and all the interlace words, is 135
    // characters. Longer wording there needs a larger buffer, or snprintf cuts it.
    char text[160];
    std::snprintf(text, sizeof text, ", picture aspect %lu:%lu, interlace flags 0x%08lX (%s)",
                  static_cast<unsigned long>(info.dwPictAspectRatioX),
                  static_cast<unsigned long>(info.dwPictAspectRatioY),
                  static_cast<unsigned long>(info.dwInterlaceFlags), InterlaceWords(info.dwInterlaceFlags).c_str());
    return text;
}

}  // namespace

std::string DescribeOutputType(const AM_MEDIA_TYPE& type) {
    std::string text = SubtypeName(type.subtype);
    // The block is read as a structure only if the GUID matches and it is large enough. A missing
    // or short block ends at the last return, even under a known GUID.
    if (IsEqualGUID(type.formattype, FORMAT_VideoInfo2) && type.pbFormat && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        const auto& info = *reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
        return text + Bitmap(info.bmiHeader, "VIDEOINFOHEADER2") + VideoInfo2Words(info);
    }
    if (IsEqualGUID(type.formattype, FORMAT_VideoInfo) && type.pbFormat && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto& info = *reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
        return text + Bitmap(info.bmiHeader, "VIDEOINFOHEADER") + " (no picture aspect or interlace flags)";
    }
    return text + " without a video format block";
}

}  // namespace vantor::tool
