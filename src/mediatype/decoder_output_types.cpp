/*
 * Derives the decoder's raw output types from its input type and judges types proposed from
 * downstream. Both paths take the picture size from the input's bitmap header, find the format by
 * exact subtype and compute its bytes through LayoutBytes, so they agree on sizes. Building works
 * on a private copy of the input, finishes its checks before it touches the result, then
 * allocates, zeroes and fills the format block. Checking reads both records in place. No state is
 * kept between calls.
 */
#include "mediatype/decoder_output_types.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "formats/video_formats.h"
#include "mediatype/em_media_type.h"
#include "mediatype/sequence_display.h"

namespace {

constexpr int64_t kLargestSampleSize = INT32_MAX;  // allocator buffer sizes are LONG

// Widens before negating: -2147483648 becomes 2147483648, which a LONG could not hold.
int64_t Magnitude(LONG value) { return value < 0 ? -int64_t{value} : int64_t{value}; }

// The decoder output format of exactly this subtype.
const vantor::VideoFormat* FindOutputFormat(const GUID& subtype) {
    for (const vantor::VideoFormat* format : vantor::kDecoderOutputFormats)
        if (IsEqualGUID(subtype, *format->subtype))
            return format;
    return nullptr;
}

// The decoded picture's size: the input bitmap's, whatever its signs.
struct PictureSize {
    int64_t width = 0;
    int64_t height = 0;
};

std::optional<PictureSize> PictureSizeOf(const AM_MEDIA_TYPE& input) {
    const BITMAPINFOHEADER* bitmap = CEMMediaType::BitmapInfoHeaderOf(input);
    if (!bitmap)
        return std::nullopt;
    return PictureSize{Magnitude(bitmap->biWidth), Magnitude(bitmap->biHeight)};
}

// One picture's bytes in `format`'s layout, or -1 when they do not fit a sample.
int64_t LayoutBytes(const vantor::VideoFormat& format, int64_t width, int64_t height) {
    // An RGB32 picture of 32768 x 16384 takes 2^31 bytes, one more than the limit, and gives -1.
    const int64_t bytes = vantor::ImageBytesOf(format.layout, width, height);
    return bytes <= kLargestSampleSize ? bytes : -1;
}

void FillBitmapHeader(BITMAPINFOHEADER& bmi, LONG width, LONG height, const vantor::VideoFormat& format,
                      DWORD imageSize) {
    // Fields not set here, such as biClrUsed, keep the zeros the caller wrote into the block;
    // `height` carries the orientation in its sign.
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biWidth = width;
    bmi.biHeight = height;
    bmi.biPlanes = 1;
    bmi.biBitCount = format.biBitCount;
    bmi.biCompression = format.biCompression;
    bmi.biSizeImage = imageSize;
}

// What the VIDEOINFOHEADER2 block says beyond a VIDEOINFOHEADER.
void FillDisplayFields(VIDEOINFOHEADER2& vih2, const CEMMediaType& input, const PictureSize& picture) {
    // `known` points into this local optional, so it must not outlive the call; it is null when
    // the input yields no sequence header.
    const std::optional<vantor::mpeg::SequenceHeader> header = vantor::SequenceHeaderOfType(input);
    const vantor::mpeg::SequenceHeader* known = header ? &*header : nullptr;
    const vantor::PictureAspect aspect =
        vantor::PictureAspectOf(known, static_cast<uint32_t>(picture.width), static_cast<uint32_t>(picture.height));
    vih2.dwPictAspectRatioX = aspect.x;
    vih2.dwPictAspectRatioY = aspect.y;
    vih2.dwInterlaceFlags = vantor::InterlaceFlagsOf(known, input.GetInterlaceFlags());
}

// Inverted rectangles count as empty too; comparing the edges avoids a subtraction that could
// overflow.
bool RectIsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// An rcSource the output stage can take: inside the bitmap, at most the picture.
bool SourceRectFits(const RECT& r, int64_t bitmapWidth, int64_t bitmapHeight, const PictureSize& picture) {
    // An empty rcSource is the DirectShow way of saying the whole image, so it sets no limits.
    if (RectIsEmpty(r))
        return true;
    // With a 720 x 576 picture in a 768-wide bitmap, (0, 0, 720, 576) and (48, 0, 768, 576) pass,
    // while (0, 0, 768, 576) fails because it is wider than the picture.
    return r.left >= 0 && r.top >= 0 && r.right <= bitmapWidth && r.bottom <= bitmapHeight &&
           int64_t{r.right} - r.left <= picture.width && int64_t{r.bottom} - r.top <= picture.height;
}

// The bitmap and source rectangle of a whole VIDEOINFOHEADER(2) block.
struct OutputBlock {
    // Points into the media type's own format block, so it is valid only as long as that block;
    // `source` is a copy.
    const BITMAPINFOHEADER* bitmap = nullptr;
    RECT source{0, 0, 0, 0};
};

std::optional<OutputBlock> OutputBlockOf(const AM_MEDIA_TYPE& output) {
    if (const VIDEOINFOHEADER* vih = CEMMediaType::VideoInfoHeaderOf(output))
        return OutputBlock{&vih->bmiHeader, vih->rcSource};
    if (const VIDEOINFOHEADER2* vih2 = CEMMediaType::VideoInfoHeader2Of(output))
        return OutputBlock{&vih2->bmiHeader, vih2->rcSource};
    return std::nullopt;
}

bool OutputTypeFits(const AM_MEDIA_TYPE& input, const AM_MEDIA_TYPE& output) {
    const std::optional<PictureSize> picture = PictureSizeOf(input);
    const vantor::VideoFormat* format = FindOutputFormat(output.subtype);
    const std::optional<OutputBlock> block = OutputBlockOf(output);
    // Must come before everything below, which dereferences all three lookups.
    if (!picture || !format || !block || !IsEqualGUID(output.majortype, MEDIATYPE_Video))
        return false;
    const BITMAPINFOHEADER& bmi = *block->bitmap;
    if (bmi.biCompression != format->biCompression || bmi.biBitCount != format->biBitCount)
        return false;
    const int64_t width = Magnitude(bmi.biWidth);
    const int64_t height = Magnitude(bmi.biHeight);
    // The width may exceed the picture's because it acts as the stride; the height must match
    // exactly, since no extra rows are allowed for.
    if (height != picture->height || width < picture->width || (bmi.biHeight < 0 && !format->rgb))
        return false;
    const int64_t bytes = LayoutBytes(*format, width, height);
    // The bytes follow the proposed width, not the picture's. For RGB32 at 768 x 576 they are
    // 1769472, so a biSizeImage of 1658880, enough for 720 columns only, is refused. Zero passes
    // as "not stated".
    if (bytes < 0 || (bmi.biSizeImage != 0 && bmi.biSizeImage < bytes))
        return false;
    return SourceRectFits(block->source, width, height, *picture);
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
    // The deep copy keeps the input's block readable even if `out` is the very object `input`
    // points to, because InitMediaType below frees what `out` held.
    CEMMediaType source(*input, &hr);
    if (FAILED(hr))
        return hr;
    // Needed on its own: the MPEG format blocks are recognised by format type alone, so a bitmap
    // header can be found under another major type.
    if (!IsEqualGUID(source.majortype, MEDIATYPE_Video))
        return E_INVALIDARG;
    const std::optional<PictureSize> picture = PictureSizeOf(source);
    if (!picture)
        return E_POINTER;
    const vantor::VideoFormat* format = FindOutputFormat(subtype);
    if (!format)
        return E_INVALIDARG;
    // Sizes of 2^31 (a LONG's most negative value) never fit: the layout is larger.
    const int64_t imageSize = LayoutBytes(*format, picture->width, picture->height);
    if (picture->width == 0 || picture->height == 0 || imageSize < 0)
        return E_INVALIDARG;
    // The narrowing is lossless only because the size check above has already refused anything too
    // large.
    const LONG width = static_cast<LONG>(picture->width);
    const LONG height = static_cast<LONG>(picture->height);
    // YUV is always top-down; RGB keeps the orientation the input asks for.
    const bool topDownRgb = format->rgb && source.GetBitmapInfoHeader()->biHeight < 0;
    // An input height of -576 gives -576 for RGB32 but 576 for YV12. `height` is positive here, so
    // negating it cannot overflow.
    const LONG bitmapHeight = topDownRgb ? -height : height;

    // Every failure before this point leaves `out` as it was; a failed allocation below leaves it
    // with the new subtype but no format block.
    out->InitMediaType();
    out->majortype = MEDIATYPE_Video;
    out->subtype = subtype;
    out->bTemporalCompression = FALSE;
    out->pUnk = nullptr;
    const ULONG blockSize = videoInfoVariant ? sizeof(VIDEOINFOHEADER) : sizeof(VIDEOINFOHEADER2);
    BYTE* block = out->AllocFormatBuffer(blockSize);
    if (!block)
        return E_OUTOFMEMORY;
    // Clears the fields that are not assigned later, such as the bit rates and, in a
    // VIDEOINFOHEADER2, the copy-protection and control flags.
    std::memset(block, 0, blockSize);
    // Set only once the block exists, so the format type does not announce a block that could not
    // be allocated.
    out->formattype = videoInfoVariant ? FORMAT_VideoInfo : FORMAT_VideoInfo2;

    // Uses the positive height even when the bitmap is top-down; only biHeight carries the sign.
    const RECT whole{0, 0, width, height};
    // Comes from a real block and is not NO_TIME: this accessor searches the same four block kinds
    // in which the bitmap header was found.
    const REFERENCE_TIME frameDuration = source.GetAvgTimePerFrame();
    if (videoInfoVariant) {
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block);
        vih->rcSource = whole;
        vih->rcTarget = whole;
        vih->AvgTimePerFrame = frameDuration;
        FillBitmapHeader(vih->bmiHeader, width, bitmapHeight, *format, static_cast<DWORD>(imageSize));
    } else {
        auto* vih2 = reinterpret_cast<VIDEOINFOHEADER2*>(block);
        vih2->rcSource = whole;
        vih2->rcTarget = whole;
        vih2->AvgTimePerFrame = frameDuration;
        FillDisplayFields(*vih2, source, *picture);
        FillBitmapHeader(vih2->bmiHeader, width, bitmapHeight, *format, static_cast<DWORD>(imageSize));
    }
    out->bFixedSizeSamples = TRUE;
    out->lSampleSize = static_cast<ULONG>(imageSize);
    return S_OK;
}

HRESULT BuildDecoderOutputTypes(CMediaTypeList& list, const AM_MEDIA_TYPE* input) {
    if (!input)
        return E_POINTER;
    list.Clear();
    for (const vantor::VideoFormat* format : vantor::kDecoderOutputFormats) {
        // `false` first puts the VIDEOINFOHEADER2 variant ahead of the plain one, so the richer
        // description is listed first.
        for (bool videoInfoVariant : {false, true}) {
            CMediaType type;
            // A format that fails is skipped without ending the loop: at 32768 x 16384 RGB32 is
            // too large for a sample, while RGB24 at 3 bytes per pixel still fits.
            if (SUCCEEDED(BuildDecoderOutputType(input, &type, *format->subtype, videoInfoVariant)))
                list.Append(type);
        }
    }
    return S_OK;
}

HRESULT CheckDecoderOutputType(const AM_MEDIA_TYPE& input, const AM_MEDIA_TYPE& output) {
    return OutputTypeFits(input, output) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}
