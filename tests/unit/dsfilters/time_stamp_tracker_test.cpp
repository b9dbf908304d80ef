#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "support/fake_com.h"
#include "support/format_blocks.h"
#include "time_stamp_tracker.h"

namespace {

using test::FakeMediaSample;
using test::OwnedType;

// A 720x576 sequence header of frame_rate_code `rate` (0: none; 3: 25 Hz).
std::vector<BYTE> Header(uint8_t rate) { return {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, rate, 5, 6, 7, 8}; }

OwnedType* TypeWithFrame(REFERENCE_TIME frame, uint8_t headerRate = 0) {
    return new OwnedType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video,
                         test::Mpeg2Block(720, 576, frame, Header(headerRate)));
}

OwnedType* PacketTypeWithoutDuration() {
    return new OwnedType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Packet, FORMAT_MPEGVideo,
                         test::Mpeg1Block(720, 576, 0, Header(3)));
}

// A video packet with `pts` (none when negative) and a few payload bytes.
std::vector<BYTE> VideoPacket(int64_t pts) {
    std::vector<BYTE> p = {0, 0, 1, 0xE0, 0, 0};
    if (pts < 0) {
        p.push_back(0x0F);
    } else {
        p.push_back(static_cast<BYTE>(0x21 | ((pts >> 29) & 0x0E)));
        p.push_back(static_cast<BYTE>(pts >> 22));
        p.push_back(static_cast<BYTE>(((pts >> 14) & 0xFE) | 1));
        p.push_back(static_cast<BYTE>(pts >> 7));
        p.push_back(static_cast<BYTE>(((pts << 1) & 0xFE) | 1));
    }
    for (BYTE b : {0x00, 0x00, 0x01, 0x00, 0x12})
        p.push_back(b);
    const size_t length = p.size() - 6;
    p[4] = static_cast<BYTE>(length >> 8);
    p[5] = static_cast<BYTE>(length);
    return p;
}

void Fill(FakeMediaSample& s, const std::vector<BYTE>& bytes) {
    std::copy(bytes.begin(), bytes.end(), s.buffer.begin());
    s.SetActualDataLength(static_cast<LONG>(bytes.size()));
}

void Stamp(FakeMediaSample& s, REFERENCE_TIME start, REFERENCE_TIME stop) { s.SetTime(&start, &stop); }

std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> Outputs(CDSFTimeStampTracker& t, int n) {
    std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> out;
    for (int i = 0; i < n; ++i) {
        REFERENCE_TIME a = -1, b = -1;
        if (t.NextOutputTimes(&a, &b) != S_OK)
            break;
        out.emplace_back(a, b);
    }
    return out;
}

TEST(TimeStampTracker, FromTheFormatIgnoringInputTimes) {
    std::unique_ptr<OwnedType> type(TypeWithFrame(400000));
    CDSFTimeStampTracker t;
    ASSERT_EQ(t.SetInputType(type->get()), S_OK);
    EXPECT_EQ(t.Mode(), TimeStampsFromFormat);
    FakeMediaSample in;
    Stamp(in, 123456, 999999);
    EXPECT_EQ(t.OnInputSample(&in), S_OK);
    auto out = Outputs(t, 2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], std::make_pair(REFERENCE_TIME{0}, REFERENCE_TIME{400000}));
    EXPECT_EQ(out[1], std::make_pair(REFERENCE_TIME{400000}, REFERENCE_TIME{800000}));
    t.NewSegment();
    EXPECT_EQ(Outputs(t, 1)[0].first, 0) << "a new segment starts the clock again";
}

// 3:2 pulldown: pictures shown for 3 and 2 field periods alternately. An odd
// frame duration leaves half a unit over after each repeated field; it is
// carried, so every start is exactly fields x duration / 2 from the first.
TEST(TimeStampTracker, RepeatedFieldsLengthenPicturesWithoutDrift) {
    constexpr REFERENCE_TIME kFrame = 333667;
    std::unique_ptr<OwnedType> type(TypeWithFrame(kFrame));
    CDSFTimeStampTracker t;
    ASSERT_EQ(t.SetInputType(type->get()), S_OK);
    REFERENCE_TIME fields = 0;
    for (int picture = 0; picture < 8; ++picture) {
        const int shown = picture % 2 == 0 ? 3 : 2;
        REFERENCE_TIME a = -1, b = -1;
        ASSERT_EQ(t.NextOutputTimes(&a, &b, shown), S_OK);
        EXPECT_EQ(a, fields * kFrame / 2) << "picture " << picture;
        fields += shown;
        EXPECT_EQ(b, fields * kFrame / 2) << "picture " << picture;
    }
    REFERENCE_TIME a = 0, b = 0;
    EXPECT_EQ(t.NextOutputTimes(&a, &b, 0), E_INVALIDARG);
}

