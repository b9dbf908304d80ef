// The input stream corrector over small synthetic elementary streams: the units
// it hands out, their types and times, and how it keeps them the same however
// the stream is cut into samples, whatever bytes come in, and past its cap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/allocation.h"
#include "decoder/input_stream_corrector.h"
#include "support/fake_com.h"
#include "support/format_blocks.h"

namespace {

using DIZARE::CMpeg12InputStreamCorrector;
using DIZARE::InputUnitInfo;
using DIZARE::kCorrectorBufferCap;
using Bytes = std::vector<BYTE>;

constexpr REFERENCE_TIME kFrame25 = 400000;  // 25 frames a second
// REFERENCE_TIME counts units of 100 ns, so a second is 10,000,000 of them and a twenty-fifth of
// that is 400,000.
constexpr REFERENCE_TIME kSecond = 10000000;

// Coding types as picture_coding_type writes them.
constexpr int kI = 1, kP = 2, kB = 3, kD = 4;

// ---- Stream fragments ------------------------------------------------------

Bytes SequenceHeader() {
    // 352x288, square pixels, 25 frames a second, bit rate, marker, vbv size, no matrices.
    return {0x00, 0x00, 0x01, 0xB3, 0x16, 0x01, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
}

// Belongs inside the unit its sequence header opens; the corrector must not begin a new unit at
// it.
Bytes SequenceExtension() { return {0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00}; }

// Packs the time code into 32 bits without masking, so hours must stay within 31 and the other
// fields within 63, or they spill into their neighbours. Group(0, 0, 1, 0) gives 0x00082040: the
// marker bit 0x80000, one second as 0x2000 and closed_gop as 0x40.
Bytes Group(uint32_t hours, uint32_t minutes, uint32_t seconds, uint32_t pictures, bool dropFrame = false) {
    const uint32_t timeCode = (uint32_t{dropFrame} << 31) | (hours << 26) | (minutes << 20) | (1u << 19) |
                              (seconds << 13) | (pictures << 7) | (1u << 6);  // closed_gop
    return {0x00,
            0x00,
            0x01,
            0xB8,
            static_cast<BYTE>(timeCode >> 24),
            static_cast<BYTE>(timeCode >> 16),
            static_cast<BYTE>(timeCode >> 8),
            static_cast<BYTE>(timeCode)};
}

// The ten bits of the temporal reference are split over two bytes. Picture(5, kB) puts 5 >> 2 = 1
// in the fifth byte and 0x40 | 0x18 | 0x07 = 0x5F in the sixth, so the coding type can be read
// only once six bytes are there.
Bytes Picture(uint32_t temporalReference, uint32_t codingType) {
    // temporal_reference, picture_coding_type, vbv_delay 0xFFFF, then the
    // P/B vector codes and padding.
    return {0x00,
            0x00,
            0x01,
            0x00,
            static_cast<BYTE>(temporalReference >> 2),
            static_cast<BYTE>(((temporalReference & 3) << 6) | (codingType << 3) | 0x07),
            0xFF,
            0xF8};
}

// A slice start code and `length` bytes that hold no start code prefix.
Bytes Slice(size_t length, unsigned seed = 0) {
    Bytes bytes = {0x00, 0x00, 0x01, 0x01};
    // The values run from 1 to 250. With no zero among them, no prefix can form inside the payload
    // or across its end. Different seeds keep the slices of one stream distinguishable.
    for (size_t i = 0; i < length; ++i)
        bytes.push_back(static_cast<BYTE>(1 + (i * 7 + seed) % 250));
    return bytes;
}

// The filler byte is not zero, so junk of any length holds no part of a start code prefix.
Bytes Junk(size_t length) { return Bytes(length, 0x5A); }

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ---- Media types -----------------------------------------------------------

CEMMediaType Mpeg2Type(REFERENCE_TIME perFrame) {
    // The sequence header inside the block also states a rate, but a positive frame duration takes
    // precedence over it, so perFrame decides the timing here.
    test::OwnedType owned(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video,
                          test::Mpeg2Block(352, 288, perFrame, SequenceHeader()));
    return CEMMediaType(*owned);
}

// ---- Feeding ---------------------------------------------------------------

struct Unit {
    // The picture type and times start at the values the corrector reports when it has no unit, so
    // an expected unit needs to set only what it should have.
    HRESULT hr = S_OK;
    Bytes bytes;
    int32_t pictureType = 4;
    REFERENCE_TIME groupTime = NO_TIME;
    REFERENCE_TIME groupTimeEnd = NO_TIME;
    int64_t displayEndTime = NO_TIME;
    int64_t decodeTime = NO_TIME;
    // Compares every field, so one comparison of two unit lists checks results, bytes, types and
    // times together. A new field joins all those comparisons and must then be filled in by both
    // Record and AddUnit.
    bool operator==(const Unit&) const = default;
};

// Prints the byte count in place of the bytes and leaves out the group's end time. Two units that
// differ only in content or in that end time therefore print alike.
void PrintTo(const Unit& u, std::ostream* os) {
    *os << "{hr " << std::hex << u.hr << std::dec << ", " << u.bytes.size() << " bytes, type " << u.pictureType
        << ", group " << u.groupTime << ", end " << u.displayEndTime << ", decode " << u.decodeTime << "}";
}

// Copies the bytes, because the next call fills the same info again and its data pointer moves on.
Unit Record(HRESULT hr, const InputUnitInfo& info) {
    Unit u;
    u.hr = hr;
    if (info.data && info.length > 0)
        u.bytes.assign(info.data, info.data + info.length);
    u.pictureType = info.pictureType;
    u.groupTime = info.groupTime;
    u.groupTimeEnd = info.groupTimeEnd;
    u.displayEndTime = info.displayEndTime;
    u.decodeTime = info.decodeTime;
    return u;
}

// Sets the buffer and the actual length together. Tests that need the two to disagree change the
// actual length afterwards.
void Fill(test::FakeMediaSample& sample, const BYTE* bytes, size_t length) {
    sample.buffer.assign(bytes, bytes + length);
    sample.actual = static_cast<LONG>(length);
}

// Takes units while the corrector hands them out, as the decoder core does
// after each sample (errors are units that were consumed all the same).
template <typename Next>
void Drain(HRESULT hr, const InputUnitInfo& info, std::vector<Unit>& out, Next next) {
    // The first result comes from the caller's own call, and later ones from next, until S_FALSE
    // says nothing is ready. Because info is a reference, each turn records what the latest call
    // wrote. The guard ends the loop if the corrector never answers S_FALSE. A failed ASSERT
    // leaves only this function, so the caller goes on with the units gathered so far.
    for (int guard = 0; hr != S_FALSE; ++guard) {
        ASSERT_TRUE(hr == S_OK || hr == E_INVALIDARG) << std::hex << hr;
        ASSERT_LT(guard, 100000);
        out.push_back(Record(hr, info));
        hr = next();
    }
}

// The cuts are offsets into the stream, in rising order and none beyond its end. The end itself is
// added as the last one, and a repeated offset is skipped, so no empty sample is sent. An empty
// stream goes straight to FinishStream.
std::vector<Unit> FeedPieces(CMpeg12InputStreamCorrector& corrector, const Bytes& stream,
                             const std::vector<size_t>& cuts) {
    std::vector<Unit> units;
    InputUnitInfo info;
    test::FakeMediaSample sample;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(stream.size());
    for (size_t to : ends) {
        if (to <= from)
            continue;
        // One sample object is refilled for every piece, so a corrector that still pointed into an
        // earlier piece would give wrong bytes.
        Fill(sample, stream.data() + from, to - from);
        from = to;
        Drain(corrector.ProcessSample(&info, &sample), info, units,
              [&] { return corrector.ProcessSample(&info, nullptr); });
    }
    // The end of the stream may release several units, so it is drained in the same way as a
    // sample.
    Drain(corrector.FinishStream(&info), info, units, [&] { return corrector.FinishStream(&info); });
    return units;
}

// Every(3, 10) gives 3, 6 and 9. The length itself is never included, because FeedPieces adds it,
// and the step must be above zero for the loop to end.
std::vector<size_t> Every(size_t step, size_t length) {
    std::vector<size_t> cuts;
    for (size_t at = step; at < length; at += step)
        cuts.push_back(at);
    return cuts;
}

class CorrectorTest : public testing::Test {
protected:
    // Time unit 0 keeps the display and decode times in 100 ns, as the constants above are.
    void SetUp() override { ASSERT_EQ(corrector.Initialize(&type, 0), S_OK); }

    // Feeds the fixture's own corrector, so a second call in the same test goes on with the
    // counters and scan state the first one left. Tests that need a clean start create their own.
    std::vector<Unit> Feed(const Bytes& stream, const std::vector<size_t>& cuts = {}) {
        return FeedPieces(corrector, stream, cuts);
    }

    CEMMediaType type = Mpeg2Type(kFrame25);
    CMpeg12InputStreamCorrector corrector;
};

// A stream with what the scanner must tell apart: start codes before the first
// sequence header, extensions and user data inside units, group headers, a
// second sequence, every picture type and a sequence end after the last picture.
struct ExampleStream {
    Bytes bytes;
    std::vector<Unit> units;

    ExampleStream() {
        // These bytes hold a picture and a group start code, but no sequence header has come yet,
        // so they appear in no expected unit.
        Add({0x47, 0x11, 0x00, 0x00, 0x01, 0x00, 0x12, 0x00, 0x00, 0x01, 0xB8, 0x33, 0x00, 0x00});
        // The display end is the index of the group's first picture plus the temporal reference
        // plus one, in frames: (0 + 2 + 1) * 400000 = 1200000. The decode time is the unit's own
        // index, here 0.
        AddUnit(Cat({SequenceHeader(), SequenceExtension(), Group(0, 0, 1, 0), Picture(2, kI), Slice(40)}), 0, kSecond,
                1200000, 0);
        // The user data after the slice stays in this unit, since only a picture, group or
        // sequence header begins the next. A unit without a group header has no group time, but
        // its display end still counts from the last group: (0 + 0 + 1) frames.
        AddUnit(Cat({Picture(0, kB), Slice(20, 1), {0x00, 0x00, 0x01, 0xB2, 0x55, 0x44}}), 2, NO_TIME, 400000, 400000);
        AddUnit(Cat({Picture(1, kB), Slice(25, 2)}), 2, NO_TIME, 800000, 800000);
        // 1:02:03 and 5 pictures at 25 a second.
        AddUnit(Cat({Group(1, 2, 3, 5), Picture(1, kP), Slice(30, 3)}), 1, 37232000000, 2000000, 1200000);
        // The group before this unit began at index 3, so the display end is (3 + 0 + 1) * 400000
        // = 1600000. The unit's own index 4 happens to give the same decode time.
        AddUnit(Cat({Picture(0, kD), Slice(10, 4)}), 3, NO_TIME, 1600000, 1600000);
        // The second sequence restarts neither counter: this is unit 5, which decodes at 2000000
        // and ends its display one frame later.
        AddUnit(Cat({SequenceHeader(), Group(0, 0, 2, 0), Picture(0, kI), Slice(50, 5)}), 0, 2 * kSecond, 2400000,
                2000000);
        // Coding type 5 is reserved; the sequence end stays inside the last unit.
        AddUnit(Cat({Picture(1, 5), Slice(15, 6), {0x00, 0x00, 0x01, 0xB7}}), 4, NO_TIME, 2800000, 2400000);
    }

    void Add(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    void AddUnit(const Bytes& b, int32_t type, REFERENCE_TIME group, int64_t end, int64_t decode) {
        Add(b);
        Unit u;
        u.bytes = b;
        u.pictureType = type;
        u.groupTime = group;
        // The corrector reports a group's end as one unit of 100 ns after its time, and neither
        // value when the unit has no group header.
        u.groupTimeEnd = group == NO_TIME ? NO_TIME : group + 1;
        u.displayEndTime = end;
        u.decodeTime = decode;
        units.push_back(u);
    }

    // Offsets of every start code prefix in the stream.
    std::vector<size_t> StartCodes() const {
        std::vector<size_t> at;
        // Adding to i avoids subtracting from the unsigned size, which would wrap round for a
        // stream shorter than three bytes.
        for (size_t i = 0; i + 3 <= bytes.size(); ++i)
            if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1)
                at.push_back(i);
        return at;
    }
};

TEST_F(CorrectorTest, EveryCutGivesTheSameUnits) {
    const ExampleStream stream;
    // Compared with the hand-written units first, so that a failure here is told apart from one
    // caused by the cutting.
    ASSERT_EQ(Feed(stream.bytes), stream.units) << "whole stream in one sample";

    std::vector<std::pair<std::string, std::vector<size_t>>> cuts;
    for (size_t step : {1, 2, 3, 7})
        cuts.emplace_back("every " + std::to_string(step) + " bytes", Every(step, stream.bytes.size()));
    // Each start code is split after its first, second, third and fourth byte. The first prefix
    // lies at offset 2, so its cuts are 3, 4, 5 and 6. The last of these ends the sample right
    // after the code, before any header byte has come.
    for (size_t at : stream.StartCodes())
        for (size_t split : {1, 2, 3, 4})
            cuts.emplace_back("start code at " + std::to_string(at) + " split " + std::to_string(split) + "+" +
                                  std::to_string(4 - split),
                              std::vector<size_t>{at + split});
    for (const auto& [name, positions] : cuts) {
        // A fresh corrector for each cut starts the counters at zero again, without which the
        // times could not match.
        CMpeg12InputStreamCorrector fresh;
        ASSERT_EQ(fresh.Initialize(&type, 0), S_OK);
        EXPECT_EQ(FeedPieces(fresh, stream.bytes, positions), stream.units) << name;
    }
}

TEST_F(CorrectorTest, OneSampleCompletingThreePicturesGivesThemOneCallEach) {
    const Bytes first = Cat({SequenceHeader(), Group(0, 0, 0, 0), Picture(0, kI), Slice(9)});
    const Bytes second = Cat({Picture(1, kP), Slice(8)});
    const Bytes third = Cat({Picture(2, kP), Slice(7)});
    const Bytes open = Cat({Picture(3, kP), Slice(6)});
    const Bytes stream = Cat({first, second, third, open});
    test::FakeMediaSample sample;
    Fill(sample, stream.data(), stream.size());
    InputUnitInfo info;

    // A unit is complete only once the next one begins, so the single sample completes three and
    // leaves the fourth open. Calls with a null sample then fetch the others without adding data.
    ASSERT_EQ(corrector.ProcessSample(&info, &sample), S_OK);
    EXPECT_EQ(Bytes(info.data, info.data + info.length), first);
    ASSERT_EQ(corrector.ProcessSample(&info, nullptr), S_OK);
    EXPECT_EQ(Bytes(info.data, info.data + info.length), second);
    ASSERT_EQ(corrector.ProcessSample(&info, nullptr), S_OK);
    EXPECT_EQ(Bytes(info.data, info.data + info.length), third);
    EXPECT_EQ(info.decodeTime, 2 * kFrame25);
    EXPECT_EQ(corrector.ProcessSample(&info, nullptr), S_FALSE);
    EXPECT_EQ(info.data, nullptr);
    EXPECT_EQ(info.length, 0);
    // The open fourth picture is not counted until it is handed out.
    EXPECT_EQ(corrector.PictureCount(), 3);
}

// Which sample a unit's bytes came with: the one a later sample only closes
// belongs to the samples before it (the decoder judges it by their marks).
TEST_F(CorrectorTest, AUnitTheNextSampleOnlyClosesCameWithEarlierSamples) {
    const Bytes first = Cat({SequenceHeader(), Group(0, 0, 0, 0), Picture(0, kI), Slice(9)});
    const Bytes second = Cat({Picture(1, kP), Slice(8)});
    const Bytes third = Cat({Picture(2, kP), Slice(7)});
    const Bytes open = Cat({Picture(3, kP), Slice(6)});
    test::FakeMediaSample sample;
    InputUnitInfo info;
    // first's bytes, then one sample holding second and third whole.
    Fill(sample, first.data(), first.size());
    // All of the first unit's bytes are in, but nothing has shown yet that it has ended.
    ASSERT_EQ(corrector.ProcessSample(&info, &sample), S_FALSE);
    const Bytes rest = Cat({second, third, open});
    Fill(sample, rest.data(), rest.size());
    ASSERT_EQ(corrector.ProcessSample(&info, &sample), S_OK);
    EXPECT_EQ(Bytes(info.data, info.data + info.length), first);
    // The sample just passed in brought only the start code that closed this unit, and none of the
    // unit's own bytes.
    EXPECT_TRUE(info.fromEarlierSamples);
    for (const Bytes* unit : {&second, &third}) {
        ASSERT_EQ(corrector.ProcessSample(&info, nullptr), S_OK);
        EXPECT_EQ(Bytes(info.data, info.data + info.length), *unit);
        EXPECT_FALSE(info.fromEarlierSamples);
    }
    // The open unit's start came with the latest sample; a flush forgets it.
    corrector.Reset();
    // The unit's last byte arrives alone in a second sample, and the third sample only closes it.
    // Both earlier samples must count as earlier ones.
    Fill(sample, first.data(), first.size() - 1);
    ASSERT_EQ(corrector.ProcessSample(&info, &sample), S_FALSE);
    Fill(sample, first.data() + first.size() - 1, 1);
    ASSERT_EQ(corrector.ProcessSample(&info, &sample), S_FALSE);
    Fill(sample, second.data(), second.size());
    ASSERT_EQ(corrector.ProcessSample(&info, &sample), S_OK);
    EXPECT_TRUE(info.fromEarlierSamples) << "a unit cut over two earlier samples";
}

TEST_F(CorrectorTest, FinishStreamHandsOutHeldUnitsThenTheOpenOneOnce) {
    const ExampleStream stream;
    test::FakeMediaSample sample;
    Fill(sample, stream.bytes.data(), stream.bytes.size());
    InputUnitInfo info;
    std::vector<Unit> units;
    ASSERT_EQ(corrector.ProcessSample(&info, &sample), S_OK);
    units.push_back(Record(S_OK, info));
    // Only FinishStream from here on: it still gives every unit, in order.
    Drain(corrector.FinishStream(&info), info, units, [&] { return corrector.FinishStream(&info); });
    EXPECT_EQ(units, stream.units);
    // The open unit is given out once. Repeating the call must not produce it again.
    EXPECT_EQ(corrector.FinishStream(&info), S_FALSE);
    EXPECT_EQ(corrector.ProcessSample(&info, nullptr), S_FALSE);

    // New bytes after the end: the scan carries on with the next unit.
    const Bytes next = Cat({Picture(0, kI), Slice(5)});
    // The unit begins with a picture and no sequence header. It is accepted because the end of the
    // stream, unlike Reset, does not send the scan back to look for one.
    const Bytes more = Cat({next, Picture(1, kP), Slice(5)});
    Fill(sample, more.data(), more.size());
    EXPECT_EQ(corrector.ProcessSample(&info, &sample), S_OK);
    EXPECT_EQ(Bytes(info.data, info.data + info.length), next);
    // The example's seven units took indices 0 to 6, so this one is the eighth and decodes at
    // seven frames.
    EXPECT_EQ(info.decodeTime, 7 * kFrame25);
    EXPECT_EQ(corrector.FinishStream(&info), S_OK);
    EXPECT_EQ(info.pictureType, 1);
    EXPECT_EQ(corrector.FinishStream(&info), S_FALSE);
}

TEST_F(CorrectorTest, NothingComesOutBeforeTheFirstSequenceHeader) {
    const Bytes noSequence =
        Cat({Group(0, 0, 0, 0), Picture(0, kI), Slice(100), Picture(1, kP), Slice(100), Picture(2, kP)});
    EXPECT_TRUE(Feed(noSequence, Every(5, noSequence.size())).empty());
    // Up to three trailing bytes may have to stay, because they could be the beginning of a start
    // code that the next sample completes.
    EXPECT_LE(corrector.BufferedBytes(), 3u) << "skipped bytes are not kept";
    EXPECT_EQ(corrector.State(), DIZARE::SCAN_SEQUENCE);

    const Bytes unit = Cat({SequenceHeader(), Group(0, 0, 0, 0), Picture(0, kI), Slice(10)});
    // The same corrector goes on searching, and the unit must begin exactly at its sequence
    // header, with neither the junk nor held bytes in front.
    const auto units = Feed(Cat({Junk(3), unit}));
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].bytes, unit);
}

