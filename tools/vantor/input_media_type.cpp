/*
 * Builds the DirectShow media type that describes an MPEG video stream from its parsed sequence
 * header. The format block is MPEG2VIDEOINFO or MPEG1VIDEOINFO, with the raw header bytes appended
 * in its trailing array. FillVideoInfo sets the fields common to both, and the MPEG-2 branch adds
 * aspect ratio, profile and level.
 */
#include "input_media_type.h"

#include <cstddef>
#include <cstring>

namespace vantor::tool {

namespace {

// Maximum cbSequenceHeader: no real header with extensions and user data comes
// near it, and it keeps every size below in 32 bits.
constexpr size_t kMaxHeaderBytes = 1 << 20;

// profile_and_level_indication to the DirectShow profile and level numbers
// (AM_MPEG2Profile_Simple = 1 ... High = 5; AM_MPEG2Level_Low = 1 ... High = 4).
// Escaped and reserved values have no number: 0.
DWORD Mpeg2Profile(unsigned indication) {
    // The stream numbers profiles downwards and DirectShow upwards, so 6 minus the value converts
    // them. For 0x48 the profile bits are 4, which gives 2, Main.
    const unsigned profile = (indication >> 4) & 0x7;
    if (indication & 0x80 || profile < 1 || profile > 5)
        return 0;
    return 6 - profile;
}
DWORD Mpeg2Level(unsigned indication) {
    // Levels are the even values 4 to 10, also falling: 10 gives 1 (Low), 8 gives 2 (Main), 4
    // gives 4 (High).
    const unsigned level = indication & 0xF;
    if (indication & 0x80 || level < 4 || level > 10 || (level & 1))
        return 0;
    return (12 - level) / 2;
}

// Takes separate field pointers because the two header structures place these fields differently.
void FillVideoInfo(const SequenceHeaderInfo& info, RECT* source, RECT* target, DWORD* bitRate, REFERENCE_TIME* frame,
                   BITMAPINFOHEADER* bitmap) {
    const LONG width = static_cast<LONG>(info.width);
    const LONG height = static_cast<LONG>(info.height);
    *source = RECT{0, 0, width, height};
    *target = RECT{0, 0, width, height};
    *bitRate = info.bitRate;
    *frame = FrameDuration100ns(info);
    bitmap->biSize = sizeof(BITMAPINFOHEADER);
    bitmap->biWidth = width;
    bitmap->biHeight = height;
    bitmap->biPlanes = 1;
}

}  // namespace

HRESULT BuildInputMediaType(const uint8_t* stream, const SequenceHeaderInfo& info, CMediaType* type,
                            std::string* error) {
    // Twelve bytes are the start code and the fixed fields, the shortest possible sequence header.
    if (info.length < 12 || info.length > kMaxHeaderBytes) {
        *error = "the sequence header is too long for a format block";
        return E_INVALIDARG;
    }
    const uint8_t* header = stream + info.offset;
    type->InitMediaType();
    type->majortype = MEDIATYPE_Video;
    type->SetVariableSize();
    type->SetTemporalCompression(TRUE);
    if (info.mpeg2) {
        // Measured to the start of the array, not with sizeof, which would also count its declared
        // element.
        const ULONG size = static_cast<ULONG>(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + info.length);
        BYTE* block = type->AllocFormatBuffer(size);
        if (!block)
            return E_OUTOFMEMORY;
        // Zeroed first, so that fields not set below are 0 rather than leftover memory.
        std::memset(block, 0, size);
        MPEG2VIDEOINFO* m = reinterpret_cast<MPEG2VIDEOINFO*>(block);
        FillVideoInfo(info, &m->hdr.rcSource, &m->hdr.rcTarget, &m->hdr.dwBitRate, &m->hdr.AvgTimePerFrame,
                      &m->hdr.bmiHeader);
        uint32_t x, y;
        DisplayAspectRatio(info, &x, &y);
        m->hdr.dwPictAspectRatioX = x;
        m->hdr.dwPictAspectRatioY = y;
        m->cbSequenceHeader = static_cast<DWORD>(info.length);
        m->dwProfile = Mpeg2Profile(info.profileAndLevel);
        m->dwLevel = Mpeg2Level(info.profileAndLevel);
        std::memcpy(block + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), header, info.length);
        type->subtype = MEDIASUBTYPE_MPEG2_VIDEO;
        type->formattype = FORMAT_MPEG2Video;
    } else {
        const ULONG size = static_cast<ULONG>(offsetof(MPEG1VIDEOINFO, bSequenceHeader) + info.length);
        BYTE* block = type->AllocFormatBuffer(size);
        if (!block)
            return E_OUTOFMEMORY;
        std::memset(block, 0, size);
        MPEG1VIDEOINFO* m = reinterpret_cast<MPEG1VIDEOINFO*>(block);
        FillVideoInfo(info, &m->hdr.rcSource, &m->hdr.rcTarget, &m->hdr.dwBitRate, &m->hdr.AvgTimePerFrame,
                      &m->hdr.bmiHeader);
        // This structure has no aspect ratio, profile or level fields to fill.
        m->cbSequenceHeader = static_cast<DWORD>(info.length);
        std::memcpy(block + offsetof(MPEG1VIDEOINFO, bSequenceHeader), header, info.length);
        type->subtype = MEDIASUBTYPE_MPEG1Payload;
        type->formattype = FORMAT_MPEGVideo;
    }
    return S_OK;
}

}  // namespace vantor::tool
