// Output types a downstream pin might propose to the decoder, each made from a
// type the decoder offers, with whether the decoder can deliver into it: one
// table for the output type check and for the codec object, which must take
// every type the check accepts.
#pragma once

#include <climits>
#include <cstdint>

#include "formats/video_formats.h"
#include "platform/sdk.h"

namespace test {

// The bitmap and rectangles of a VIDEOINFOHEADER or VIDEOINFOHEADER2 block
// (both begin rcSource, rcTarget; the bitmap follows the fixed fields).
inline BITMAPINFOHEADER& BitmapIn(AM_MEDIA_TYPE& t) {
    const size_t offset = IsEqualGUID(t.formattype, FORMAT_VideoInfo) ? offsetof(VIDEOINFOHEADER, bmiHeader)
                                                                      : offsetof(VIDEOINFOHEADER2, bmiHeader);
    return *reinterpret_cast<BITMAPINFOHEADER*>(t.pbFormat + offset);
}
inline RECT& SourceIn(AM_MEDIA_TYPE& t) { return *reinterpret_cast<RECT*>(t.pbFormat); }
inline RECT& TargetIn(AM_MEDIA_TYPE& t) { return *reinterpret_cast<RECT*>(t.pbFormat + sizeof(RECT)); }

// The bitmap `extra` pixels wider than the picture, biSizeImage to match.
inline void Widen(AM_MEDIA_TYPE& t, const vantor::VideoFormat& f, LONG extra) {
    BITMAPINFOHEADER& bmi = BitmapIn(t);
    bmi.biWidth += extra;
    const LONG rows = bmi.biHeight < 0 ? -bmi.biHeight : bmi.biHeight;
    bmi.biSizeImage = static_cast<DWORD>(vantor::ImageBytesOf(f.layout, bmi.biWidth, rows));
}

struct OutputTypeVariant {
    const char* name;
    // Changes a copy of the type the decoder offers for `format` (the bitmap
    // is the picture's size then).
    void (*change)(AM_MEDIA_TYPE& type, const vantor::VideoFormat& format);
    bool (*accepted)(const vantor::VideoFormat& format);
};

namespace variants {
using F = const vantor::VideoFormat&;
inline bool Yes(F) { return true; }
inline bool No(F) { return false; }
inline bool RgbOnly(F f) { return f.rgb; }
inline LONG W(AM_MEDIA_TYPE& t) { return BitmapIn(t).biWidth; }
inline LONG H(AM_MEDIA_TYPE& t) { return BitmapIn(t).biHeight; }
// Another decoder output's subtype: each differs from every other in
// biCompression or biBitCount.
inline const GUID& OtherOutput(F f) {
    const auto& outputs = vantor::kDecoderOutputFormats;
    for (size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i] == &f)
            return *outputs[(i + 1) % outputs.size()]->subtype;
    return GUID_NULL;
}
// RGB8, which the decoder never writes.
inline constexpr GUID kSubtypeRgb8 = {0xe436eb7a, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
}  // namespace variants

// clang-format off
inline const OutputTypeVariant kOutputTypeVariants[] = {
    {"as offered", [](AM_MEDIA_TYPE&, variants::F) {}, variants::Yes},
    {"biSizeImage 0", [](AM_MEDIA_TYPE& t, variants::F) { BitmapIn(t).biSizeImage = 0; }, variants::Yes},
    {"biSizeImage larger", [](AM_MEDIA_TYPE& t, variants::F) { BitmapIn(t).biSizeImage += 4096; }, variants::Yes},
    {"a wider stride", [](AM_MEDIA_TYPE& t, variants::F f) { Widen(t, f, 32); }, variants::Yes},
    {"a wider stride and rcTarget",
     [](AM_MEDIA_TYPE& t, variants::F f) { Widen(t, f, 32); TargetIn(t).right = variants::W(t); }, variants::Yes},
    {"a wider stride, rcSource the picture further right",
     [](AM_MEDIA_TYPE& t, variants::F f) { Widen(t, f, 32); SourceIn(t).left += 16; SourceIn(t).right += 16; },
     variants::Yes},
    {"rcSource inside the picture",
     [](AM_MEDIA_TYPE& t, variants::F) { SourceIn(t) = RECT{2, 2, variants::W(t) - 2, variants::H(t) - 2}; },
     variants::Yes},
    {"rcSource empty", [](AM_MEDIA_TYPE& t, variants::F) { SourceIn(t) = RECT{0, 0, 0, 0}; }, variants::Yes},
    {"top-down", [](AM_MEDIA_TYPE& t, variants::F) { BitmapIn(t).biHeight = -BitmapIn(t).biHeight; },
     variants::RgbOnly},
    {"audio", [](AM_MEDIA_TYPE& t, variants::F) { t.majortype = MEDIATYPE_Audio; }, variants::No},
    {"GUID_NULL major type", [](AM_MEDIA_TYPE& t, variants::F) { t.majortype = GUID_NULL; }, variants::No},
    {"GUID_NULL subtype", [](AM_MEDIA_TYPE& t, variants::F) { t.subtype = GUID_NULL; }, variants::No},
    {"RGB8", [](AM_MEDIA_TYPE& t, variants::F) { t.subtype = variants::kSubtypeRgb8; }, variants::No},
    {"the subtype's FOURCC on another GUID", [](AM_MEDIA_TYPE& t, variants::F) { t.subtype.Data2 ^= 1; },
     variants::No},
    {"another output's subtype", [](AM_MEDIA_TYPE& t, variants::F f) { t.subtype = variants::OtherOutput(f); },
     variants::No},
    {"biBitCount 0", [](AM_MEDIA_TYPE& t, variants::F) { BitmapIn(t).biBitCount = 0; }, variants::No},
    {"biCompression I420",
     [](AM_MEDIA_TYPE& t, variants::F) { BitmapIn(t).biCompression = MAKEFOURCC('I', '4', '2', '0'); }, variants::No},
    {"audio format block", [](AM_MEDIA_TYPE& t, variants::F) { t.formattype = FORMAT_WaveFormatEx; }, variants::No},
    {"MPEG-2 format type", [](AM_MEDIA_TYPE& t, variants::F) { t.formattype = FORMAT_MPEG2Video; }, variants::No},
    {"block a byte short", [](AM_MEDIA_TYPE& t, variants::F) { --t.cbFormat; }, variants::No},
    {"no block", [](AM_MEDIA_TYPE& t, variants::F) { CoTaskMemFree(t.pbFormat); t.pbFormat = nullptr; t.cbFormat = 0; },
     variants::No},
    {"a row more", [](AM_MEDIA_TYPE& t, variants::F) { ++BitmapIn(t).biHeight; BitmapIn(t).biSizeImage = 0; },
     variants::No},
    {"a row fewer", [](AM_MEDIA_TYPE& t, variants::F) { --BitmapIn(t).biHeight; BitmapIn(t).biSizeImage = 0; },
     variants::No},
    {"narrower than the picture",
     [](AM_MEDIA_TYPE& t, variants::F) { BitmapIn(t).biWidth -= 2; BitmapIn(t).biSizeImage = 0; }, variants::No},
    {"biSizeImage a byte short", [](AM_MEDIA_TYPE& t, variants::F) { --BitmapIn(t).biSizeImage; }, variants::No},
    {"rcSource wider than the bitmap", [](AM_MEDIA_TYPE& t, variants::F) { SourceIn(t).right += 2; }, variants::No},
    {"rcSource taller than the bitmap", [](AM_MEDIA_TYPE& t, variants::F) { SourceIn(t).bottom += 2; }, variants::No},
    {"rcSource left of the bitmap", [](AM_MEDIA_TYPE& t, variants::F) { SourceIn(t).left -= 2; SourceIn(t).right -= 2; },
     variants::No},
    {"rcSource above the bitmap", [](AM_MEDIA_TYPE& t, variants::F) { SourceIn(t).top -= 2; SourceIn(t).bottom -= 2; },
     variants::No},
    {"a wider stride, rcSource larger than the picture",
     [](AM_MEDIA_TYPE& t, variants::F f) { Widen(t, f, 32); SourceIn(t).right = variants::W(t); }, variants::No},
    {"a stride too wide for a LONG sample",
     [](AM_MEDIA_TYPE& t, variants::F) { BitmapIn(t).biWidth = INT32_MAX; BitmapIn(t).biSizeImage = 0; },
     variants::No},
    {"the most negative height", [](AM_MEDIA_TYPE& t, variants::F) { BitmapIn(t).biHeight = INT32_MIN; },
     variants::No},
};
// clang-format on

}  // namespace test
