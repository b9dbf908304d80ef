// How the encoder's property page reads its number fields and converts its
// kbit/s to and from what the bit-rate setter and getter take.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "encoder_page_values.h"

namespace {

struct TextCase {
    const wchar_t* text;
    std::optional<uint32_t> kbit;
    std::optional<int32_t> pictures;
};

// The edit controls take digits only from the keyboard, but a paste or a
// WM_SETTEXT puts anything there.
const TextCase kTextCases[] = {
    {L"0", 0u, std::nullopt},
    {L"1", 1u, 1},
    {L" 15 ", 15u, 15},
    {L"\t5000", 5000u, 5000},
    {L"4294967", 4294967u, 4294967},
    {L"4294968", std::nullopt, 4294968},
    {L"2147483647", std::nullopt, 2147483647},
    {L"2147483648", std::nullopt, std::nullopt},
    {L"99999999999999999999999", std::nullopt, std::nullopt},
    {L"", std::nullopt, std::nullopt},
    {L"   ", std::nullopt, std::nullopt},
    {L"-1", std::nullopt, std::nullopt},
    {L"+5", std::nullopt, std::nullopt},
    {L"12a", std::nullopt, std::nullopt},
    {L"1 2", std::nullopt, std::nullopt},
    {L"1.5", std::nullopt, std::nullopt},
    {L"0x10", std::nullopt, std::nullopt},
};

TEST(EncoderPageValues, NumberFieldsTakeDigitsInRangeOnly) {
    for (const TextCase& c : kTextCases) {
        const std::wstring text = c.text;
        EXPECT_EQ(ParseBitRateKbit(text), c.kbit) << testing::PrintToString(text);
        EXPECT_EQ(ParsePictureCount(text), c.pictures) << testing::PrintToString(text);
    }
}

// Whatever the page writes must come back as kbit * 1000 bit/s: the setter
// reads arguments below 256 000 as kbit/s, so the argument changes form there.
TEST(EncoderPageValues, BitRateArgumentMeansTheRateShown) {
    const uint32_t kSetterKilobitLimit = 256000;
    for (const uint32_t kbit : {0u, 1u, 240u, 255u, 256u, 257u, 1152u, 5000u, 4294967u}) {
        const uint32_t argument = BitRateArgument(kbit);
        const uint64_t stored = argument < kSetterKilobitLimit ? uint64_t{argument} * 1000 : argument;
        EXPECT_EQ(stored, uint64_t{kbit} * 1000) << kbit;
        EXPECT_EQ(KbitFromBitRate(static_cast<int32_t>(stored)), kbit) << kbit;
    }
}

TEST(EncoderPageValues, BitRatesShowRoundedToKbit) {
    EXPECT_EQ(KbitFromBitRate(1234499), 1234u);
    EXPECT_EQ(KbitFromBitRate(1234500), 1235u);
    EXPECT_EQ(KbitFromBitRate(499), 0u);
    // The getter's long carries rates above 2^31 bit/s as negative numbers.
    EXPECT_EQ(KbitFromBitRate(static_cast<int32_t>(4294967000u)), 4294967u);
    EXPECT_EQ(KbitFromBitRate(-1), 4294967u);
}

}  // namespace
