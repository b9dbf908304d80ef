// Rate control: its constants and first targets, the scale rules, vbv_delay,
// the picture accounting and values past 32 bits.
#include <gtest/gtest.h>

#include <cmath>

#include "bit_reader.h"
#include "refenc_harness.h"

namespace refenc_test {
namespace {

using State = CMPEG12RefEncoderRateControl::State;

TEST(RefEncoderRateControl, ConstantsAtOneAndAHalfTimesCdRate) {
    CMPEG12RefEncoder encoder;
    const UMC::MPEG2EncoderParams params = Mpeg1Params(352, 288, 1152000, 30.0);
    ASSERT_EQ(encoder.Configure(&params), CODEC_OK);
    const State& s = encoder.RateControl().GetState();
    EXPECT_EQ(s.r, 76800);
    EXPECT_EQ(s.Xi, 1602783);
    EXPECT_EQ(s.Xp, 601043);
    EXPECT_EQ(s.Xb, 420730);
    EXPECT_EQ(s.d0i, 24774);
    EXPECT_EQ(s.d0p, 24774);
    EXPECT_EQ(s.d0b, 34684);
    EXPECT_EQ(s.avgAct, 400.0);
    EXPECT_EQ(CMPEG12RefEncoderRateControl::Near(1152000.0 / (8 * 30.0)), 4800);  // the smallest target
}

TEST(RefEncoderRateControl, FirstPictureTargetAndScale) {
    const UMC::MPEG2EncoderParams params = Mpeg1Params(352, 288, 1152000, 30.0);
    CMPEG12RefEncoder encoder;
    DriveOptions o;
    o.frames = 1;
    o.endSequence = false;
    const Encoded e = Drive(encoder, params, o, [](int i) { return MakeFrame(352, 288, i); });
    ASSERT_EQ(e.status, CODEC_OK);
    const State& s = encoder.RateControl().GetState();
    // R = near(10 * bitRate / frameRate) for the first group (np 3, nb 6);
    // divisor 1 + 1803129 / 1602783 + 2524380 / (1.4 * 1602783) = 3.25.
    EXPECT_EQ(s.T, 118154);
    // After the picture, R has lost its bit count S, which A now holds.
    EXPECT_EQ(s.R + s.A, 384000);
    // S counts from the picture on: the output's bits less the sequence header
    // (96 bits) and the group header (59 bits; the picture start code aligns
    // after it), and less the final padding.
    const int64_t outputBits = 8 * static_cast<int64_t>(e.pictures[0].bytes.size());
    EXPECT_LE(s.A, outputBits - 155);
    EXPECT_GT(s.A, outputBits - 163);
    // The first slice starts at scale 2 * near(24774 * 31 / 76800) = 20.
    const auto codes = StartCodes(e.pictures[0].bytes);
    ASSERT_GE(codes.size(), 4u);
    ASSERT_EQ(codes[3].second, 0x01);
    BitReader slice(e.pictures[0].bytes, codes[3].first + 4);
    EXPECT_EQ(slice.Read(5), 10u);
}

TEST(RefEncoderRateControl, ScalesHoldNearThePreviousOneFromEightOn) {
    CMPEG12RefEncoder encoder;
    const UMC::MPEG2EncoderParams params = Mpeg1Params(16, 16);
    ASSERT_EQ(encoder.Configure(&params), CODEC_OK);
    CMPEG12RefEncoderRateControl& rate = encoder.RateControl();
    struct Case {
        int computed, previous, chosen;
    };
    const Case cases[] = {
        {10, 14, 14},             // within 4, from 8 on: hold
        {10, 15, 10},             // 5 apart: move
        {6, 10, 6},               // below 8: no hold
        {8, 12, 12},              // 8 holds
        {80, 60, 60},             // above 62: 62, then within 4 of 60: hold
        {80, 50, 62}, {0, 4, 2},  // below 2: 2, no hold
    };
    for (const Case& c : cases) {
        State& s = rate.MutableState();
        // One macroblock of activity 0 against an average of 400 halves
        // dj * 31 / r; with r = 31, T = 0 and nothing written, q = 2 * near(d / 2).
        s.r = 31;
        s.T = 0;
        s.A = 0;
        s.pictureStart = 0;
        s.avgAct = 400.0;
        s.d = c.computed;
        s.prevScale = c.previous;
        EXPECT_EQ(rate.RateMacroblockScale(0), c.chosen) << c.computed << " after " << c.previous;
        EXPECT_EQ(rate.GetState().prevScale, c.chosen);
        EXPECT_EQ(rate.GetState().A, c.chosen);
    }
}

TEST(RefEncoderRateControl, TargetNeverFallsBelowAnEighthOfTheFrameBudget) {
    const UMC::MPEG2EncoderParams params = Mpeg1Params(64, 64, 1152000, 30.0, 12, 1);
    CMPEG12RefEncoder encoder;
    DriveOptions o;
    o.frames = 2;
    bool once = false;
    const Encoded e = Drive(encoder, params, o, [&](int i) {
        if (i == 1 && !once) {
            // The group's budget is gone before the P picture is planned.
            encoder.RateControl().MutableState().R = -10000000;
            once = true;
        }
        return MakeFrame(64, 64, i);
    });
    ASSERT_EQ(e.status, CODEC_OK);
    EXPECT_EQ(encoder.RateControl().GetState().T, 4800);
}

TEST(RefEncoderRateControl, VbvDelayFillsSevenEighthsThenRisesOneFramePerPicture) {
    const UMC::MPEG2EncoderParams params = Mpeg1Params(352, 288, 1152000, 30.0);
    CMPEG12RefEncoder encoder;
    DriveOptions o;
    o.frames = 20;
    o.keepReconstruction = false;
    std::vector<int> delays;
    const Encoded e = Drive(encoder, params, o, [&](int i) { return MakeFrame(352, 288, i); });
    ASSERT_EQ(e.status, CODEC_OK);
    for (const CodedPicture& p : e.pictures) {
        const auto codes = StartCodes(p.bytes);
        for (const auto& [offset, code] : codes) {
            if (code != 0x00)
                continue;
            BitReader r(p.bytes, offset + 4);
            r.Read(13);
            delays.push_back(static_cast<int>(r.Read(16)));
        }
    }
    ASSERT_EQ(delays.size(), 20u);
    // 20 * 114688 / 8 bits at 1152000 bit/s is 22400 ticks, less the bits
    // before the field: the headers (12 + 8 + 4 bytes) of the first output.
    EXPECT_EQ(delays[0], 22400 - static_cast<int>(192 * 90000.0 / 1152000));
    // Later pictures: one frame (3000 ticks) more each, less the bits of
    // their own headers (32 for P and B, 96 for I).
    for (int i = 1; i < 15; ++i) {
        const int headerBits = e.pictures[i].type == 1 ? 96 : 32;
        EXPECT_EQ(delays[i], static_cast<int>(22400 + 3000.0 * i - headerBits * 90000.0 / 1152000)) << i;
    }
    for (int i = 15; i < 20; ++i)
        EXPECT_EQ(delays[i], 65535) << i;
}

TEST(RefEncoderRateControl, BudgetsAndProductsPastThirtyTwoBits) {
    // N = 30000 with M = 1 at 10 Mbit/s: the group's budget is 1.2e10 bits and
    // Np * Xp is 29999 * 5217391, both beyond 32 bits.
    const UMC::MPEG2EncoderParams params = Mpeg1Params(64, 64, 10000000, 25.0, 30000, 1);
    CMPEG12RefEncoder encoder;
    DriveOptions o;
    o.frames = 1;
    o.endSequence = false;
    const Encoded e = Drive(encoder, params, o, [](int i) { return MakeFrame(64, 64, i); });
    ASSERT_EQ(e.status, CODEC_OK);
    const State& s = encoder.RateControl().GetState();
    EXPECT_EQ(s.R + s.A, 12000000000);
    const double Xi = std::floor(160.0 * 10000000 / 115 + 0.5), Xp = std::floor(60.0 * 10000000 / 115 + 0.5);
    EXPECT_EQ(s.T, static_cast<int64_t>(std::floor(12000000000.0 / (1.0 + 29999.0 * Xp / Xi) + 0.5)));
    EXPECT_GT(s.T, 1000000);
}

TEST(RefEncoderRateControl, NearSaturatesInsteadOfOverflowing) {
    EXPECT_EQ(CMPEG12RefEncoderRateControl::Near(2.5), 3);
    EXPECT_EQ(CMPEG12RefEncoderRateControl::Near(-2.5), -2);
    EXPECT_EQ(CMPEG12RefEncoderRateControl::Near(1e30), int64_t{1} << 62);
    EXPECT_EQ(CMPEG12RefEncoderRateControl::Near(-1e30), -(int64_t{1} << 62));
    EXPECT_EQ(CMPEG12RefEncoderRateControl::Near(std::nan("")), 0);
}

}  // namespace
}  // namespace refenc_test
