#include "mediatype/decoder_output_types.h"

#include <cstdint>
#include <cstring>

#include "formats/video_formats.h"
#include "mediatype/em_media_type.h"

namespace {

constexpr int64_t kLargestSampleSize = INT32_MAX;  // allocator buffer sizes are LONG

// The decoder's buffer sizing counts a biBitCount of 0 (the YUV formats) as
// 32 bits per pixel; a picture is only offered when that many bytes fit.
bool PictureBytesFit(int64_t width, int64_t height, WORD bitCount) {
    const int64_t bits = bitCount != 0 ? bitCount : 32;
    // Both sizes are at most 2^31, so their product fits; the bits might not.
    return width * height <= kLargestSampleSize * 8 / bits;
}

// | trunc(|W| x biBitCount / 8) x H |, as the registered layouts compute it
// (rows are not rounded up to four bytes). The caller has checked the size fits.
DWORD ImageSize(int64_t width, int64_t height, WORD bitCount) {
    int64_t rowBytes = static_cast<int64_t>(static_cast<double>(width * bitCount) / 8.0);
    int64_t size = rowBytes * height;
    return static_cast<DWORD>(size < 0 ? -size : size);
}

void FillBitmapHeader(BITMAPINFOHEADER& bmi, LONG width, LONG height, WORD bitCount, DWORD compression,
                      DWORD imageSize) {
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biWidth = width;
    bmi.biHeight = height;
    bmi.biPlanes = 1;
    bmi.biBitCount = bitCount;
    bmi.biCompression = compression;
    bmi.biSizeImage = imageSize;
}

// The decoder output format of exactly this subtype.
const vantor::VideoFormat* FindOutputFormat(const GUID& subtype) {
    for (const vantor::VideoFormat* format : vantor::kDecoderOutputFormats)
        if (IsEqualGUID(subtype, *format->subtype))
            return format;
    return nullptr;
}

}  // namespace

HRESULT GetRawFormatBits(const GUID& subtype, WORD* bitCount, DWORD* compression) {
    if (!bitCount || !compression)
        return E_POINTER;
    const vantor::VideoFormat* format = FindOutputFormat(subtype);
    if (!format)
        return E_INVALIDARG;
    *bitCount = format->biBitCount;
    *compression = format->biCompression;
    return S_OK;
}

HRESULT BuildDecoderOutputType(const AM_MEDIA_TYPE* input, CMediaType* out, const GUID& subtype,
                               bool videoInfoVariant) {
    if (!input || !out)
        return E_POINTER;
    HRESULT hr = S_OK;
    CEMMediaType source(*input, &hr);
    if (FAILED(hr))
        return hr;
    if (!IsEqualGUID(source.majortype, MEDIATYPE_Video))
        return E_INVALIDARG;
    const BITMAPINFOHEADER* inputBitmap = source.GetBitmapInfoHeader();
    if (!inputBitmap)
        return E_POINTER;
    const LONG width = inputBitmap->biWidth;
    const LONG height = inputBitmap->biHeight;

    WORD bitCount = 0;
    DWORD compression = 0;
    hr = GetRawFormatBits(subtype, &bitCount, &compression);
    if (FAILED(hr))
        return hr;
    const int64_t absWidth = width < 0 ? -int64_t{width} : int64_t{width};
    const int64_t absHeight = height < 0 ? -int64_t{height} : int64_t{height};
    if (!PictureBytesFit(absWidth, absHeight, bitCount))
        return E_INVALIDARG;
    const DWORD imageSize = ImageSize(absWidth, height, bitCount);

    out->InitMediaType();
    out->majortype = MEDIATYPE_Video;
    out->subtype = subtype;
    out->bTemporalCompression = FALSE;
    out->pUnk = nullptr;
    const ULONG blockSize = videoInfoVariant ? sizeof(VIDEOINFOHEADER) : sizeof(VIDEOINFOHEADER2);
    BYTE* block = out->AllocFormatBuffer(blockSize);
    if (!block)
        return E_OUTOFMEMORY;
    std::memset(block, 0, blockSize);
    out->formattype = videoInfoVariant ? FORMAT_VideoInfo : FORMAT_VideoInfo2;

    const RECT picture{0, 0, width, height};
    const REFERENCE_TIME frameDuration = source.GetAvgTimePerFrame();
    if (videoInfoVariant) {
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block);
        vih->rcSource = picture;
        vih->rcTarget = picture;
        vih->AvgTimePerFrame = frameDuration;
        FillBitmapHeader(vih->bmiHeader, width, height, bitCount, compression, imageSize);
    } else {
        auto* vih2 = reinterpret_cast<VIDEOINFOHEADER2*>(block);
        vih2->rcSource = picture;
        vih2->rcTarget = picture;
        vih2->AvgTimePerFrame = frameDuration;
        vih2->dwPictAspectRatioX = static_cast<DWORD>(absWidth);
        vih2->dwPictAspectRatioY = static_cast<DWORD>(absHeight);
        FillBitmapHeader(vih2->bmiHeader, width, height, bitCount, compression, imageSize);
    }
    if (imageSize != 0) {
        out->bFixedSizeSamples = TRUE;
        out->lSampleSize = imageSize;
    } else {
        out->bFixedSizeSamples = FALSE;
    }
    return S_OK;
}

HRESULT BuildDecoderOutputTypes(CMediaTypeList& list, const AM_MEDIA_TYPE* input) {
    if (!input)
        return E_POINTER;
    list.Clear();
    for (const vantor::VideoFormat* format : vantor::kDecoderOutputFormats) {
        for (bool videoInfoVariant : {false, true}) {
            CMediaType type;
            if (SUCCEEDED(BuildDecoderOutputType(input, &type, *format->subtype, videoInfoVariant)))
                list.Append(type);
        }
    }
    return S_OK;
}
