// The three rate control modes, checked from the stream alone: a constant
// rate follows the VBV model its header states (simulated from the picture
// sizes and vbv_delay), fixed quantisers are the ones coded in every slice,
// and VBV-bound quantisers go coarser only where the buffer needs it.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "encoder_harness.h"

namespace {

using namespace UMC;
using test::CodedPicture;
using test::Encode;
using test::Frames;
using test::Mpeg1Record;
using test::Mpeg2Record;
using test::ParsedPicture;
using test::ParsePicture;
using test::RunOptions;

constexpr double kClock = 90000.0;

double StreamBits(const std::vector<CodedPicture>& coded) {
    double bits = 0;
    for (const CodedPicture& p : coded)
        bits += 8.0 * static_cast<double>(p.bytes.size());
    return bits;
}

// The decoder's buffer of a constant-rate stream: it fills at the header's
// rate from the arrival of the first picture start code for that picture's
// vbv_delay, and each picture leaves whole at its decoding time, one frame
// period apart. Every picture must be in the buffer when it leaves, the
// buffer must never hold more than its size, and each vbv_delay must say when
// its picture leaves.
::testing::AssertionResult FollowsConstantRateVbv(const std::vector<CodedPicture>& coded, double rate, double size,
                                                  double frameRate) {
    double fullness = 0;
    for (size_t k = 0; k < coded.size(); ++k) {
        const ParsedPicture p = ParsePicture(coded[k].bytes);
        const double bits = 8.0 * static_cast<double>(coded[k].bytes.size());
        const double before = 8.0 * static_cast<double>(p.pictureOffset + 4);
        if (p.picture.vbvDelay == 0xFFFF)
            return ::testing::AssertionFailure() << "picture " << k << " states no vbv_delay";
        const double stated = rate * p.picture.vbvDelay / kClock + before;
        if (k == 0)
            fullness = stated;
        else if (std::fabs(stated - fullness) > rate / kClock + 1)
            return ::testing::AssertionFailure()
                   << "picture " << k << ": vbv_delay says " << stated << " bits in the buffer, there are " << fullness;
        if (bits > fullness)
            return ::testing::AssertionFailure() << "underflow at picture " << k << ": " << bits << " > " << fullness;
        fullness += rate / frameRate - bits;
        if (fullness > size + 1e-6)
            return ::testing::AssertionFailure() << "overflow after picture " << k << ": " << fullness << " > " << size;
    }
    return ::testing::AssertionSuccess();
}

// A variable-rate buffer fills at the header's rate until it is full (as it
// is when decoding starts); each picture must be in it when it leaves.
::testing::AssertionResult FollowsVariableRateVbv(const std::vector<CodedPicture>& coded, double rate, double size,
                                                  double frameRate) {
    double fullness = size;
    for (size_t k = 0; k < coded.size(); ++k) {
        const double bits = 8.0 * static_cast<double>(coded[k].bytes.size());
        if (bits > fullness)
            return ::testing::AssertionFailure() << "underflow at picture " << k << ": " << bits << " > " << fullness;
        fullness = std::min(fullness - bits + rate / frameRate, size);
    }
    return ::testing::AssertionSuccess();
}

// Ten seconds of 720 x 576 at 5 Mbit/s: within 3 % of the rate, inside the VBV model.
TEST(Mpeg2EngineRate, ConstantRateHoldsTheTargetAndTheVbvModel) {
    const MPEG2EncoderParams record = Mpeg2Record(720, 576);
    const std::vector<CodedPicture> coded = Encode(record, Frames(250));
    ASSERT_EQ(coded.size(), 250u);
    const double rate = StreamBits(coded) / 10.0;
    EXPECT_NEAR(rate, 5e6, 0.03 * 5e6);
    EXPECT_TRUE(FollowsConstantRateVbv(coded, 5e6, 112 * 16384.0, 25.0));
}

// Pictures far smaller than a frame period's share of the rate are stuffed:
// by the engine where libavcodec's own stuffing would fail (the tiny
// pictures), by libavcodec where it can (352 x 288), and the stream stays at
// the rate exactly, give or take one buffer.
TEST(Mpeg2EngineRate, ConstantRateStuffsSmallPictures) {
    const struct {
        int mpeg1;
        int width, height;
        uint32_t bitRate;
        int vbv;
    } cases[] = {
        {0, 32, 32, 5000000, 112}, {0, 16, 16, 15000000, 60}, {1, 32, 32, 1152000, 20}, {0, 352, 288, 3000000, 112}};
    for (const auto& c : cases) {
        MPEG2EncoderParams record = c.mpeg1 ? Mpeg1Record(c.width, c.height) : Mpeg2Record(c.width, c.height);
        record.bitRate = c.bitRate;
        record.vbvBufferSize = c.vbv;
        const std::vector<CodedPicture> coded = Encode(record, Frames(60));
        ASSERT_EQ(coded.size(), 60u) << c.width << "x" << c.height;
        const double size = c.vbv * 16384.0;
        EXPECT_TRUE(FollowsConstantRateVbv(coded, c.bitRate, size, 25.0)) << c.width << "x" << c.height;
        EXPECT_NEAR(StreamBits(coded), c.bitRate * 60 / 25.0, size) << c.width << "x" << c.height;
        EXPECT_TRUE(test::Decode(coded, c.mpeg1 == 1).clean);
    }
}

// User data in every sequence header is part of the stream's rate: with a
// sequence header on every picture it is a twentieth of the rate here, and
// the stream still keeps to the rate and buffer its header states (left out
// of libavcodec's own accounting, it would drain the buffer within seconds).
TEST(Mpeg2EngineRate, UserDataCountsAgainstTheRateAndBuffer) {
    static char text[201];
    for (int i = 0; i < 200; ++i)
        text[i] = static_cast<char>('A' + i % 26);
    for (RateControlMode mode : {RateControlMode::ConstantBitRate, RateControlMode::FixedWithinVbv}) {
        MPEG2EncoderParams record = Mpeg2Record(176, 144);
        record.bitRate = 800000;
        record.vbvBufferSize = 6;
        record.gopLength = 1;
        record.rateControlMode = mode;
        record.vbrQuantiser[0] = 2;
        record.userData = text;
        record.userDataLength = 200;
        const std::vector<CodedPicture> coded = Encode(record, Frames(200));
        ASSERT_EQ(coded.size(), 200u);
        if (mode == RateControlMode::ConstantBitRate) {
            EXPECT_TRUE(FollowsConstantRateVbv(coded, 800000, 6 * 16384.0, 25.0));
            EXPECT_NEAR(StreamBits(coded), 800000 * 8.0, 6 * 16384.0);
        } else {
            EXPECT_TRUE(FollowsVariableRateVbv(coded, 800000, 6 * 16384.0, 25.0));
        }
    }
}

std::string Quantisers(const ParsedPicture& p) {
    std::ostringstream out;
    for (int q : p.sliceQuantisers)
        out << q << " ";
    return out.str();
}

// Every slice of every picture carries the quantiser of its picture type
// (4, 5, 6 for a 0), linear or non-linear, MPEG-2 or MPEG-1.
TEST(Mpeg2EngineRate, FixedQuantisersAreCodedAsGiven) {
    const struct {
        const char* name;
        int mpeg1;
        int q[3];
        int qScaleType;
        int expect[3];
    } cases[] = {
        {"Defaults", 0, {0, 0, 0}, 0, {4, 5, 6}},     {"Given", 0, {2, 7, 12}, 0, {2, 7, 12}},
        {"Extremes", 0, {1, 31, 16}, 0, {1, 31, 16}}, {"NonLinear", 0, {3, 9, 28}, 1, {3, 9, 28}},
        {"Mpeg1", 1, {8, 0, 3}, 0, {8, 5, 3}},
    };
    for (const auto& c : cases) {
        MPEG2EncoderParams record = c.mpeg1 ? Mpeg1Record(176, 144) : Mpeg2Record(176, 144);
        record.rateControlMode = RateControlMode::FixedQuantisers;
        record.gopLength = 6;
        for (int i = 0; i < 3; ++i) {
            record.vbrQuantiser[i] = c.q[i];
            record.qScaleType[i] = c.qScaleType;
        }
        const std::vector<CodedPicture> coded = Encode(record, Frames(20));
        ASSERT_EQ(coded.size(), 20u) << c.name;
        int seen[3] = {};
        for (const CodedPicture& picture : coded) {
            const ParsedPicture p = ParsePicture(picture.bytes);
            ASSERT_GE(p.picture.codingType, 1);
            ASSERT_LE(p.picture.codingType, 3);
            const int expected = c.expect[p.picture.codingType - 1];
            for (int q : p.sliceQuantisers) {
                ASSERT_EQ(q, expected) << c.name << " type " << p.picture.codingType << ": " << Quantisers(p);
            }
            if (!c.mpeg1) {
                EXPECT_EQ(p.picture.qScaleType, c.qScaleType != 0) << c.name;
            }
            ++seen[p.picture.codingType - 1];
        }
        EXPECT_GT(seen[0] * seen[1] * seen[2], 0) << c.name;
        EXPECT_TRUE(test::Decode(coded, c.mpeg1 == 1).clean) << c.name;
    }
}

// Mode 3: with room in the buffer the quantisers are the ones given; with a
// buffer too small for them some pictures go coarser, none finer, and the
// stream keeps to the variable-rate VBV model at the record's rate.
TEST(Mpeg2EngineRate, VbvBoundQuantisersGoCoarserOnlyWhenNeeded) {
    const struct {
        const char* name;
        uint32_t bitRate;
        int vbv;
        bool coarser;
    } cases[] = {{"Room", 15000000, 112, false}, {"Tight", 300000, 4, true}};
    for (const auto& c : cases) {
        MPEG2EncoderParams record = Mpeg2Record(176, 144);
        record.rateControlMode = RateControlMode::FixedWithinVbv;
        record.bitRate = c.bitRate;
        record.vbvBufferSize = c.vbv;
        record.vbrQuantiser[0] = 2;
        record.vbrQuantiser[1] = 3;
        record.vbrQuantiser[2] = 4;
        const std::vector<CodedPicture> coded = Encode(record, Frames(30));
        ASSERT_EQ(coded.size(), 30u) << c.name;
        bool wentCoarser = false;
        for (const CodedPicture& picture : coded) {
            const ParsedPicture p = ParsePicture(picture.bytes);
            const int given = record.vbrQuantiser[p.picture.codingType - 1];
            for (int q : p.sliceQuantisers) {
                EXPECT_GE(q, given) << c.name;
                wentCoarser = wentCoarser || q > given;
            }
        }
        EXPECT_EQ(wentCoarser, c.coarser) << c.name;
        EXPECT_TRUE(FollowsVariableRateVbv(coded, c.bitRate, c.vbv * 16384.0, 25.0)) << c.name;
        EXPECT_TRUE(test::Decode(coded, false).clean) << c.name;
    }
}

}  // namespace
