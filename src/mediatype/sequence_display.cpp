#include "mediatype/sequence_display.h"

#include <algorithm>
#include <numeric>

#include "mediatype/em_media_type.h"
#include "mpeg/start_codes.h"

namespace vantor {

namespace {

constexpr uint64_t kLargestTerm = INT32_MAX;

// x : y in lowest terms, scaled down (rounded, never to 0) when a term passes
// kLargestTerm. The terms are at most 221 x 16383 x 2^31, well inside 64 bits.
PictureAspect Reduced(uint64_t x, uint64_t y) {
    const uint64_t divisor = std::gcd(x, y);
    x /= divisor;
    y /= divisor;
    const uint64_t larger = std::max(x, y);
    if (larger > kLargestTerm) {
        const uint64_t scale = (larger + kLargestTerm - 1) / kLargestTerm;
        x = std::max<uint64_t>((x + scale / 2) / scale, 1);
        y = std::max<uint64_t>((y + scale / 2) / scale, 1);
        const uint64_t common = std::gcd(x, y);
        x /= common;
        y /= common;
    }
    return {static_cast<DWORD>(x), static_cast<DWORD>(y)};
}

// aspect_ratio_information 2 to 4 is the display aspect ratio of the display
// rectangle, which a sequence_display_extension may set apart from the picture
// (13818-2 6.3.6): the picture's own aspect is the display aspect scaled by
// the two rectangles' sizes.
PictureAspect Mpeg2Aspect(const mpeg::SequenceHeader& header, uint64_t width, uint64_t height) {
    const mpeg::Ratio display = mpeg::Mpeg2DisplayAspectRatio(header.aspect_ratio_information);
    if (display.denominator == 0)
        return Reduced(width, height);
    const auto& extension = header.sequence_display_extension;
    if (!extension || extension->display_horizontal_size == 0 || extension->display_vertical_size == 0)
        return Reduced(display.numerator, display.denominator);
    return Reduced(display.numerator * uint64_t{extension->display_vertical_size} * width,
                   display.denominator * uint64_t{extension->display_horizontal_size} * height);
}

// pel_aspect_ratio is the pel's height over its width.
PictureAspect Mpeg1Aspect(const mpeg::SequenceHeader& header, uint64_t width, uint64_t height) {
    const mpeg::Ratio pel = mpeg::Mpeg1PelAspectRatio(header.aspect_ratio_information);
    if (pel.denominator == 0)
        return Reduced(width, height);
    return Reduced(width * pel.denominator, height * pel.numerator);
}

}  // namespace

std::optional<mpeg::SequenceHeader> SequenceHeaderOfType(const AM_MEDIA_TYPE& type) {
    const BYTE* bytes = CEMMediaType::ExtraDataOf(type);
    const size_t size = CEMMediaType::ExtraDataSizeOf(type);
    if (!bytes || size == 0)
        return std::nullopt;
    const size_t start = mpeg::FindStartCodeOf(bytes, size, mpeg::kSequenceHeaderCode);
    if (start == mpeg::kNoStartCode)
        return std::nullopt;
    mpeg::SequenceHeader header;
    if (mpeg::ParseSequenceHeader(bytes + start, size - start, &header).status != mpeg::SequenceHeaderStatus::kOk)
        return std::nullopt;
    return header;
}

PictureAspect PictureAspectOf(const mpeg::SequenceHeader* header, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0)
        return {};
    if (!header)
        return Reduced(width, height);
    return header->IsMpeg2() ? Mpeg2Aspect(*header, width, height) : Mpeg1Aspect(*header, width, height);
}

DWORD InterlaceFlagsOf(const mpeg::SequenceHeader* header, DWORD inputFlags) {
    if (!header || header->IsProgressive())
        return 0;
    const bool inputSaysBottomFirst =
        (inputFlags & AMINTERLACE_IsInterlaced) != 0 && (inputFlags & AMINTERLACE_Field1First) == 0;
    DWORD flags = AMINTERLACE_IsInterlaced | AMINTERLACE_DisplayModeBobOrWeave;
    if (!inputSaysBottomFirst)
        flags |= AMINTERLACE_Field1First;
    return flags;
}

}  // namespace vantor