TEST_F(CorrectorTest, TimesCountFromTheGroupsFirstPicture) {
    // Unit 7 carries a group; unit 10 has temporal_reference 1 in it.
    Bytes stream = Cat({SequenceHeader(), Group(0, 0, 0, 0), Picture(0, kI), Slice(4)});
    // Six more pictures bring the count to seven, so the group that follows begins at index 7.
    for (uint32_t n = 1; n < 7; ++n)
        stream = Cat({stream, Picture(n, kP), Slice(4)});
    stream = Cat({stream, Group(0, 0, 10, 3), Picture(3, kI), Slice(4), Picture(0, kB), Slice(4), Picture(2, kP),
                  Slice(4), Picture(1, kB), Slice(4), Picture(4, kP)});
    const auto units = Feed(stream);
    ASSERT_EQ(units.size(), 12u);
    EXPECT_EQ(units[10].decodeTime, 4000000);
    // The group's first unit has index 7 and this picture's reference is 1. The unit's own index
    // 10 counts only towards its decode time.
    EXPECT_EQ(units[10].displayEndTime, (7 + 1 + 1) * kFrame25);
    EXPECT_EQ(units[10].displayEndTime, 3600000);
    EXPECT_EQ(units[10].groupTime, NO_TIME);
    EXPECT_EQ(units[10].groupTimeEnd, NO_TIME);
    // Ten seconds and three frames make 101200000. Only the unit that carries the group header
    // reports this time.
    EXPECT_EQ(units[7].groupTime, 10 * kSecond + 3 * kFrame25);
    EXPECT_EQ(units[7].groupTimeEnd, 10 * kSecond + 3 * kFrame25 + 1);
    EXPECT_EQ(units[7].displayEndTime, (7 + 3 + 1) * kFrame25);
}

