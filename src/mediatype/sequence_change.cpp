/*
 * Tells whether a new sequence header changes the pictures, and works such a change into the media
 * types. SequenceChangesPictures compares two parsed headers, ReplaceSequenceHeader rebuilds the
 * input type around the new header bytes, OutputTypeSuits judges an existing output type against
 * an input, and BuildOutputProposals lists the types to offer. The format block is edited as raw
 * bytes through a pair of offsets, so one path serves both MPEG structures.
 */
#include "mediatype/sequence_change.h"

#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include "mediatype/decoder_output_types.h"
#include "mediatype/em_media_type.h"
#include "mediatype/sequence_display.h"

namespace vantor {

namespace {

// Far above any header with its extensions and user data; keeps the block's
// size arithmetic inside a ULONG.
constexpr size_t kLargestHeader = 1u << 20;

struct DisplaySize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const DisplaySize& other) const { return width == other.width && height == other.height; }
};

// A missing extension gives 0 x 0, so two headers without one compare equal, while gaining a 720 x
// 576 display extension counts as a change.
DisplaySize DisplaySizeOf(const mpeg::SequenceHeader& header) {
    const auto& extension = header.sequence_display_extension;
    if (!extension)
        return {};
    return {extension->display_horizontal_size, extension->display_vertical_size};
}

// The offset of the sequence header field and of its length field.
struct MpegBlockLayout {
    ULONG headerOffset = 0;
    ULONG lengthOffset = 0;
};

std::optional<MpegBlockLayout> MpegBlockLayoutOf(const AM_MEDIA_TYPE& input) {
    if (CEMMediaType::Mpeg2VideoInfoOf(input))
        return MpegBlockLayout{offsetof(MPEG2VIDEOINFO, dwSequenceHeader), offsetof(MPEG2VIDEOINFO, cbSequenceHeader)};
    if (CEMMediaType::Mpeg1VideoInfoOf(input))
        return MpegBlockLayout{offsetof(MPEG1VIDEOINFO, bSequenceHeader), offsetof(MPEG1VIDEOINFO, cbSequenceHeader)};
    return std::nullopt;
}

// A rectangle that named the whole old picture names the whole new one; an
// empty one (the whole picture) stays empty.
RECT FollowPicture(const RECT& rect, LONG width, LONG height) {
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return rect;
    return RECT{0, 0, width, height};
}

// Bitmap and rectangles of either VIDEOINFOHEADER kind.
template <typename Info>
void FitVideoInfo(Info& info, LONG width, LONG height) {
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biSizeImage = 0;
    info.rcSource = FollowPicture(info.rcSource, width, height);
    info.rcTarget = FollowPicture(info.rcTarget, width, height);
}

// `block` must hold the structure that `mpeg2` names, since it is cast to it. MPEG1VIDEOINFO
// starts with a VIDEOINFOHEADER, which has no aspect fields, so that branch ends after the size
// and rectangles.
void FitPicture(BYTE* block, bool mpeg2, const mpeg::SequenceHeader& header) {
    const uint32_t width = header.HorizontalSize();
    const uint32_t height = header.VerticalSize();
    if (!mpeg2) {
        FitVideoInfo(reinterpret_cast<MPEG1VIDEOINFO*>(block)->hdr, static_cast<LONG>(width),
                     static_cast<LONG>(height));
        return;
    }
    VIDEOINFOHEADER2& info = reinterpret_cast<MPEG2VIDEOINFO*>(block)->hdr;
    FitVideoInfo(info, static_cast<LONG>(width), static_cast<LONG>(height));
    const PictureAspect aspect = PictureAspectOf(&header, width, height);
    info.dwPictAspectRatioX = aspect.x;
    info.dwPictAspectRatioY = aspect.y;
}

}  // namespace

