// CEMMediaType: our deep-copying media type with accessors that find the video
// format block whatever its format type, and read picture size, frame duration,
// interlace flags, source rectangle and the bytes after the fixed structure.
//
// The accessors never fail and never read outside the block: a block too short
// for its structure, or an MPEG block whose sequence header runs past cbFormat,
// counts as absent for every accessor that would read it.
#pragma once

#include "mediatype/media_type.h"
#include "platform/sdk.h"

// The REFERENCE_TIME that stands for a time the format does not give.
inline constexpr REFERENCE_TIME NO_TIME = static_cast<REFERENCE_TIME>(0x8000000000000000ull);

class CEMMediaType : public CMediaType {
public:
    CEMMediaType() = default;
    // Deep copy; `result` (if given) receives E_OUTOFMEMORY when the block cannot
    // be allocated, and the object then holds the type with no block.
    CEMMediaType(const AM_MEDIA_TYPE& source, HRESULT* result = nullptr) : CMediaType(source, result) {}
    CEMMediaType(const CEMMediaType& source) = default;
    CEMMediaType& operator=(const CEMMediaType& source) = default;
    ~CEMMediaType() override = default;

    // Frees the block and pUnk and restores the empty state.
    void Clear() { InitMediaType(); }

    const VIDEOINFOHEADER* GetVideoInfoHeader() const;
    const VIDEOINFOHEADER2* GetVideoInfoHeader2() const;
    const MPEG1VIDEOINFO* GetMpeg1VideoInfo() const;
    const MPEG2VIDEOINFO* GetMpeg2VideoInfo() const;

    const BITMAPINFOHEADER* GetBitmapInfoHeader() const;
    REFERENCE_TIME GetAvgTimePerFrame() const;
    DWORD GetInterlaceFlags() const;
    const BYTE* GetExtraData() const;
    DWORD GetExtraDataSize() const;
    // Clears `rect`, then gives rcSource when valid, else (0, 0, biWidth, biHeight).
    HRESULT GetSourceRect(RECT* rect) const;

    // The same accessors over a record the caller holds, without copying it.
    static const VIDEOINFOHEADER* VideoInfoHeaderOf(const AM_MEDIA_TYPE& type);
    static const VIDEOINFOHEADER2* VideoInfoHeader2Of(const AM_MEDIA_TYPE& type);
    static const MPEG1VIDEOINFO* Mpeg1VideoInfoOf(const AM_MEDIA_TYPE& type);
    static const MPEG2VIDEOINFO* Mpeg2VideoInfoOf(const AM_MEDIA_TYPE& type);
    static const BITMAPINFOHEADER* BitmapInfoHeaderOf(const AM_MEDIA_TYPE& type);
    static REFERENCE_TIME AvgTimePerFrameOf(const AM_MEDIA_TYPE& type);
    static DWORD InterlaceFlagsOf(const AM_MEDIA_TYPE& type);
    static const BYTE* ExtraDataOf(const AM_MEDIA_TYPE& type);
    static DWORD ExtraDataSizeOf(const AM_MEDIA_TYPE& type);
    static HRESULT SourceRectOf(const AM_MEDIA_TYPE& type, RECT* rect);
};