// Each time code is checked through one picture. The drop-frame flag does not alter the result:
// 1:02:03 and 5 pictures is 3723.2 seconds with the flag set, as in the example stream without it.
// Where a frame lasts a second or longer, the picture field adds nothing.
TEST(CorrectorTimes, GroupTimeCodes) {
    struct Case {
        uint32_t hours, minutes, seconds, pictures;
        bool dropFrame;
        REFERENCE_TIME perFrame;
        REFERENCE_TIME groupTime;
    };
    const Case cases[] = {
        {0, 0, 0, 0, false, kFrame25, 0},
        {1, 2, 3, 5, true, kFrame25, 37232000000},
        {31, 63, 63, 63, false, kFrame25, 115443 * kSecond + 63 * kFrame25},  // every field at its largest
        {0, 0, 10, 15, false, 200000, 10 * kSecond + 15 * 200000},            // 50 a second
        {0, 0, 10, 15, false, 10000000, 10 * kSecond},                        // one a second: pictures left out
        {0, 0, 10, 15, false, 20000000, 10 * kSecond},
    };
    for (const Case& c : cases) {
        CMpeg12InputStreamCorrector corrector;
        const CEMMediaType type = Mpeg2Type(c.perFrame);
        ASSERT_EQ(corrector.Initialize(&type, 0), S_OK);
        const auto units =
            FeedPieces(corrector,
                       Cat({SequenceHeader(), Group(c.hours, c.minutes, c.seconds, c.pictures, c.dropFrame),
                            Picture(0, kI), Slice(3)}),
                       {});
        // Nothing follows the picture, so its unit comes out of FinishStream.
        ASSERT_EQ(units.size(), 1u);
        EXPECT_EQ(units[0].groupTime, c.groupTime)
            << c.hours << ":" << c.minutes << ":" << c.seconds << "." << c.pictures << " per frame " << c.perFrame;
        EXPECT_EQ(units[0].groupTimeEnd, c.groupTime + 1);
    }
}

