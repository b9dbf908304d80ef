/*
 * Checks a bounded bit reader from both sides: fields that straddle bytes, up to 32 bits wide,
 * come out most significant bit first, and a request for more bits than remain yields zero and
 * sets an error that later reads do not clear.
 */
#include "mpeg/bit_reader.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using vantor::mpeg::BitReader;

TEST(BitReader, ReadsAcrossBytesMostSignificantFirst) {
    const uint8_t bytes[] = {0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56};
    BitReader r(bytes, sizeof bytes);
    EXPECT_EQ(r.Read(4), 0xAu);
    EXPECT_EQ(r.Read(12), 0xBCDu);
    EXPECT_TRUE(r.ReadFlag());  // 0xE = 1110
    r.Skip(3);
    EXPECT_EQ(r.Read(0), 0u);
    EXPECT_EQ(r.Read(28), 0xF123456u);
    EXPECT_FALSE(r.Error());
    EXPECT_EQ(r.BitPosition(), 48u);

    // Skipping the single leading 0 leaves 32 ones spread over five bytes, the widest read here,
    // with no byte boundary at either end.
    const uint8_t ones[] = {0x7F, 0xFF, 0xFF, 0xFF, 0x80};
    BitReader wide(ones, sizeof ones);
    wide.Skip(1);
    EXPECT_EQ(wide.Read(32), 0xFFFFFFFFu);
    EXPECT_FALSE(wide.Error());
}

TEST(BitReader, AReadPastTheEndAnswersZeroAndTheFlagStays) {
    const uint8_t bytes[] = {0xFF, 0xFF};
    BitReader r(bytes, sizeof bytes);
    EXPECT_EQ(r.Read(12), 0xFFFu);
    EXPECT_EQ(r.Read(5), 0u);  // 4 bits are left, not 5
    EXPECT_TRUE(r.Error());
    EXPECT_EQ(r.Read(1), 0u);
    EXPECT_TRUE(r.Error());

    BitReader skip(bytes, sizeof bytes);
    skip.Skip(16);
    EXPECT_FALSE(skip.Error());
    skip.Skip(1);
    EXPECT_TRUE(skip.Error());

    BitReader empty(nullptr, 0);
    EXPECT_EQ(empty.Read(1), 0u);
    EXPECT_TRUE(empty.Error());
}

}  // namespace
