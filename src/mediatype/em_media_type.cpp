/*
 * Finds the structures inside a media type's untyped format block and reads single values from
 * them. Private helpers match the format type and check the block's length before they cast, and
 * the static accessors build on these helpers, trying one block kind after another. The member
 * accessors forward to the static ones with the object itself. Returned pointers lead into the
 * caller's block and are not owned, so they end with it. VIDEOINFOHEADER accessors also demand the
 * video major type; the MPEG ones go by format type alone.
 */
#include "mediatype/em_media_type.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr ULONG kVideoInfoSize = sizeof(VIDEOINFOHEADER);
constexpr ULONG kVideoInfo2Size = sizeof(VIDEOINFOHEADER2);
// The offset of the header bytes, not the structure's size, is the minimum length: sizeof also
// counts the placeholder array and padding, and would refuse blocks with a short or empty sequence
// header.
constexpr ULONG kMpeg1HeaderOffset = offsetof(MPEG1VIDEOINFO, bSequenceHeader);
constexpr ULONG kMpeg2HeaderOffset = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
constexpr ULONG kWaveFormatSize = sizeof(WAVEFORMATEX);

// Pins the layouts the length checks rely on; a different packing setting stops the build here
// instead of shifting the reads.
static_assert(kVideoInfoSize == 88 && kVideoInfo2Size == 112);
static_assert(kMpeg1HeaderOffset == 96 && kMpeg2HeaderOffset == 132);

bool IsVideo(const AM_MEDIA_TYPE& t) { return IsEqualGUID(t.majortype, MEDIATYPE_Video); }

bool HasFormat(const AM_MEDIA_TYPE& t, const GUID& format) { return t.pbFormat && IsEqualGUID(t.formattype, format); }

template <typename T>
T ReadAt(const BYTE* block, size_t offset) {
    // Copying the bytes out works at any alignment and reads only this field; the caller must have
    // checked that it lies inside the block.
    T value;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

// An MPEG block is whole when it reaches its sequence-header field and the
// header it announces ends inside cbFormat (exactly at the end is whole: that is
// how the DirectShow size macros size these blocks).
bool MpegBlockIsWhole(const AM_MEDIA_TYPE& t, ULONG headerOffset, size_t lengthOffset) {
    // Guards two things: the length field, which lies before the sequence header in both
    // structures, and the unsigned subtraction below, which would wrap for a shorter block.
    if (t.cbFormat < headerOffset)
        return false;
    DWORD headerLength = ReadAt<DWORD>(t.pbFormat, lengthOffset);
    // Subtracting instead of adding offset and length keeps a huge announced length from wrapping
    // round. An MPEG-1 block of 108 bytes has room for 108 - 96 = 12 header bytes, so 12 passes
    // and 13 fails.
    return headerLength <= t.cbFormat - headerOffset;
}

const MPEG1VIDEOINFO* Mpeg1Block(const AM_MEDIA_TYPE& t) {
    if (!HasFormat(t, FORMAT_MPEGVideo) ||
        !MpegBlockIsWhole(t, kMpeg1HeaderOffset, offsetof(MPEG1VIDEOINFO, cbSequenceHeader)))
        return nullptr;
    // The block may be shorter than sizeof(MPEG1VIDEOINFO), so do not copy the whole structure;
    // read bSequenceHeader only as far as cbSequenceHeader says.
    return reinterpret_cast<const MPEG1VIDEOINFO*>(t.pbFormat);
}

const MPEG2VIDEOINFO* Mpeg2Block(const AM_MEDIA_TYPE& t) {
    if (!HasFormat(t, FORMAT_MPEG2Video) ||
        !MpegBlockIsWhole(t, kMpeg2HeaderOffset, offsetof(MPEG2VIDEOINFO, cbSequenceHeader)))
        return nullptr;
    return reinterpret_cast<const MPEG2VIDEOINFO*>(t.pbFormat);
}

// VIDEOINFOHEADER and VIDEOINFOHEADER2 blocks whole, whatever the major type.
const VIDEOINFOHEADER* VideoInfoBlock(const AM_MEDIA_TYPE& t) {
    // Tests for a minimum only: a longer block is still whole, and its surplus is what the
    // extra-data accessors report.
    if (!HasFormat(t, FORMAT_VideoInfo) || t.cbFormat < kVideoInfoSize)
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER*>(t.pbFormat);
}

const VIDEOINFOHEADER2* VideoInfo2Block(const AM_MEDIA_TYPE& t) {
    if (!HasFormat(t, FORMAT_VideoInfo2) || t.cbFormat < kVideoInfo2Size)
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER2*>(t.pbFormat);
}

// The bytes after a WAVEFORMATEX, when the block holds them all.
bool WaveExtraIsWhole(const AM_MEDIA_TYPE& t) {
    if (!HasFormat(t, FORMAT_WaveFormatEx) || t.cbFormat < kWaveFormatSize)
        return false;
    // In the extensible format cbSize also counts the fixed fields of WAVEFORMATEXTENSIBLE, so
    // those bytes are not offered as extra data.
    if (ReadAt<WORD>(t.pbFormat, offsetof(WAVEFORMATEX, wFormatTag)) == WAVE_FORMAT_EXTENSIBLE)
        return false;
    // The structure takes 18 bytes, so a block of 30 can hold a cbSize of up to 12.
    return ReadAt<WORD>(t.pbFormat, offsetof(WAVEFORMATEX, cbSize)) <= t.cbFormat - kWaveFormatSize;
}

bool SourceRectIsValid(const RECT& r) {
    // The differences are taken in 64 bits, as a bottom of 2147483647 with a top of -1 would
    // overflow a LONG. A rectangle such as (16, 0, 16, 480) has no width and fails.
    return int64_t{r.right} - r.left > 0 && r.right > 0 && r.left >= 0 && int64_t{r.bottom} - r.top > 0;
}

}  // namespace