TEST(CorrectorTimes, TimeUnits) {
    struct Case {
        int32_t timeUnit;
        int64_t oneSecond;
        int64_t oneFrame;
    };
    // At 25 frames a second one frame is 3600 ticks of 90 kHz or 1080000 of 27 MHz. Units 3 and -1
    // both count whole seconds, in which a single frame of 0.04 s is cut down to 0.
    const Case cases[] = {{0, 10000000, 400000}, {1, 90000, 3600}, {2, 27000000, 1080000}, {3, 1, 0}, {-1, 1, 0}};
    Bytes stream = Cat({SequenceHeader(), Group(0, 0, 0, 0), Picture(0, kI), Slice(2)});
    // With the first picture this makes 26 units, so the last one has index 25 and decodes exactly
    // one second in.
    for (uint32_t n = 1; n <= 25; ++n)
        stream = Cat({stream, Picture(n, kP), Slice(2)});
    for (const Case& c : cases) {
        CMpeg12InputStreamCorrector corrector;
        const CEMMediaType type = Mpeg2Type(kFrame25);
        ASSERT_EQ(corrector.Initialize(&type, c.timeUnit), S_OK);
        const auto units = FeedPieces(corrector, stream, {});
        ASSERT_EQ(units.size(), 26u);
        EXPECT_EQ(units[0].displayEndTime, c.oneFrame) << "time unit " << c.timeUnit;
        EXPECT_EQ(units[25].decodeTime, c.oneSecond) << "time unit " << c.timeUnit;
        EXPECT_EQ(units[0].groupTime, 0) << "group times stay in 100 ns";
    }
}

