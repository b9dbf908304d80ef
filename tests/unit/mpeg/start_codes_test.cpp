// FindStartCode at the edges of its buffer, and against a plain scan on many
// small buffers made of the bytes that make and break prefixes.
#include "mpeg/start_codes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace vantor::mpeg;
using Bytes = std::vector<uint8_t>;

// The reference for the random test: it tries each offset in turn and wants four whole bytes
// there. A negative code accepts any code byte. Adding 4 to the offset, rather than taking 4 from
// the size, keeps buffers shorter than four bytes from wrapping around.
size_t PlainFind(const Bytes& b, size_t from, int code) {
    for (size_t at = from; at + 4 <= b.size(); ++at)
        if (b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1 && (code < 0 || b[at + 3] == code))
            return at;
    return kNoStartCode;
}

TEST(FindStartCode, NeedsTheWholeCodeInsideTheBuffer) {
    struct Case {
        const char* name;
        Bytes bytes;
        size_t from;
        int code;  // -1: any
        size_t found;
    } cases[] = {
        {"empty", {}, 0, -1, kNoStartCode},
        {"prefix without its code byte", {0, 0, 1}, 0, -1, kNoStartCode},
        {"code in the last four bytes", {0xFF, 0, 0, 1, 0xB3}, 0, -1, 1},
        {"zeros before the prefix are stuffing", {0, 0, 0, 0, 1, 0xB3}, 0, -1, 2},
        {"from inside the prefix", {0, 0, 1, 0xB3}, 1, -1, kNoStartCode},
        {"from at the code", {0, 0, 1, 0xB3, 0, 0, 1, 0xB8}, 0, -1, 0},
        {"from past the end", {0, 0, 1, 0xB3}, 9, -1, kNoStartCode},
        {"from at the largest offset", {0, 0, 1, 0xB3}, kNoStartCode, -1, kNoStartCode},
        {"other codes passed over", {0, 0, 1, 0xB5, 0, 0, 1, 0xB3}, 0, 0xB3, 4},
        {"a code byte 00 begins the next prefix", {0, 0, 1, 0x00, 0, 1, 0xB3}, 0, 0xB3, 3},
        {"code absent", {0, 0, 1, 0xB5, 0, 0, 1, 0xB8}, 0, 0xB3, kNoStartCode},
    };
    // In the case where 00 begins the next prefix, the code byte at offset 3 is also the first
    // zero of the second start code. A search that resumed after all four bytes of the rejected
    // code would miss the match at 3.
    for (const Case& c : cases) {
        const size_t found = c.code < 0 ? FindStartCode(c.bytes.data(), c.bytes.size(), c.from)
                                        : FindStartCodeOf(c.bytes.data(), c.bytes.size(), c.code, c.from);
        EXPECT_EQ(found, c.found) << c.name;
    }
    EXPECT_EQ(FindStartCode(nullptr, 0), kNoStartCode);
}

TEST(FindStartCode, FindsWhatAPlainScanFinds) {
    // The seed is fixed and the generator's output is set by the C++ standard, so each run tests
    // the same buffers.
    std::mt19937 random(12345);
    // Zero is listed twice to make prefixes, and runs of zeros before them, more frequent.
    const uint8_t alphabet[] = {0x00, 0x00, 0x01, 0x02, 0xB3};
    for (int round = 0; round < 2000; ++round) {
        Bytes bytes(random() % 24);
        for (uint8_t& b : bytes)
            b = alphabet[random() % sizeof alphabet];
        // Includes the offset just past the last byte, and for an empty buffer that is the only
        // one.
        for (size_t from = 0; from <= bytes.size(); ++from) {
            ASSERT_EQ(FindStartCode(bytes.data(), bytes.size(), from), PlainFind(bytes, from, -1));
            ASSERT_EQ(FindStartCodeOf(bytes.data(), bytes.size(), 0xB3, from), PlainFind(bytes, from, 0xB3));
        }
    }
}

TEST(StartCodes, HasStartCodeAtStaysInsideTheBuffer) {
    const Bytes bytes = {0xAA, 0, 0, 1, 0xB8};
    EXPECT_TRUE(HasStartCodeAt(bytes.data(), bytes.size(), 1, kGroupStartCode));
    EXPECT_FALSE(HasStartCodeAt(bytes.data(), bytes.size(), 1, kSequenceHeaderCode));
    // One byte less cuts off the code byte, so the prefix alone does not count.
    EXPECT_FALSE(HasStartCodeAt(bytes.data(), bytes.size() - 1, 1, kGroupStartCode));
    EXPECT_FALSE(HasStartCodeAt(bytes.data(), bytes.size(), 5, kGroupStartCode));
    EXPECT_FALSE(HasStartCodeAt(nullptr, 0, 0, kPictureStartCode));
    // The prefix and the code as one big-endian 32-bit word.
    EXPECT_EQ(StartCodeWord(kSequenceHeaderCode), 0x000001B3u);
}

}  // namespace