// Sizes are compared with their extension bits. An MPEG-2 stream of 720 x 576 going from aspect
// code 2 (4:3) to 3 (16:9) is a change though its size stays.
bool SequenceChangesPictures(const mpeg::SequenceHeader& current, const mpeg::SequenceHeader& next) {
    return current.HorizontalSize() != next.HorizontalSize() || current.VerticalSize() != next.VerticalSize() ||
           current.aspect_ratio_information != next.aspect_ratio_information ||
           !(DisplaySizeOf(current) == DisplaySizeOf(next));
}

HRESULT ReplaceSequenceHeader(const AM_MEDIA_TYPE& input, const BYTE* header, size_t size, CMediaType* out) {
    if (!header || !out)
        return E_POINTER;
    const std::optional<MpegBlockLayout> layout = MpegBlockLayoutOf(input);
    if (!layout || size < 4 || size > kLargestHeader)
        return E_INVALIDARG;
    mpeg::SequenceHeader parsed;
    if (mpeg::ParseSequenceHeader(header, size, &parsed).status != mpeg::SequenceHeaderStatus::kOk ||
        parsed.HorizontalSize() == 0 || parsed.VerticalSize() == 0)
        return E_INVALIDARG;

    std::vector<BYTE> block;
    try {
        // Only the part before the header is copied, so the old header is dropped and the new
        // block is headerOffset + size bytes long.
        block.assign(input.pbFormat, input.pbFormat + layout->headerOffset);
        block.insert(block.end(), header, header + size);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    const DWORD length = static_cast<DWORD>(size);
    // The length field came over from the old block and still counts the old header's bytes.
    std::memcpy(block.data() + layout->lengthOffset, &length, sizeof length);
    FitPicture(block.data(), layout->headerOffset == offsetof(MPEG2VIDEOINFO, dwSequenceHeader), parsed);

    HRESULT hr = S_OK;
    // Copying the whole input keeps its major type, subtype and other fields; SetFormat then swaps
    // in the new block. `out` is written last, so it may be the same object as `input`.
    CMediaType result(input, &hr);
    if (FAILED(hr) || !result.SetFormat(block.data(), static_cast<ULONG>(block.size())))
        return E_OUTOFMEMORY;
    return out->Set(result);
}

bool OutputTypeSuits(const AM_MEDIA_TYPE& input, const AM_MEDIA_TYPE& output) {
    // Compared with S_OK rather than by FAILED, so a success code such as S_FALSE also counts as a
    // refusal.
    if (CheckDecoderOutputType(input, output) != S_OK)
        return false;
    const VIDEOINFOHEADER2* current = CEMMediaType::VideoInfoHeader2Of(output);
    if (!current)
        return true;
    // The wanted aspect comes from a type of the same subtype built afresh from the input.
    CMediaType built;
    if (FAILED(BuildDecoderOutputType(&input, &built, output.subtype, false)))
        return false;
    const VIDEOINFOHEADER2* wanted = CEMMediaType::VideoInfoHeader2Of(built);
    return wanted && wanted->dwPictAspectRatioX == current->dwPictAspectRatioX &&
           wanted->dwPictAspectRatioY == current->dwPictAspectRatioY;
}

HRESULT BuildOutputProposals(CMediaTypeList& list, const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE& current) {
    if (!input)
        return E_POINTER;
    CMediaTypeList offered;
    HRESULT hr = BuildDecoderOutputTypes(offered, input);
    if (FAILED(hr))
        return hr;
    list.Clear();
    const auto sameKind = [&current](const AM_MEDIA_TYPE& type) {
        return IsEqualGUID(type.subtype, current.subtype) && IsEqualGUID(type.formattype, current.formattype);
    };
    // Two passes put the matching offers first without reordering either group: of A, B, C with C
    // matching `current`, the first pass appends C, the second A and B.
    for (bool first : {true, false}) {
        for (size_t i = 0; i < offered.Count(); ++i) {
            if (sameKind(offered.At(i)) != first)
                continue;
            hr = list.Append(offered.At(i));
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

}  // namespace vantor