TEST_F(CorrectorTest, GroupHeadersAreOptional) {
    // SEQ PIC PIC PIC, then a sequence that has a group again.
    const Bytes a = Cat({SequenceHeader(), SequenceExtension(), Picture(1, kI), Slice(6)});
    const Bytes b = Cat({Picture(0, kB), Slice(6)});
    const Bytes c = Cat({Picture(2, kP), Slice(6)});
    const Bytes d = Cat({SequenceHeader(), Group(0, 0, 4, 0), Picture(0, kI), Slice(6)});
    const auto units = Feed(Cat({a, b, c, d}), Every(3, a.size() + b.size() + c.size() + d.size()));
    ASSERT_EQ(units.size(), 4u);
    const Bytes* expected[] = {&a, &b, &c, &d};
    // The corrector's types are one below the coding types: 0 for I, 1 for P and 2 for B.
    const int32_t types[] = {0, 2, 1, 0};
    // Without a group the display index counts from the first picture since Initialize.
    const int64_t ends[] = {2 * kFrame25, 1 * kFrame25, 3 * kFrame25, 4 * kFrame25};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(units[i].hr, S_OK) << i;
        EXPECT_EQ(units[i].bytes, *expected[i]) << i;
        EXPECT_EQ(units[i].pictureType, types[i]) << i;
        EXPECT_EQ(units[i].displayEndTime, ends[i]) << i;
        EXPECT_EQ(units[i].decodeTime, static_cast<int64_t>(i) * kFrame25) << i;
    }
    EXPECT_EQ(units[0].groupTime, NO_TIME);
    EXPECT_EQ(units[2].groupTimeEnd, NO_TIME);
    EXPECT_EQ(units[3].groupTime, 4 * kSecond);
}

TEST_F(CorrectorTest, PictureCodingTypes) {
    // Starts at 1 because coding type 0 is refused altogether. Types 1 to 4 become 0 to 3, and the
    // reserved ones from 5 up all become 4.
    for (uint32_t coding = 1; coding <= 7; ++coding) {
        CMpeg12InputStreamCorrector fresh;
        ASSERT_EQ(fresh.Initialize(&type, 0), S_OK);
        const auto units =
            FeedPieces(fresh, Cat({SequenceHeader(), Group(0, 0, 0, 0), Picture(0, coding), Slice(3)}), {});
        ASSERT_EQ(units.size(), 1u);
        EXPECT_EQ(units[0].pictureType, coding <= 4 ? static_cast<int32_t>(coding) - 1 : 4) << coding;
    }
}

TEST_F(CorrectorTest, UnparsablePicturesAreConsumed) {
    const Bytes first = Cat({SequenceHeader(), Group(0, 0, 0, 0), Picture(0, kI), Slice(5)});
    const Bytes forbidden = Cat({Picture(1, 0), Slice(5)});
    const Bytes bare = {0x00, 0x00, 0x01, 0x00};  // closed at once by the next start code
    const Bytes good = Cat({Picture(2, kP), Slice(5)});
    const Bytes cut = {0x00, 0x00, 0x01, 0x00, 0x00};  // the stream ends inside the header
    const auto units = Feed(Cat({first, forbidden, bare, good, cut}));
    ASSERT_EQ(units.size(), 5u);
    EXPECT_EQ(units[0].hr, S_OK);
    // A refused unit still comes out with its bytes and an error, so the stream stays accounted
    // for and the scan moves past it. Drain records such units like the others.
    EXPECT_EQ(units[1].hr, E_INVALIDARG);
    EXPECT_EQ(units[1].bytes, forbidden);
    EXPECT_EQ(units[2].hr, E_INVALIDARG);
    EXPECT_EQ(units[2].bytes, bare);
    EXPECT_EQ(units[3].hr, S_OK);
    EXPECT_EQ(units[3].bytes, good);
    // This is the fourth unit out but only the second that could be parsed, so it decodes at one
    // frame and not at three.
    EXPECT_EQ(units[3].decodeTime, kFrame25) << "a refused unit is not counted";
    EXPECT_EQ(units[4].hr, E_INVALIDARG);
    EXPECT_EQ(units[4].bytes, cut);
}

TEST(CorrectorBounds, HeadersAreReadInsideTheUnitOnly) {
    // One sample into a fresh corrector is an allocation of exactly its bytes,
    // so a header read past the last unit's end shows under AddressSanitizer.
    struct Case {
        // Four bytes are the bare start code and five add half of the temporal reference. The
        // coding type sits in the sixth, so six is the fewest that can be parsed.
        size_t pictureBytes;
        HRESULT hr;
    };
    for (const Case c : {Case{4, E_INVALIDARG}, Case{5, E_INVALIDARG}, Case{6, S_OK}}) {
        CMpeg12InputStreamCorrector corrector;
        const CEMMediaType type = Mpeg2Type(kFrame25);
        ASSERT_EQ(corrector.Initialize(&type, 0), S_OK);
        Bytes picture = Picture(5, kB);
        picture.resize(c.pictureBytes);
        const Bytes stream = Cat({SequenceHeader(), Group(0, 0, 0, 0), picture});
        ASSERT_EQ(corrector.BufferCapacity(), 0u);
        test::FakeMediaSample sample;
        Fill(sample, stream.data(), stream.size());
        InputUnitInfo info;
        ASSERT_EQ(corrector.ProcessSample(&info, &sample), S_FALSE);
        // The capacity equals the stream's length exactly, so even a single byte read too far
        // leaves the allocation.
        ASSERT_EQ(corrector.BufferCapacity(), stream.size());
        EXPECT_EQ(corrector.FinishStream(&info), c.hr) << c.pictureBytes;
        // The whole unit is reported whether or not its picture header could be read.
        EXPECT_EQ(info.length, static_cast<int32_t>(stream.size()));
        EXPECT_EQ(corrector.FinishStream(&info), S_FALSE);
    }
}

TEST(CorrectorBounds, RandomBytesGiveTheSameUnitsHoweverCut) {
    // Bytes made mostly of start code material: whole start codes, and their
    // last three bytes, which with a zero before them overlap the one before
    // (00 00 01 00 00 01 B3), so that units of every length, headers cut
    // anywhere and overlapping start codes all come up.
    std::mt19937 random(20240611);
    const BYTE codes[] = {0x00, 0xB3, 0xB8, 0x01, 0xB5};
    const CEMMediaType type = Mpeg2Type(kFrame25);
    for (int round = 0; round < 40; ++round) {
        Bytes stream;
        while (stream.size() < 1500) {
            const BYTE code = codes[random() % sizeof codes];
            // Cases 3 and 4 both reach the default, so about two pieces in five are a random byte
            // and the rest are start code material.
            switch (random() % 5) {
                case 0:
                    stream.insert(stream.end(), {0x00, 0x00, 0x01, code});
                    break;
                case 1:
                    stream.insert(stream.end(), {0x00, 0x01, code});
                    break;
                case 2:
                    stream.push_back(0x00);
                    break;
                default:
                    stream.push_back(static_cast<BYTE>(random()));
            }
        }
        CMpeg12InputStreamCorrector whole;
        ASSERT_EQ(whole.Initialize(&type, 0), S_OK);
        const auto reference = FeedPieces(whole, stream, {});
        // Makes sure that the stream really produced units, since two empty lists would also
        // compare equal.
        ASSERT_GT(reference.size(), 10u);
        // Every unit is a run of the stream's own bytes, in stream order.
        auto from = stream.begin();
        // Each search begins where the last match ended, so units that overlapped or came out of
        // order would not be found.
        for (const Unit& u : reference) {
            ASSERT_FALSE(u.bytes.empty());
            from = std::search(from, stream.end(), u.bytes.begin(), u.bytes.end());
            ASSERT_NE(from, stream.end()) << "round " << round;
            from += static_cast<ptrdiff_t>(u.bytes.size());
        }
        // Samples of random length, and samples that end right after a start code.
        std::vector<size_t> shortSamples, afterStartCodes;
        // The steps run from 1 to 9 bytes, so headers and start codes are often spread over
        // several samples.
        for (size_t at = 1 + random() % 9; at < stream.size(); at += 1 + random() % 9)
            shortSamples.push_back(at);
        for (size_t at = 0; at + 4 <= stream.size(); ++at)
            if (stream[at] == 0 && stream[at + 1] == 0 && stream[at + 2] == 1)
                afterStartCodes.push_back(at + 4);
        // The comparison includes refused units with their error codes, so the cutting may not
        // change which headers count as readable either.
        for (const auto& cuts : {shortSamples, afterStartCodes}) {
            CMpeg12InputStreamCorrector pieces;
            ASSERT_EQ(pieces.Initialize(&type, 0), S_OK);
            EXPECT_EQ(FeedPieces(pieces, stream, cuts), reference) << "round " << round;
        }
    }
}