TEST(TimeStampTracker, ADurationOf100IsUnusable) {
    for (auto [frame, mode] :
         {std::pair{REFERENCE_TIME{100}, TimeStampsFromFirstSample},
          std::pair{REFERENCE_TIME{101}, TimeStampsFromFormat}, std::pair{REFERENCE_TIME{0}, TimeStampsFromFirstSample},
          std::pair{NO_TIME, TimeStampsFromFirstSample}}) {
        std::unique_ptr<OwnedType> type(TypeWithFrame(frame));
        CDSFTimeStampTracker t;
        ASSERT_EQ(t.SetInputType(type->get()), S_OK);
        EXPECT_EQ(t.Mode(), mode) << frame;
    }
    CDSFTimeStampTracker t;
    EXPECT_EQ(t.SetInputType(nullptr), E_POINTER);
}

TEST(TimeStampTracker, FromTheFirstSampleDuration) {
    std::unique_ptr<OwnedType> type(TypeWithFrame(0));
    CDSFTimeStampTracker t;
    ASSERT_EQ(t.SetInputType(type->get()), S_OK);
    FakeMediaSample unstamped;
    EXPECT_EQ(t.OnInputSample(&unstamped), VFW_E_SAMPLE_TIME_NOT_SET);
    FakeMediaSample first;
    Stamp(first, 1000, 334667);
    EXPECT_EQ(t.OnInputSample(&first), S_OK) << "the next sample counts as the first again";
    EXPECT_EQ(t.FrameDuration(), 333667);
    auto out = Outputs(t, 2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], std::make_pair(REFERENCE_TIME{0}, REFERENCE_TIME{333667}));
    EXPECT_EQ(out[1], std::make_pair(REFERENCE_TIME{333667}, REFERENCE_TIME{667334}));
}

TEST(TimeStampTracker, FromInputTimesQueuesNonPrerollSamples) {
    std::unique_ptr<OwnedType> type(TypeWithFrame(0));
    CDSFTimeStampTracker t;
    ASSERT_EQ(t.SetInputType(type->get()), S_OK);
    FakeMediaSample first;
    Stamp(first, 5000, 5000);  // start == stop: no duration to measure
    ASSERT_EQ(t.OnInputSample(&first), S_OK);
    EXPECT_EQ(t.Mode(), TimeStampsFromInput);
    EXPECT_EQ(t.PendingTimes(), 0u);
    FakeMediaSample a, preroll, b;
    Stamp(a, 10000, 20000);
    Stamp(preroll, 20000, 30000);
    preroll.preroll = true;
    Stamp(b, 30000, 40000);
    for (FakeMediaSample* s : {&a, &preroll, &b})
        ASSERT_EQ(t.OnInputSample(s), S_OK);
    EXPECT_EQ(t.PendingTimes(), 2u);
    auto out = Outputs(t, 2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], std::make_pair(REFERENCE_TIME{10000}, REFERENCE_TIME{20000}));
    EXPECT_EQ(out[1], std::make_pair(REFERENCE_TIME{30000}, REFERENCE_TIME{40000}));
}

