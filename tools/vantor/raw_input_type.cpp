/*
 * Describes raw y4m pictures to an encoder as a DirectShow media type. BuildRawInputType chooses
 * the format block by field order and has FillVideoInfo fill what both blocks share: rectangles,
 * frame duration, bit rate and bitmap header. The picture aspect from DisplayAspectOf goes only
 * into the interlaced block. FieldFlagsOf gives the matching flags for a single sample. Nothing is
 * kept between calls.
 */
#include "raw_input_type.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace vantor::tool {

namespace {

// Average bits per pixel over all planes: 4:2:0 has 8 bits of luma and two chroma samples shared
// by four pixels, 8 + 16 / 4 = 12.
WORD BitCount(PictureFormat format) {
    switch (format) {
        case PictureFormat::Yv12:
        case PictureFormat::Nv12:
            return 12;
        case PictureFormat::Yuy2:
        case PictureFormat::Uyvy:
            return 16;
        case PictureFormat::Rgb24:
            return 24;
        case PictureFormat::Rgb32:
            break;
    }
    return 32;
}

// The YUV subtypes are FOURCC GUIDs whose first field is the FOURCC; RGB is BI_RGB.
DWORD Compression(PictureFormat format) {
    if (format == PictureFormat::Rgb24 || format == PictureFormat::Rgb32)
        return 0;
    return PictureFormatSubtype(format).Data1;
}

void FillVideoInfo(const Y4mInfo& info, PictureFormat format, RECT* source, RECT* target, DWORD* bitRate,
                   REFERENCE_TIME* frame, BITMAPINFOHEADER* bitmap) {
    const LONG width = static_cast<LONG>(info.width);
    const LONG height = static_cast<LONG>(info.height);
    *source = RECT{0, 0, width, height};
    *target = RECT{0, 0, width, height};
    *frame = FrameDurationOf(info.rateNumerator, info.rateDenominator);
    const uint64_t bytes = PictureBytes(format, info.width, info.height);
    // The duration is the divisor, so `info` must have a frame rate that gives a non-zero one.
    // 622080 bytes every 400000 units make 124416000 bits per second.
    const uint64_t rate = bytes * 8 * 10000000 / static_cast<uint64_t>(*frame);
    *bitRate = static_cast<DWORD>(std::min<uint64_t>(rate, 0xFFFFFFFFu));
    bitmap->biSize = sizeof(BITMAPINFOHEADER);
    bitmap->biWidth = width;
    // Positive: RGB rows bottom-up, YUV top-down, as DirectShow has them.
    bitmap->biHeight = height;
    bitmap->biPlanes = 1;
    bitmap->biBitCount = BitCount(format);
    bitmap->biCompression = Compression(format);
    bitmap->biSizeImage = static_cast<DWORD>(bytes);
}

}  // namespace

REFERENCE_TIME FrameDurationOf(uint32_t rateNumerator, uint32_t rateDenominator) {
    if (rateNumerator == 0)
        return 0;
    const uint64_t n = rateNumerator;
    // Adding half the divisor rounds to nearest: 30000/1001 is 333666.67 and becomes 333667. The
    // product fits 64 bits for every 32-bit denominator.
    return static_cast<REFERENCE_TIME>((uint64_t{10000000} * rateDenominator + n / 2) / n);
}

void DisplayAspectOf(const Y4mInfo& info, DWORD* x, DWORD* y) {
    uint64_t ax = info.width, ay = info.height;
    if (info.aspectX != 0 && info.aspectY != 0) {
        ax *= info.aspectX;
        ay *= info.aspectY;
    }
    // 720x576 at 16:15 is 11520:8640 here; the divisor 2880 leaves 4:3.
    const uint64_t g = std::gcd(ax, ay);
    ax /= g;
    ay /= g;
    // Halving both sides keeps the ratio nearly the same, and rounding up keeps a side of 1 from
    // becoming 0.
    while (ax > 0xFFFFFFFFu || ay > 0xFFFFFFFFu) {
        ax = (ax + 1) / 2;
        ay = (ay + 1) / 2;
    }
    *x = static_cast<DWORD>(ax);
    *y = static_cast<DWORD>(ay);
}

HRESULT BuildRawInputType(const Y4mInfo& info, PictureFormat format, FieldOrder fields, CMediaType* type) {
    type->InitMediaType();
    type->majortype = MEDIATYPE_Video;
    type->subtype = PictureFormatSubtype(format);
    type->SetSampleSize(static_cast<ULONG>(PictureBytes(format, info.width, info.height)));
    type->SetTemporalCompression(FALSE);
    if (fields == FieldOrder::Progressive) {
        BYTE* block = type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER));
        if (!block)
            return E_OUTOFMEMORY;
        // Fields that FillVideoInfo does not set, such as dwBitErrorRate and biClrUsed, must read
        // as 0.
        std::memset(block, 0, sizeof(VIDEOINFOHEADER));
        VIDEOINFOHEADER* v = reinterpret_cast<VIDEOINFOHEADER*>(block);
        FillVideoInfo(info, format, &v->rcSource, &v->rcTarget, &v->dwBitRate, &v->AvgTimePerFrame, &v->bmiHeader);
        // Readers choose the struct by formattype, so it has to name the one allocated above.
        type->formattype = FORMAT_VideoInfo;
        return S_OK;
    }
    BYTE* block = type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER2));
    if (!block)
        return E_OUTOFMEMORY;
    std::memset(block, 0, sizeof(VIDEOINFOHEADER2));
    VIDEOINFOHEADER2* v = reinterpret_cast<VIDEOINFOHEADER2*>(block);
    FillVideoInfo(info, format, &v->rcSource, &v->rcTarget, &v->dwBitRate, &v->AvgTimePerFrame, &v->bmiHeader);
    // Both fields in every sample, interleaved; Field1First: the top one is first in time.
    v->dwInterlaceFlags = AMINTERLACE_IsInterlaced;
    // Bottom field first has no flag of its own: it is an interlaced type without Field1First.
    if (fields == FieldOrder::TopFieldFirst)
        v->dwInterlaceFlags |= AMINTERLACE_Field1First;
    DisplayAspectOf(info, &v->dwPictAspectRatioX, &v->dwPictAspectRatioY);
    type->formattype = FORMAT_VideoInfo2;
    return S_OK;
}

DWORD FieldFlagsOf(FieldOrder fields) {
    // Progressive and BottomFieldFirst get the same answer, so a caller must tell them apart by
    // the FieldOrder itself.
    return fields == FieldOrder::TopFieldFirst ? AM_VIDEO_FLAG_FIELD1FIRST : AM_VIDEO_FLAG_INTERLEAVED_FRAME;
}

}  // namespace vantor::tool
