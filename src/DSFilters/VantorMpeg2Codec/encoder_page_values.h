// What the encoder's property page shows, in the page's own units, and how its
// edit fields are read. It knows no window, so the reading is tested natively.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The page's copy of the settings. The bit rate is whole kbit/s: the page says
// so, and the setter reads small numbers as kbit/s anyway, so bit/s below
// 256 000 could not be typed.
struct EncoderPageValues {
    int32_t streamType = 0;  // 1 MPEG-1, 2 MPEG-2
    uint32_t bitRateKbit = 0;
    int32_t gopLength = 0;
    int32_t referenceDistance = 0;
    int32_t rateControlMode = 0;  // 0 when the filter's mode is not one of 1 to 3
    std::wstring label;
};

// The largest rate whose bit/s still fit the setter's 32-bit argument.
constexpr uint32_t kMaxBitRateKbit = 4294967;

// Decimal digits with blanks around them allowed; nothing for anything else or
// for a value out of range (0 to kMaxBitRateKbit; 1 to INT32_MAX pictures).
std::optional<uint32_t> ParseBitRateKbit(const std::wstring& text);
std::optional<int32_t> ParsePictureCount(const std::wstring& text);

// A rate in bit/s as the getter answers it (its 32 bits taken unsigned),
// rounded to the nearest kbit/s.
uint32_t KbitFromBitRate(int32_t bitsPerSecond);
// The setter's argument for `kbit` (it takes values below 256 000 as kbit/s).
uint32_t BitRateArgument(uint32_t kbit);