// One input sample may complete several pictures: a picture without queued
// input times continues the time line instead of failing the stream.
TEST(TimeStampTracker, APictureWithoutQueuedTimesContinuesTheTimeLine) {
    std::unique_ptr<OwnedType> type(TypeWithFrame(0));
    CDSFTimeStampTracker t;
    ASSERT_EQ(t.SetInputType(type->get()), S_OK);
    FakeMediaSample first;
    Stamp(first, 0, 0);
    ASSERT_EQ(t.OnInputSample(&first), S_OK);
    REFERENCE_TIME a, b;
    EXPECT_EQ(t.NextOutputTimes(&a, &b), E_FAIL) << "nothing to continue from yet";
    FakeMediaSample s;
    Stamp(s, 400000, 800000);
    ASSERT_EQ(t.OnInputSample(&s), S_OK);
    auto out = Outputs(t, 3);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1], std::make_pair(REFERENCE_TIME{800000}, REFERENCE_TIME{1200000}));
    EXPECT_EQ(out[2], std::make_pair(REFERENCE_TIME{1200000}, REFERENCE_TIME{1600000}));
}

TEST(TimeStampTracker, AFormatChangeKeepsTheTimeLine) {
    std::unique_ptr<OwnedType> pal(TypeWithFrame(400000));
    std::unique_ptr<OwnedType> ntsc(TypeWithFrame(333667));
    CDSFTimeStampTracker t;
    ASSERT_EQ(t.SetInputType(pal->get()), S_OK);
    Outputs(t, 3);
    ASSERT_EQ(t.ChangeInputType(ntsc->get()), S_OK);
    auto out = Outputs(t, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], std::make_pair(REFERENCE_TIME{1200000}, REFERENCE_TIME{1200000 + 333667}));
}

TEST(TimeStampTracker, RestartAndFlushForgetQueuedTimes) {
    std::unique_ptr<OwnedType> type(TypeWithFrame(0));
    CDSFTimeStampTracker t;
    ASSERT_EQ(t.SetInputType(type->get()), S_OK);
    FakeMediaSample first, s;
    Stamp(first, 7, 7);
    Stamp(s, 100, 500);
    t.OnInputSample(&first);
    t.OnInputSample(&s);
    t.Flush();
    EXPECT_EQ(t.PendingTimes(), 0u);
    t.OnInputSample(&s);
    t.Restart();
    EXPECT_EQ(t.PendingTimes(), 0u);
    EXPECT_EQ(t.Mode(), TimeStampsFromInput) << "the mode survives a restart";
}

// Splitters often leave AvgTimePerFrame at 0: the sequence header's rate
// counts the pictures when the samples carry no times, and a first sample
// with a duration still decides.
TEST(TimeStampTracker, WithoutAFrameDurationTheSequenceHeaderRateCounts) {
    std::unique_ptr<OwnedType> type(TypeWithFrame(0, 3));
    CDSFTimeStampTracker t;
    ASSERT_EQ(t.SetInputType(type->get()), S_OK);
    FakeMediaSample unstamped;
    EXPECT_EQ(t.OnInputSample(&unstamped), S_OK);
    EXPECT_EQ(t.Mode(), TimeStampsFromFirstSample);
    auto out = Outputs(t, 2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1], std::make_pair(REFERENCE_TIME{400000}, REFERENCE_TIME{800000}));

    CDSFTimeStampTracker measured;
    ASSERT_EQ(measured.SetInputType(type->get()), S_OK);
    FakeMediaSample first;
    Stamp(first, 0, 333667);
    ASSERT_EQ(measured.OnInputSample(&first), S_OK);
    EXPECT_EQ(measured.FrameDuration(), 333667);
}