// The sequence header of SequenceHeader() with frame_rate_code `code`.
Bytes SequenceHeaderWithRate(uint8_t code) {
    // Replaces only the low four bits of the eighth byte, so code must stay within 15. Code 4
    // turns 0x13 into 0x14 and leaves the upper half as it was.
    Bytes header = SequenceHeader();
    header[7] = static_cast<uint8_t>((header[7] & 0xF0) | code);
    return header;
}

// An unsuitable major type or subtype gives E_FAIL, while a suitable type without a usable rate
// gives E_INVALIDARG. A positive frame duration decides the rate, and zero or a negative one falls
// back to the sequence header. The slowest rate accepted is one frame in 100 seconds, which is
// 1000000000 units; one unit more is refused.
TEST(CorrectorInitialize, RefusesWhatItCannotTime) {
    struct Case {
        const char* name;
        GUID major, subtype;
        bool mpeg1Block;
        REFERENCE_TIME perFrame;
        HRESULT hr;
        Bytes header = SequenceHeader();
        double rate = 25.0;  // what the corrector counts pictures at, when it accepts
    };
    const Case cases[] = {
        {"MPEG-2", MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, false, kFrame25, S_OK},
        {"MPEG-1 packet", MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Packet, true, kFrame25, S_OK},
        {"MPEG-1 payload", MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, true, kFrame25, S_OK},
        {"no major type", GUID_NULL, MEDIASUBTYPE_MPEG2_VIDEO, false, kFrame25, E_FAIL},
        {"raw video", MEDIATYPE_Video, MEDIASUBTYPE_YV12, false, kFrame25, E_FAIL},
        {"no subtype", MEDIATYPE_Video, GUID_NULL, false, kFrame25, E_FAIL},
        // Splitters often give no frame duration: the sequence header's rate stands in.
        {"no frame duration", MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, false, 0, S_OK},
        {"no frame duration, 29.97 Hz header", MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Packet, true, 0, S_OK,
         SequenceHeaderWithRate(4), 30000.0 / 1001.0},
        {"negative frame duration", MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, false, -400000, S_OK},
        {"no rate anywhere", MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, false, 0, E_INVALIDARG,
         SequenceHeaderWithRate(0)},
        {"reserved rate, no frame duration", MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, true, 0, E_INVALIDARG,
         SequenceHeaderWithRate(9)},
        {"frame duration beats the header", MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, false, 333667, S_OK,
         SequenceHeader(), 10000000.0 / 333667},
        {"one frame in 100 s", MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, false, 1000000000, S_OK, SequenceHeader(),
         0.01},
        {"slower than that", MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, false, 1000000001, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        test::OwnedType owned(c.major, c.subtype, c.mpeg1Block ? FORMAT_MPEGVideo : FORMAT_MPEG2Video,
                              c.mpeg1Block ? test::Mpeg1Block(352, 288, c.perFrame, c.header)
                                           : test::Mpeg2Block(352, 288, c.perFrame, c.header));
        const CEMMediaType type(*owned);
        CMpeg12InputStreamCorrector corrector;
        EXPECT_EQ(corrector.Initialize(&type, 0), c.hr) << c.name;
        // The rate is compared only for accepted types, so the refused rows can leave it at its
        // default.
        if (c.hr == S_OK) {
            EXPECT_NEAR(corrector.FrameRate(), c.rate, 1e-4) << c.name;
        }
    }
    CMpeg12InputStreamCorrector corrector;
    EXPECT_EQ(corrector.Initialize(nullptr, 0), E_POINTER);
    // A null type leaves the rate at the value a new corrector has.
    EXPECT_EQ(corrector.FrameRate(), -25.0);

    test::OwnedType noBlock(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, {});
    const CEMMediaType blockless(*noBlock);
    EXPECT_EQ(corrector.Initialize(&blockless, 0), E_INVALIDARG);
    // A type that fits but has no format block is refused later than a null one, and by then the
    // rate has been changed to -1.
    EXPECT_EQ(corrector.FrameRate(), -1.0);

    const CEMMediaType ntsc = Mpeg2Type(333667);
    // The refusals above do not stop the same corrector from accepting a proper type afterwards.
    ASSERT_EQ(corrector.Initialize(&ntsc, 0), S_OK);
    EXPECT_NEAR(corrector.FrameRate(), 29.97, 1e-4);
    // The duration is in seconds: 333667 units of 100 ns are 0.0333667.
    EXPECT_NEAR(corrector.FrameDuration(), 0.0333667, 1e-12);
}

TEST_F(CorrectorTest, ResetDropsTheHalfUnitAndKeepsCounting) {
    InputUnitInfo info;
    test::FakeMediaSample sample;
    const Bytes held = Cat({SequenceHeader(), Group(0, 0, 0, 0), Picture(0, kI), Slice(20), Picture(1, kP), Slice(9)});
    Fill(sample, held.data(), held.size());
    // The first unit is closed by the second picture, which itself stays open, so the corrector
    // holds half a unit when it is reset.
    ASSERT_EQ(corrector.ProcessSample(&info, &sample), S_OK);
    ASSERT_EQ(corrector.ProcessSample(&info, nullptr), S_FALSE);
    ASSERT_GT(corrector.BufferedBytes(), 0u);

    corrector.Reset();
    EXPECT_EQ(corrector.BufferedBytes(), 0u);
    EXPECT_EQ(corrector.State(), DIZARE::SCAN_SEQUENCE);
    // A reset is the caller's own doing and is not reported as a discontinuity, unlike data
    // dropped at the cap.
    EXPECT_FALSE(corrector.TakeDiscontinuity());

    // The rest of the old picture and a picture without a sequence header are
    // skipped; the first unit after the reset begins at its sequence header.
    const Bytes unit = Cat({SequenceHeader(), Group(0, 0, 9, 0), Picture(0, kI), Slice(4)});
    const auto units = Feed(Cat({Slice(30), Picture(2, kP), Slice(4), unit, Picture(1, kP), Slice(4)}));
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].bytes, unit);
    // One unit had been handed out before the reset. The dropped half unit was never counted, so
    // the next index is 1.
    EXPECT_EQ(units[0].decodeTime, kFrame25) << "counters go on through a reset";
}