const VIDEOINFOHEADER* CEMMediaType::VideoInfoHeaderOf(const AM_MEDIA_TYPE& t) {
    return IsVideo(t) ? VideoInfoBlock(t) : nullptr;
}

const VIDEOINFOHEADER2* CEMMediaType::VideoInfoHeader2Of(const AM_MEDIA_TYPE& t) {
    return IsVideo(t) ? VideoInfo2Block(t) : nullptr;
}

const MPEG1VIDEOINFO* CEMMediaType::Mpeg1VideoInfoOf(const AM_MEDIA_TYPE& t) { return Mpeg1Block(t); }

const MPEG2VIDEOINFO* CEMMediaType::Mpeg2VideoInfoOf(const AM_MEDIA_TYPE& t) { return Mpeg2Block(t); }

const BITMAPINFOHEADER* CEMMediaType::BitmapInfoHeaderOf(const AM_MEDIA_TYPE& t) {
    // The order of the tests does not affect the result, since a type has one format type and can
    // match one block kind at most.
    if (auto* v = VideoInfoHeaderOf(t))
        return &v->bmiHeader;
    if (auto* v2 = VideoInfoHeader2Of(t))
        return &v2->bmiHeader;
    if (auto* m1 = Mpeg1Block(t))
        return &m1->hdr.bmiHeader;
    if (auto* m2 = Mpeg2Block(t))
        return &m2->hdr.bmiHeader;
    return nullptr;
}

REFERENCE_TIME CEMMediaType::AvgTimePerFrameOf(const AM_MEDIA_TYPE& t) {
    if (auto* v = VideoInfoHeaderOf(t))
        return v->AvgTimePerFrame;
    if (auto* v2 = VideoInfoHeader2Of(t))
        return v2->AvgTimePerFrame;
    if (auto* m1 = Mpeg1Block(t))
        return m1->hdr.AvgTimePerFrame;
    if (auto* m2 = Mpeg2Block(t))
        return m2->hdr.AvgTimePerFrame;
    // Means that no block was found; a duration of 0 stored in a block is returned as 0.
    return NO_TIME;
}

DWORD CEMMediaType::InterlaceFlagsOf(const AM_MEDIA_TYPE& t) {
    if (auto* v2 = VideoInfoHeader2Of(t))
        return v2->dwInterlaceFlags;
    if (auto* m2 = Mpeg2Block(t))
        return m2->hdr.dwInterlaceFlags;
    // VIDEOINFOHEADER and MPEG1VIDEOINFO have no interlace field, so these types land here as well
    // and read as progressive.
    return 0;
}

const BYTE* CEMMediaType::ExtraDataOf(const AM_MEDIA_TYPE& t) {
    if (IsEqualGUID(t.majortype, MEDIATYPE_Audio)) {
        // A cbSize of 0 gives null rather than a pointer to the end of the block.
        if (!WaveExtraIsWhole(t) || ReadAt<WORD>(t.pbFormat, offsetof(WAVEFORMATEX, cbSize)) == 0)
            return nullptr;
        return t.pbFormat + kWaveFormatSize;
    }
    if (!IsVideo(t))
        return nullptr;
    // These structures have no length field for what follows, so everything up to cbFormat counts:
    // a block of 100 bytes gives a pointer to offset 88 and a size of 12.
    if (VideoInfoBlock(t))
        return t.cbFormat > kVideoInfoSize ? t.pbFormat + kVideoInfoSize : nullptr;
    if (VideoInfo2Block(t))
        return t.cbFormat > kVideoInfo2Size ? t.pbFormat + kVideoInfo2Size : nullptr;
    // Here the announced length decides, not cbFormat, so bytes after the sequence header are not
    // part of the extra data.
    if (auto* m1 = Mpeg1Block(t))
        return m1->cbSequenceHeader != 0 ? t.pbFormat + kMpeg1HeaderOffset : nullptr;
    if (auto* m2 = Mpeg2Block(t))
        return m2->cbSequenceHeader != 0 ? t.pbFormat + kMpeg2HeaderOffset : nullptr;
    return nullptr;
}

