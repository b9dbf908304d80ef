/*
 * Reads the page's edit fields as bounded numbers and converts bit rates between bit/s and kbit/s.
 * Both parsers share ParseBounded and give it their own upper limit, so their narrowing casts
 * cannot lose digits.
 */
#include "encoder_page_values.h"

#include <cwctype>
#include <limits>

namespace {

// Below this the setter multiplies by 1000.
constexpr uint32_t kSetterKilobitLimit = 256000;

// The digits of `text` between optional blanks, as a number no larger than
// `limit`; nothing when there are no digits, anything else, or too many.
std::optional<uint64_t> ParseBounded(const std::wstring& text, uint64_t limit) {
    size_t at = 0;
    while (at < text.size() && std::iswspace(text[at]))
        ++at;
    const size_t digitsStart = at;
    uint64_t value = 0;
    for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at) {
        // Testing the limit after each digit keeps `value` small enough that the next
        // multiplication by ten cannot overflow 64 bits.
        value = value * 10 + static_cast<uint64_t>(text[at] - L'0');
        if (value > limit)
            return std::nullopt;
    }
    if (at == digitsStart)
        return std::nullopt;
    while (at < text.size() && std::iswspace(text[at]))
        ++at;
    if (at != text.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<uint32_t> ParseBitRateKbit(const std::wstring& text) {
    const std::optional<uint64_t> value = ParseBounded(text, kMaxBitRateKbit);
    if (!value)
        return std::nullopt;
    return static_cast<uint32_t>(*value);
}

std::optional<int32_t> ParsePictureCount(const std::wstring& text) {
    const std::optional<uint64_t> value = ParseBounded(text, std::numeric_limits<int32_t>::max());
    if (!value || *value == 0)
        return std::nullopt;
    return static_cast<int32_t>(*value);
}

uint32_t KbitFromBitRate(int32_t bitsPerSecond) {
    // Going through uint32_t avoids sign extension, and 64 bits leave room for the added 500:
    // 1152499 gives 1152 and 1152500 gives 1153.
    const uint64_t bits = static_cast<uint32_t>(bitsPerSecond);
    return static_cast<uint32_t>((bits + 500) / 1000);
}

uint32_t BitRateArgument(uint32_t kbit) {
    // 255 gives 255000, below the limit, so 255 is returned for the setter to scale; 256 gives
    // 256000, returned as bit/s.
    const uint64_t bits = static_cast<uint64_t>(kbit) * 1000;
    return bits < kSetterKilobitLimit ? kbit : static_cast<uint32_t>(bits);
}