TEST_F(CorrectorTest, InitializeRescansTheHeldBytesWithoutRepeatingAUnit) {
    const Bytes first = Cat({SequenceHeader(), Group(0, 0, 0, 0), Picture(0, kI), Slice(10)});
    const Bytes second = Cat({SequenceHeader(), Group(0, 0, 1, 0), Picture(0, kI), Slice(10)});
    const Bytes stream = Cat({first, second, Picture(1, kP)});
    test::FakeMediaSample sample;
    Fill(sample, stream.data(), stream.size());
    InputUnitInfo info;
    // The sample completes both units, but only the first is handed out, so the second is still
    // held when the format changes.
    ASSERT_EQ(corrector.ProcessSample(&info, &sample), S_OK);
    EXPECT_EQ(Bytes(info.data, info.data + info.length), first);

    // A format change between two units: the next unit is the second one,
    // timed afresh, and the unit already handed out does not come again.
    ASSERT_EQ(corrector.Initialize(&type, 0), S_OK);
    ASSERT_EQ(corrector.ProcessSample(&info, nullptr), S_OK);
    EXPECT_EQ(Bytes(info.data, info.data + info.length), second);
    // Initialize sets the counters back to zero, whereas Reset lets them run on.
    EXPECT_EQ(info.decodeTime, 0);
    EXPECT_EQ(info.groupTime, kSecond);

    // A format change inside a unit: its bytes are scanned again from its
    // sequence header, and the unit comes out whole.
    CMpeg12InputStreamCorrector other;
    ASSERT_EQ(other.Initialize(&type, 0), S_OK);
    // Fifteen bytes are the 12 of the sequence header and the first 3 of the group header, so the
    // format change falls inside a start code.
    Fill(sample, second.data(), 15);
    ASSERT_EQ(other.ProcessSample(&info, &sample), S_FALSE);
    // The new time unit belongs to the new format, and the bytes already held must survive the
    // change.
    ASSERT_EQ(other.Initialize(&type, 1), S_OK);
    const Bytes rest = Cat({Bytes(second.begin() + 15, second.end()), Picture(1, kP)});
    Fill(sample, rest.data(), rest.size());
    ASSERT_EQ(other.ProcessSample(&info, &sample), S_OK);
    EXPECT_EQ(Bytes(info.data, info.data + info.length), second);
}

TEST_F(CorrectorTest, SampleErrorsAndEmptySamples) {
    class PointerlessSample : public test::FakeMediaSample {
    public:
        // The answer is a parameter because a null pointer has to be refused even when GetPointer
        // claims success.
        explicit PointerlessSample(HRESULT answer) : answer(answer) {}
        HRESULT STDMETHODCALLTYPE GetPointer(BYTE** data) override {
            *data = nullptr;
            return answer;
        }
        HRESULT answer;
    };
    InputUnitInfo info;
    for (HRESULT answer : {E_FAIL, S_OK}) {
        PointerlessSample sample(answer);
        EXPECT_EQ(corrector.ProcessSample(&info, &sample), E_POINTER) << std::hex << answer;
    }
    test::FakeMediaSample sample;
    EXPECT_EQ(corrector.ProcessSample(nullptr, &sample), E_POINTER);
    EXPECT_EQ(corrector.FinishStream(nullptr), E_POINTER);
    EXPECT_EQ(corrector.ProcessSample(&info, nullptr), S_FALSE);

    // An empty sample scans nothing, so a held unit waits for the next call.
    const Bytes stream = Cat({SequenceHeader(), Group(0, 0, 0, 0), Picture(0, kI), Slice(4), Picture(1, kP), Slice(4),
                              Picture(2, kP), Slice(4)});
    Fill(sample, stream.data(), stream.size());
    // The third picture has already closed the second unit, so one finished unit is waiting when
    // the empty sample arrives.
    ASSERT_EQ(corrector.ProcessSample(&info, &sample), S_OK);
    sample.actual = 0;
    // Here S_FALSE does not mean that nothing is held: the unit comes out on the next call with a
    // null sample. The info is still set back to its empty values.
    EXPECT_EQ(corrector.ProcessSample(&info, &sample), S_FALSE);
    EXPECT_EQ(info.data, nullptr);
    EXPECT_EQ(info.pictureType, 4);
    EXPECT_EQ(info.decodeTime, NO_TIME);
    EXPECT_EQ(corrector.ProcessSample(&info, nullptr), S_OK);
    EXPECT_EQ(info.decodeTime, kFrame25);
}