DWORD CEMMediaType::ExtraDataSizeOf(const AM_MEDIA_TYPE& t) {
    if (IsEqualGUID(t.majortype, MEDIATYPE_Audio))
        return WaveExtraIsWhole(t) ? ReadAt<WORD>(t.pbFormat, offsetof(WAVEFORMATEX, cbSize)) : 0;
    // Cannot wrap, because VideoInfoBlock has already made sure that cbFormat is at least the
    // structure's size.
    if (VideoInfoBlock(t))
        return t.cbFormat - kVideoInfoSize;
    if (VideoInfo2Block(t))
        return t.cbFormat - kVideoInfo2Size;
    if (auto* m1 = Mpeg1Block(t))
        return m1->cbSequenceHeader;
    if (auto* m2 = Mpeg2Block(t))
        return m2->cbSequenceHeader;
    return 0;
}

HRESULT CEMMediaType::SourceRectOf(const AM_MEDIA_TYPE& t, RECT* rect) {
    // Only a null `rect` returns before the clearing; on every later failure the caller finds an
    // all-zero rectangle.
    if (!rect)
        return E_POINTER;
    *rect = RECT{0, 0, 0, 0};
    if (!t.pbFormat)
        return E_POINTER;
    const RECT* source = nullptr;
    // Branching on the format type separates an unknown type, E_INVALIDARG, from a known one whose
    // block is too short, E_POINTER. The block helpers are called directly, so rcSource is read
    // whatever the major type.
    if (IsEqualGUID(t.formattype, FORMAT_VideoInfo)) {
        if (auto* v = VideoInfoBlock(t))
            source = &v->rcSource;
    } else if (IsEqualGUID(t.formattype, FORMAT_VideoInfo2)) {
        if (auto* v2 = VideoInfo2Block(t))
            source = &v2->rcSource;
    } else if (IsEqualGUID(t.formattype, FORMAT_MPEGVideo)) {
        if (auto* m1 = Mpeg1Block(t))
            source = &m1->hdr.rcSource;
    } else if (IsEqualGUID(t.formattype, FORMAT_MPEG2Video)) {
        if (auto* m2 = Mpeg2Block(t))
            source = &m2->hdr.rcSource;
    } else {
        return E_INVALIDARG;
    }
    if (!source)
        return E_POINTER;  // the block is too short for its structure: no block
    if (SourceRectIsValid(*source)) {
        *rect = *source;
        return S_OK;
    }
    // An unusable rcSource is not an error: the bitmap's size stands in for it. If no bitmap
    // header is found, the rectangle stays zero and the result is still S_OK.
    if (auto* bmi = BitmapInfoHeaderOf(t))
        *rect = RECT{0, 0, bmi->biWidth, bmi->biHeight};
    return S_OK;
}

// Pointers from these members lead into this object's own block; Clear, or anything else that
// frees the block, invalidates them.
const VIDEOINFOHEADER* CEMMediaType::GetVideoInfoHeader() const { return VideoInfoHeaderOf(*this); }
const VIDEOINFOHEADER2* CEMMediaType::GetVideoInfoHeader2() const { return VideoInfoHeader2Of(*this); }
const MPEG1VIDEOINFO* CEMMediaType::GetMpeg1VideoInfo() const { return Mpeg1VideoInfoOf(*this); }
const MPEG2VIDEOINFO* CEMMediaType::GetMpeg2VideoInfo() const { return Mpeg2VideoInfoOf(*this); }
const BITMAPINFOHEADER* CEMMediaType::GetBitmapInfoHeader() const { return BitmapInfoHeaderOf(*this); }
REFERENCE_TIME CEMMediaType::GetAvgTimePerFrame() const { return AvgTimePerFrameOf(*this); }
DWORD CEMMediaType::GetInterlaceFlags() const { return InterlaceFlagsOf(*this); }
const BYTE* CEMMediaType::GetExtraData() const { return ExtraDataOf(*this); }
DWORD CEMMediaType::GetExtraDataSize() const { return ExtraDataSizeOf(*this); }
HRESULT CEMMediaType::GetSourceRect(RECT* rect) const { return SourceRectOf(*this, rect); }