// Timeless MPEG1Packet samples take the PTS of the first stamped video packet
// that begins in them, from the first PTS on (a 33-bit clock may wrap in
// between); a sample's own times win; preroll samples and samples without any
// time add nothing. A flush or a new segment takes the next PTS as time 0.
TEST(TimeStampTracker, TimelessPacketSamplesAreTimedByTheirPts) {
    constexpr int64_t kWrap = int64_t{1} << 33;
    std::unique_ptr<OwnedType> type(PacketTypeWithoutDuration());
    CDSFTimeStampTracker t;
    ASSERT_EQ(t.SetInputType(type->get()), S_OK);
    auto cat = [](std::vector<BYTE> a, const std::vector<BYTE>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    FakeMediaSample first, wrapped, preroll, own, none;
    Fill(first, VideoPacket(kWrap - 1800));
    // The tail of a packet begun earlier, an unstamped packet, then the stamp.
    Fill(wrapped, cat(cat({0x34, 0x00, 0x00, 0x01, 0x01, 0x22}, VideoPacket(-1)), VideoPacket(1800)));
    Fill(preroll, VideoPacket(5400));
    preroll.preroll = true;
    Fill(own, VideoPacket(9000));
    Stamp(own, 5000000, 5400000);
    Fill(none, VideoPacket(-1));
    for (FakeMediaSample* s : {&first, &wrapped, &preroll, &own, &none})
        ASSERT_EQ(t.OnInputSample(s), S_OK);
    EXPECT_EQ(t.Mode(), TimeStampsFromInput);
    auto out = Outputs(t, 4);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], std::make_pair(REFERENCE_TIME{0}, REFERENCE_TIME{400000}));
    EXPECT_EQ(out[1], std::make_pair(REFERENCE_TIME{400000}, REFERENCE_TIME{800000}));
    EXPECT_EQ(out[2], std::make_pair(REFERENCE_TIME{5000000}, REFERENCE_TIME{5400000}));
    EXPECT_EQ(out[3], std::make_pair(REFERENCE_TIME{5400000}, REFERENCE_TIME{5800000})) << "continued";

    for (auto reset : {+[](CDSFTimeStampTracker& x) { x.Flush(); }, +[](CDSFTimeStampTracker& x) { x.NewSegment(); },
                       +[](CDSFTimeStampTracker& x) { x.Restart(); }}) {
        reset(t);
        Outputs(t, 8);  // what a new segment left queued
        FakeMediaSample later, next;
        Fill(later, VideoPacket(900000));
        Fill(next, VideoPacket(900000 - 3600));  // shown before it: a B picture
        ASSERT_EQ(t.OnInputSample(&later), S_OK);
        ASSERT_EQ(t.OnInputSample(&next), S_OK);
        out = Outputs(t, 2);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].first, -400000) << "shown first";
        EXPECT_EQ(out[1].first, 0);
    }
}

// Samples come in coding order, pictures leave in display order, one anchor
// picture held back: each picture takes its own sample's time, a picture whose
// sample had none (it shared one) goes on from the last, and a time further
// on waits for its picture, unless more wait than a held picture explains
// (the input jumped).
TEST(TimeStampTracker, InputTimesFollowThePicturesIntoDisplayOrder) {
    constexpr REFERENCE_TIME F = 400000;
    struct Step {
        REFERENCE_TIME input;      // a sample's start in frames (stop one frame later); -1: none; -2: an output
        REFERENCE_TIME shown = 0;  // for an output: its start in frames
    };
    constexpr REFERENCE_TIME kOut = -2, kNone = -1;
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"every picture stamped: I0 P3 B1 B2 P6 B4 B5",
         {{0}, {3}, {kOut, 0}, {1}, {kOut, 1}, {2}, {kOut, 2}, {6}, {kOut, 3}, {4}, {kOut, 4}, {5}, {kOut, 5}}},
        {"P3 and B2 unstamped",
         {{0}, {kNone}, {kOut, 0}, {1}, {kOut, 1}, {kNone}, {kOut, 2}, {6}, {kOut, 3}, {4}, {kOut, 4}}},
        {"the times jump forward by 100 frames",
         {{0}, {kOut, 0}, {1}, {kOut, 1}, {102}, {kOut, 2}, {103}, {104}, {105}, {106}, {kOut, 102}, {kOut, 103}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<OwnedType> type(TypeWithFrame(0));
        CDSFTimeStampTracker t;
        ASSERT_EQ(t.SetInputType(type->get()), S_OK);
        FakeMediaSample first;
        Stamp(first, 0, 0);
        ASSERT_EQ(t.OnInputSample(&first), S_OK);
        ASSERT_EQ(t.Mode(), TimeStampsFromInput);
        for (const Step& step : c.steps) {
            if (step.input == kOut) {
                REFERENCE_TIME a = -1, b = -1;
                ASSERT_EQ(t.NextOutputTimes(&a, &b), S_OK);
                EXPECT_EQ(a, step.shown * F);
                EXPECT_EQ(b, (step.shown + 1) * F);
                continue;
            }
            FakeMediaSample in;
            if (step.input != kNone)
                Stamp(in, step.input * F, (step.input + 1) * F);
            ASSERT_EQ(t.OnInputSample(&in), S_OK);
        }
    }
}

}  // namespace