// A sample that claims more data than its buffer holds is refused whole: its
// buffer is never read past, and the stream goes on with the next sample.
TEST_F(CorrectorTest, ALengthPastTheBufferIsRefused) {
    const Bytes stream = Cat({SequenceHeader(), Group(0, 0, 0, 0), Picture(0, kI), Slice(4), Picture(1, kP), Slice(4),
                              Picture(2, kP), Slice(4)});
    test::FakeMediaSample sample(static_cast<long>(stream.size()));
    Fill(sample, stream.data(), stream.size());
    // Claims one byte more than the buffer has, the smallest excess there is.
    sample.actual = static_cast<long>(stream.size()) + 1;
    InputUnitInfo info;
    EXPECT_EQ(corrector.ProcessSample(&info, &sample), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(info.data, nullptr);
    sample.actual = static_cast<long>(stream.size());
    ASSERT_EQ(corrector.ProcessSample(&info, &sample), S_OK);
    EXPECT_NE(info.data, nullptr) << "the next sample is taken";
}

TEST_F(CorrectorTest, OutOfMemoryLosesNothing) {
    const ExampleStream stream;
    const size_t half = stream.bytes.size() / 2;
    test::FakeMediaSample sample;
    InputUnitInfo info;
    std::vector<Unit> units;
    Fill(sample, stream.bytes.data(), half);
    Drain(corrector.ProcessSample(&info, &sample), info, units,
          [&] { return corrector.ProcessSample(&info, nullptr); });
    // Taken after the first half is drained, so it is the exact amount a failed call must leave in
    // place.
    const uint32_t held = corrector.BufferedBytes();

    // The second half needs a larger allocation.
    Fill(sample, stream.bytes.data() + half, stream.bytes.size() - half);
    vantor::AllocationFaults::Arm(1);
    const HRESULT hr = corrector.ProcessSample(&info, &sample);
    // Read before Disarm, and asserted below, because without a failed allocation the rest would
    // prove nothing.
    const bool failed = vantor::AllocationFaults::Triggered();
    vantor::AllocationFaults::Disarm();
    ASSERT_TRUE(failed);
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(corrector.BufferedBytes(), held);

    // The same sample is offered again. Had the failed call kept a part of it, those bytes would
    // now be there twice and the units would differ from the expected ones.
    Drain(corrector.ProcessSample(&info, &sample), info, units,
          [&] { return corrector.ProcessSample(&info, nullptr); });
    Drain(corrector.FinishStream(&info), info, units, [&] { return corrector.FinishStream(&info); });
    EXPECT_EQ(units, stream.units);
}

// ---- The buffer cap ----------------------------------------------------------

constexpr size_t kMiB = 1024 * 1024;

TEST_F(CorrectorTest, JunkPastTheCapIsDroppedAndTheStreamResumes) {
    InputUnitInfo info;
    test::FakeMediaSample sample;
    const Bytes start = SequenceHeader();  // a unit begins, and never gets its picture
    Fill(sample, start.data(), start.size());
    ASSERT_EQ(corrector.ProcessSample(&info, &sample), S_FALSE);
    const Bytes junk = Junk(kMiB);
    Fill(sample, junk.data(), junk.size());
    // The variable is the total that each sample brings the buffer to, beginning with the 12
    // header bytes and 1 MiB. The loop stops when one more MiB would no longer fit, so the next
    // sample is certain to cross the cap.
    for (size_t held = start.size() + kMiB; held <= kCorrectorBufferCap; held += kMiB) {
        ASSERT_EQ(corrector.ProcessSample(&info, &sample), S_FALSE);
        ASSERT_FALSE(corrector.TakeDiscontinuity());
    }
    // This sample crosses the cap and also carries the next units.
    const Bytes first = Cat({Group(0, 0, 5, 0), Picture(0, kI), Slice(10)});
    const Bytes second = Cat({Picture(1, kP), Slice(10)});
    const Bytes crossing = Cat({junk, first, second});
    Fill(sample, crossing.data(), crossing.size());
    // The sample does contain a finished unit, but the call that drops data answers S_FALSE, and
    // the unit waits for the next call.
    EXPECT_EQ(corrector.ProcessSample(&info, &sample), S_FALSE);
    EXPECT_LE(corrector.BufferedBytes(), kCorrectorBufferCap);
    EXPECT_LE(corrector.BufferCapacity(), 2 * kCorrectorBufferCap);
    // Reading the mark also clears it, so each drop is reported once.
    EXPECT_TRUE(corrector.TakeDiscontinuity());
    EXPECT_FALSE(corrector.TakeDiscontinuity());

    // After a drop the scan may resume at a group header. This differs from Reset, which makes it
    // wait for a sequence header again.
    ASSERT_EQ(corrector.ProcessSample(&info, nullptr), S_OK);
    EXPECT_EQ(Bytes(info.data, info.data + info.length), first) << "resumes at a group: a sequence was seen";
    EXPECT_EQ(info.groupTime, 5 * kSecond);
    ASSERT_EQ(corrector.FinishStream(&info), S_OK);
    EXPECT_EQ(Bytes(info.data, info.data + info.length), second);
}

TEST_F(CorrectorTest, ASampleLargerThanTheCapStaysWithinIt) {
    const Bytes first = Cat({SequenceHeader(), Group(0, 0, 0, 0), Picture(0, kI), Slice(10)});
    const Bytes second = Cat({Picture(1, kP), Slice(10)});
    // The junk alone exceeds the cap by 1 MiB, so the two units lie wholly past it and come
    // through only if the end of the sample is kept.
    const Bytes sample1 = Cat({Junk(kCorrectorBufferCap + kMiB), first, second});
    test::FakeMediaSample sample;
    Fill(sample, sample1.data(), sample1.size());
    InputUnitInfo info;
    EXPECT_EQ(corrector.ProcessSample(&info, &sample), S_FALSE);
    EXPECT_LE(corrector.BufferedBytes(), kCorrectorBufferCap);
    EXPECT_LE(corrector.BufferCapacity(), kCorrectorBufferCap);
    EXPECT_TRUE(corrector.TakeDiscontinuity());
    // Gives the sample's memory back before the units are fetched, so they have to come from the
    // corrector's own buffer.
    sample.buffer.clear();
    sample.buffer.shrink_to_fit();

    std::vector<Unit> units;
    Drain(corrector.ProcessSample(&info, nullptr), info, units,
          [&] { return corrector.ProcessSample(&info, nullptr); });
    Drain(corrector.FinishStream(&info), info, units, [&] { return corrector.FinishStream(&info); });
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].bytes, first);
    EXPECT_EQ(units[1].bytes, second);
}

TEST_F(CorrectorTest, AUnitBegunBeforeTheCapIsKeptWhole) {
    InputUnitInfo info;
    test::FakeMediaSample sample;
    // A sequence with no picture grows to just below the cap ...
    const Bytes filler = Cat({SequenceHeader(), Junk(kCorrectorBufferCap - 12 - 20)});
    Fill(sample, filler.data(), filler.size());
    ASSERT_EQ(corrector.ProcessSample(&info, &sample), S_FALSE);
    // ... then a unit starts 20 bytes before the cap and ends after it.
    const Bytes unit = Cat({SequenceHeader(), Group(0, 0, 7, 0), Picture(0, kI), Slice(100)});
    const Bytes next = Cat({unit, Picture(1, kP), Slice(4)});
    Fill(sample, next.data(), next.size());
    // What is dropped lies before this unit. Its first 20 bytes were within the cap and the rest
    // were not, yet it must come out in one piece.
    EXPECT_EQ(corrector.ProcessSample(&info, &sample), S_FALSE);
    EXPECT_TRUE(corrector.TakeDiscontinuity());
    ASSERT_EQ(corrector.ProcessSample(&info, nullptr), S_OK);
    EXPECT_EQ(Bytes(info.data, info.data + info.length), unit);
    EXPECT_EQ(info.groupTime, 7 * kSecond);
    ASSERT_EQ(corrector.FinishStream(&info), S_OK);
    // Type 1 is the P picture that closed the unit, so the stream went on normally after the drop.
    EXPECT_EQ(info.pictureType, 1);
}

}  // namespace
