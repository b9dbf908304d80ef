// The engine's closed captions: each picture comes out with the pairs inserted
// for it, in display order, from A/53 picture user data and from DVD group
// user data; pictures are the same with and without captions; a reset leaves
// nothing stale; damaged user data is never read past its unit.
#include <gtest/gtest.h>

#include <ostream>

#include <memory>
#include <vector>

#include "frame_buffer.h"
#include "platform/umc/caption_tracker.h"
#include "platform/umc/caption_user_data.h"
#include "platform/umc/mpeg2_video_decoder.h"
#include "stream_maker.h"
#include "support/caption_stream.h"

namespace {

using namespace UMC;
using test::Bytes;
using test::CaptionScript;
using test::CcPair;
using test::PicturePairs;

// Copies the engine's pairs into the test support's own type, so that they can be compared with
// what was inserted and no longer depend on the decoder's array. With a count of 0 the pointer
// isn't touched.
PicturePairs FromEngine(const CaptionPair* pairs, size_t count) {
    PicturePairs out;
    for (size_t i = 0; i < count; ++i) {
        CcPair p;
        p.field = pairs[i].field;
        p.bytes[0] = pairs[i].bytes[0];
        p.bytes[1] = pairs[i].bytes[1];
        out.push_back(p);
    }
    return out;
}

// One output picture. Only luma is kept, so the picture comparisons below say nothing about
// chroma.
struct Decoded {
    Bytes luma;
    PicturePairs pairs;
};

// Runs a decoder the way a player does: Decode feeds access units, Drain fetches the pictures
// still held, and both pass the status of each call to Take, which appends the finished picture
// and its captions to `out`. The tests then compare `out` with the pairs that were inserted.
class CaptionEngine {
public:
    // params points at headerData, so both are members and not locals. EXPECT is used because
    // ASSERT doesn't work in a constructor.
    explicit CaptionEngine(const Bytes& header) {
        headerData.SetBufferPointer(const_cast<uint8_t*>(header.data()), header.size());
        headerData.SetDataSize(header.size());
        params.initialData = &headerData;
        params.threadCount = 1;
        EXPECT_EQ(decoder.InitEngine(&params), UMC_OK);
    }

    // Feeds the units from `from` up to but not including `to`; the default `to` means through the
    // last one. A unit that yields no picture isn't a failure, since reordering makes the decoder
    // hold reference pictures back.
    void Decode(const std::vector<Bytes>& units, size_t from = 0, size_t to = SIZE_MAX) {
        for (size_t i = from; i < units.size() && i < to; ++i) {
            MediaData data;
            data.SetBufferPointer(const_cast<uint8_t*>(units[i].data()), units[i].size());
            data.SetDataSize(units[i].size());
            Take(decoder.DecodeFrame(&data, &frame.frame));
        }
    }

    // A null input asks for a held picture. The loop ends at the first call that returns none.
    void Drain() {
        while (Take(decoder.DecodeFrame(nullptr, &frame.frame))) {
        }
    }

    // Has to follow each DecodeFrame directly, because PictureCaptions speaks of the picture that
    // call returned. Any status but UMC_OK counts as no picture, so a real decoding error shows up
    // as a missing picture in the tests' size checks. Returns true if a picture was stored.
    bool Take(Status status) {
        size_t count = 0;
        const CaptionPair* pairs = decoder.PictureCaptions(&count);
        if (status != UMC_OK) {
            EXPECT_EQ(count, 0u) << "captions without a picture";
            return false;
        }
        const PlaneInfo& y = frame.frame.GetPlane(0);
        Decoded d;
        // Copies row by row, since the pitch may be larger than the width and the padding would
        // spoil the comparison.
        for (int32_t row = 0; row < frame.frame.GetHeight(); ++row)
            d.luma.insert(d.luma.end(), y.data + row * y.pitch, y.data + row * y.pitch + frame.frame.GetWidth());
        d.pairs = FromEngine(pairs, count);
        out.push_back(d);
        return true;
    }

    std::vector<PicturePairs> Pairs() const {
        std::vector<PicturePairs> pairs;
        for (const Decoded& d : out)
            pairs.push_back(d.pairs);
        return pairs;
    }

    MPEG2VideoDecoder decoder;
    VideoDecoderParams params;
    MediaData headerData;
    // The same frame is the target of each call, which is why Take copies the luma out at once.
    test::FrameBuffer frame{160, 96, YV12};
    std::vector<Decoded> out;
};

// Builds a new decoder for each stream, so the runs with and without captions share no state.
std::vector<Decoded> DecodeStream(const Bytes& header, const Bytes& es) {
    CaptionEngine engine(header);
    engine.Decode(test::SplitAccessUnits(es));
    engine.Drain();
    return engine.out;
}

// `dvd` chooses how the captions are inserted and which script is used; the other two flags go to
// the stream maker.
struct StreamCase {
    const char* name;
    bool dvd;
    bool interlaced;
    bool closedGop;
};

// Keeps CTest's names free of addresses.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

// Field-1 text with its field-2 nulls, and for A/53 some pictures with more
// than one pair and one with none, so that order within a picture counts too.
CaptionScript ScriptFor(const StreamCase& c, int frames) {
    // The edits below index pictures 2 and 4 and take the first pair of picture 2, so the script
    // must cover at least five pictures and picture 2 must have a pair.
    CaptionScript script = test::ScheduleField1(test::PopOnCaption("IN DISPLAY ORDER"), frames, 1);
    if (!c.dvd) {
        script.pictures[2].push_back(script.pictures[2].front());
        script.pictures[4].clear();
    }
    return script;
}

// Holds nothing itself. The plain TESTs under the same suite name don't use this class.
class EngineCaptions : public ::testing::TestWithParam<StreamCase> {};

TEST_P(EngineCaptions, EachPictureCarriesItsPairsInDisplayOrder) {
    const StreamCase& c = GetParam();
    test::AccessUnitStreamOptions o;
    // B pictures make the coded order differ from the display order. Captions handed out in the
    // order of the units would then land on the wrong pictures and fail the comparison.
    o.frames = 16;
    o.gopSize = 8;
    o.maxBFrames = 2;
    o.interlaced = c.interlaced;
    o.closedGop = c.closedGop;
    const test::AccessUnitStream plain = test::MakeAccessUnitStream(o);
    // Filled by the insert call with the pairs given to each picture, indexed in display order
    // like the decoder's output.
    std::vector<PicturePairs> inserted;
    const CaptionScript script = ScriptFor(c, o.frames);
    const Bytes captioned = c.dvd ? test::InsertDvdCaptions(plain.elementary, script, &inserted)
                                  : test::InsertA53Captions(plain.elementary, script, &inserted);

    // The plain stream is the reference: its luma must match the captioned run's, and it must give
    // no pairs at all.
    const std::vector<Decoded> without = DecodeStream(plain.sequenceHeader, plain.elementary);
    const std::vector<Decoded> with = DecodeStream(plain.sequenceHeader, captioned);
    ASSERT_EQ(with.size(), inserted.size());
    ASSERT_EQ(without.size(), with.size());
    for (size_t i = 0; i < with.size(); ++i) {
        EXPECT_EQ(with[i].luma, without[i].luma) << "picture " << i;
        EXPECT_EQ(with[i].pairs, inserted[i]) << "picture " << i;
        EXPECT_TRUE(without[i].pairs.empty()) << "picture " << i;
    }
}

// A/53 and DVD each run progressive and interlaced, with open and closed groups, though not in
// every combination. The names become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, EngineCaptions,
                         ::testing::Values(StreamCase{"A53Progressive", false, false, false},
                                           StreamCase{"A53InterlacedClosedGop", false, true, true},
                                           StreamCase{"DvdProgressiveClosedGop", true, false, true},
                                           StreamCase{"DvdInterlaced", true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Looks for the start code 00 00 01 B8. Adding 3 to i, not subtracting it from the size, keeps
// units shorter than four bytes from wrapping the unsigned bound.
bool HasGroupHeader(const Bytes& unit) {
    for (size_t i = 0; i + 3 < unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && unit[i + 3] == 0xB8)
            return true;
    return false;
}

TEST(EngineCaptions, AResetLeavesNoStaleCaptions) {
    test::AccessUnitStreamOptions o;
    o.frames = 16;
    o.gopSize = 8;
    o.closedGop = true;
    const test::AccessUnitStream plain = test::MakeAccessUnitStream(o);
    std::vector<PicturePairs> inserted;
    const Bytes captioned =
        test::InsertA53Captions(plain.elementary, test::ScheduleField1(test::PopOnCaption("STALE? NO"), 16), &inserted);
    const std::vector<Bytes> units = test::SplitAccessUnits(captioned);
    // One unit per picture, so a unit's index can serve as an index into `inserted` at a group
    // boundary.
    ASSERT_EQ(units.size(), 16u);
    // The last group: in a closed group the earlier units code exactly the
    // earlier pictures.
    size_t group = units.size();
    // Walks back from the last unit. If no group header is found it stops at 0, which the
    // assertion below rejects.
    while (--group > 0 && !HasGroupHeader(units[group])) {
    }
    ASSERT_GT(group, 2u);

    // Two ways to jump: an explicit Reset, or a single null call followed at once by units from
    // elsewhere. The unit just before the new group is left out both times, so the stream really
    // has a gap.
    for (bool drainFirst : {false, true}) {
        CaptionEngine engine(plain.sequenceHeader);
        engine.Decode(units, 0, group - 1);  // held: a reference picture and its captions
        if (drainFirst)
            engine.Take(engine.decoder.DecodeFrame(nullptr, &engine.frame.frame));  // a seek mid-drain
        else
            EXPECT_EQ(engine.decoder.Reset(), UMC_OK);
        // Drops the pictures from before the jump, so what remains must be the last group with its
        // own pairs and nothing older.
        engine.out.clear();
        engine.Decode(units, group);
        engine.Drain();
        // The whole list is compared, so a stale extra picture fails as well as a wrong pair.
        EXPECT_EQ(engine.Pairs(),
                  std::vector<PicturePairs>(inserted.begin() + static_cast<ptrdiff_t>(group), inserted.end()))
            << (drainFirst ? "after a partial drain" : "after Reset");
    }
}

// A unit of one picture with temporal_reference `tr`, after a group header
// with a DVD caption unit of two blocks when `group` is set.
Bytes PictureUnit(int tr, bool group) {
    // In the caption unit 0x84 has its top bit set for field 1 first and holds the block count in
    // bits 1 to 5: (0x84 >> 1) & 0x1F = 2. Block one, 94 20 and 80 80, is for picture 0; block
    // two, C1 C2 and 80 80, is for picture 1.
    Bytes u;
    if (group)
        u = {0,    0,    1,    0xB8, 0,    8,    0,    0,    0,    0,    1,    0xB2, 'C',  'C', 1,
             0xF8, 0x84, 0xFF, 0x94, 0x20, 0xFE, 0x80, 0x80, 0xFF, 0xC1, 0xC2, 0xFE, 0x80, 0x80};
    u.insert(u.end(), {0, 0, 1, 0x00, static_cast<uint8_t>(tr >> 2), static_cast<uint8_t>((tr & 3) << 6 | 0x08), 0xFF,
                       0xF8, 0, 0, 1, 0x01, 0x12});
    return u;
}

// After a reset that lands inside a group, the group's DVD pairs must not go
// to the pictures that follow by their temporal_reference.
TEST(CaptionTracker, AResetForgetsTheGroupsDvdPairs) {
    // TakeUnit reads a unit's captions and returns a stamp for its picture; PictureOut with that
    // stamp makes them Current. That split lets units arrive in coded order and pictures leave in
    // display order.
    CaptionTracker tracker;
    const Bytes first = PictureUnit(0, true), second = PictureUnit(1, false);
    tracker.PictureOut(tracker.TakeUnit(first.data(), first.size()));
    ASSERT_EQ(tracker.Current().size(), 2u);
    tracker.PictureOut(tracker.TakeUnit(second.data(), second.size()));
    ASSERT_EQ(tracker.Current().size(), 2u);
    // The second unit has no user data of its own. Its temporal_reference of 1 picks the second
    // block of the group header seen earlier.
    EXPECT_EQ(tracker.Current()[0].bytes[0], 0xC1);

    tracker.Reset();
    // The same unit as before, but with the group forgotten there is nothing for its
    // temporal_reference to pick from.
    tracker.PictureOut(tracker.TakeUnit(second.data(), second.size()));
    EXPECT_TRUE(tracker.Current().empty());
}

// A field picture (picture_structure 1 top, 2 bottom) with one A/53 pair.
Bytes FieldUnit(int tr, uint8_t structure, uint8_t first) {
    Bytes u = {0, 0, 1, 0x00, static_cast<uint8_t>(tr >> 2), static_cast<uint8_t>((tr & 3) << 6 | 0x08), 0xFF, 0xF8};
    // A picture coding extension, needed because picture_structure is in it: the low two bits of
    // the third byte after the B5 code.
    u.insert(u.end(), {0, 0, 1, 0xB5, 0x8F, 0xFF, static_cast<uint8_t>(0xF0 | structure), 0x80});
    // 0xC1 sets process_cc_data_flag and a count of 1; 0xFC is a valid field 1 pair. Top and
    // bottom units both use 0xFC, so only `first` tells their pairs apart.
    u.insert(u.end(), {0, 0, 1, 0xB2, 'G', 'A', '9', '4', 0x03, 0xC1, 0xFF, 0xFC, first, 0x80, 0xFF});
    u.insert(u.end(), {0, 0, 1, 0x01, 0x12});
    return u;
}

// The decoder hands out one frame for two field pictures: both fields' pairs
// come with it, whichever field's unit stamps it.
TEST(CaptionTracker, AFieldPairsCaptionsComeWithItsFrame) {
    CaptionTracker tracker;
    const Bytes top = FieldUnit(0, 1, 0xC1), bottom = FieldUnit(0, 2, 0xC2), next = FieldUnit(1, 1, 0xC4);
    const uint32_t first = tracker.TakeUnit(top.data(), top.size());
    // The bottom field completes the frame the top field began, so it gets the same stamp; the
    // next top field starts a new one.
    EXPECT_EQ(tracker.TakeUnit(bottom.data(), bottom.size()), first);
    const uint32_t later = tracker.TakeUnit(next.data(), next.size());
    EXPECT_NE(later, first);
    // `next` was taken in before this, so the tracker must hold the first frame's pairs while
    // later units arrive.
    tracker.PictureOut(first);
    ASSERT_EQ(tracker.Current().size(), 2u);
    EXPECT_EQ(tracker.Current()[0].bytes[0], 0xC1);
    EXPECT_EQ(tracker.Current()[1].bytes[0], 0xC2);
    tracker.PictureOut(later);
    // PictureOut replaces the current pairs and doesn't append: one pair is left, not three.
    ASSERT_EQ(tracker.Current().size(), 1u);
    EXPECT_EQ(tracker.Current()[0].bytes[0], 0xC4);
}

// A/53 cc_data payloads as they follow the user data start code.
Bytes A53(std::initializer_list<uint8_t> tail, uint8_t flags) {
    // The low five bits of `flags` are the triplet count and 0x40 is process_cc_data_flag, so 0xC2
    // promises two triplets. The count isn't derived from `tail`, so a case can make it lie.
    Bytes b = {'G', 'A', '9', '4', 0x03, flags, 0xFF};
    b.insert(b.end(), tail);
    return b;
}

TEST(CaptionUserData, A53KeepsOnlyValid608PairsThatFitTheUnit) {
    struct Case {
        const char* what;
        Bytes data;
        std::vector<std::vector<uint8_t>> expected;  // field, byte, byte
    };
    // In a triplet's first byte 0x04 means valid and the low two bits give the type: 0xFC is field
    // 1, 0xFD field 2, 0xFE and 0xFF DTVCC, and 0xF8 isn't valid. A count the unit can't hold
    // drops the whole set, even triplets that are complete: 0xDF promises 31 with one present, and
    // the cut case loses its first pair too. The last case is one byte short of the seven-byte
    // header.
    const Case cases[] = {
        {"both fields", A53({0xFC, 0x94, 0x20, 0xFD, 0x15, 0x2C, 0xFF}, 0xC2), {{1, 0x94, 0x20}, {2, 0x15, 0x2C}}},
        {"DTVCC and invalid left out",
         A53({0xFE, 0x01, 0x02, 0xFF, 0x03, 0x04, 0xF8, 0x94, 0x20, 0xFC, 0xC1, 0xC2}, 0xC4),
         {{1, 0xC1, 0xC2}}},
        {"cc_count past the unit", A53({0xFC, 0x94, 0x20, 0xFF}, 0xDF), {}},
        {"cut in a triplet", A53({0xFC, 0x94, 0x20, 0xFC, 0x94}, 0xC2), {}},
        {"process_cc_data_flag clear", A53({0xFC, 0x94, 0x20}, 0x81), {}},
        {"another identifier", Bytes{'G', 'A', '9', '5', 0x03, 0xC1, 0xFF, 0xFC, 0x94, 0x20}, {}},
        {"another type code", Bytes{'G', 'A', '9', '4', 0x06, 0xC1, 0xFF, 0xFC, 0x94, 0x20}, {}},
        {"header only", Bytes{'G', 'A', '9', '4', 0x03, 0xC0}, {}},
    };
    for (const Case& c : cases) {
        // An exact-size heap copy: the sanitizers catch any read past it.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[c.data.size()]);
        std::copy(c.data.begin(), c.data.end(), copy.get());
        std::vector<CaptionPair> pairs;
        ReadA53CcData(copy.get(), c.data.size(), &pairs);
        ASSERT_EQ(pairs.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < pairs.size(); ++i)
            EXPECT_EQ((std::vector<uint8_t>{pairs[i].field, pairs[i].bytes[0], pairs[i].bytes[1]}), c.expected[i])
                << c.what;
    }
}

TEST(CaptionUserData, DvdFieldsAlternateFromTheFirstFieldAndStopAtTheUnitsEnd) {
    struct Case {
        const char* what;
        Bytes data;
        std::vector<std::vector<uint8_t>> expected;
    };
    // Fields are numbered by alternation from the top bit of the flags, not by the FF or FE
    // marker. 0x03 has that bit clear, one block and the extra-field bit, so it gives 2, 1, 2
    // although all its markers are FF. 0xBE promises 31 blocks; unlike A/53, what was complete
    // before the end is kept. After a byte that is no marker, reading doesn't resume at the next
    // FF.
    const Case cases[] = {
        {"two blocks",
         {'C', 'C', 1, 0xF8, 0x84, 0xFF, 1, 2, 0xFE, 3, 4, 0xFF, 5, 6, 0xFE, 7, 8},
         {{1, 1, 2}, {2, 3, 4}, {1, 5, 6}, {2, 7, 8}}},
        {"field 2 first, both flagged odd, extra field",
         {'C', 'C', 1, 0xF8, 0x03, 0xFF, 1, 2, 0xFF, 3, 4, 0xFF, 5, 6},
         {{2, 1, 2}, {1, 3, 4}, {2, 5, 6}}},
        {"count past the unit", {'C', 'C', 1, 0xF8, 0xBE, 0xFF, 1, 2, 0xFE, 3}, {{1, 1, 2}}},
        {"a non-marker ends the fields", {'C', 'C', 1, 0xF8, 0x84, 0xFF, 1, 2, 0x00, 0, 0, 0xFF, 5, 6}, {{1, 1, 2}}},
        {"flags cut off", {'C', 'C', 1, 0xF8}, {}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<uint8_t[]> copy(new uint8_t[c.data.size()]);
        std::copy(c.data.begin(), c.data.end(), copy.get());
        std::vector<CaptionPair> fields;
        ReadDvdCaptions(copy.get(), c.data.size(), &fields);
        ASSERT_EQ(fields.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < fields.size(); ++i)
            EXPECT_EQ((std::vector<uint8_t>{fields[i].field, fields[i].bytes[0], fields[i].bytes[1]}), c.expected[i])
                << c.what;
    }
}

// Every cut of a unit that carries both forms: nothing is read past the cut
// (the sanitizers watch an exact-size copy), and a cut unit never yields more
// pairs than the whole one.
TEST(CaptionUserData, EveryCutOfAUnitIsReadSafely) {
    test::AccessUnitStreamOptions o;
    o.frames = 3;
    const test::AccessUnitStream plain = test::MakeAccessUnitStream(o);
    const CaptionScript script = test::ScheduleField1(test::PopOnCaption("CUT"), 3);
    // DVD captions go in first and A/53 into the result, so the first unit has a group header with
    // DVD data and a picture with A/53 data.
    const Bytes both = test::InsertA53Captions(test::InsertDvdCaptions(plain.elementary, script), script);
    const Bytes first = test::SplitAccessUnits(both).at(0);
    UnitCaptions whole;
    ReadUnitCaptions(first.data(), first.size(), &whole);
    // Picture 0 has one A/53 pair for each field, while the DVD data in the group header covers
    // all three pictures: 3 × 2 = 6 fields.
    ASSERT_EQ(whole.a53Pairs.size(), 2u);
    ASSERT_EQ(whole.dvdFields.size(), 6u);
    // Runs through the full size, so the uncut unit is read once as well.
    for (size_t cut = 0; cut <= first.size(); ++cut) {
        std::unique_ptr<uint8_t[]> copy(new uint8_t[cut + 1]);
        std::copy(first.begin(), first.begin() + static_cast<ptrdiff_t>(cut), copy.get());
        UnitCaptions part;
        // A cut of 0 passes a null pointer with length 0, which the reader has to accept.
        ReadUnitCaptions(cut ? copy.get() : nullptr, cut, &part);
        EXPECT_LE(part.a53Pairs.size(), whole.a53Pairs.size()) << cut;
        EXPECT_LE(part.dvdFields.size(), whole.dvdFields.size()) << cut;
    }
}

// Damaged counts in a whole stream: the pictures decode as before, no caption
// comes from the damaged units.
TEST(EngineCaptions, DamagedUserDataChangesNoPicture) {
    test::AccessUnitStreamOptions o;
    o.frames = 8;
    o.gopSize = 8;
    const test::AccessUnitStream plain = test::MakeAccessUnitStream(o);
    Bytes damaged = test::InsertA53Captions(plain.elementary, test::ScheduleField1(test::PopOnCaption("X"), 8));
    // The flags byte is at offset 5, after the four identifier bytes and the type code; the bound
    // keeps each index inside the stream. 31 triplets would need 93 bytes.
    for (size_t i = 0; i + 9 < damaged.size(); ++i)
        if (damaged[i] == 'G' && damaged[i + 1] == 'A' && damaged[i + 2] == '9' && damaged[i + 3] == '4')
            damaged[i + 5] = 0xDF;  // cc_count 31
    const std::vector<Decoded> before = DecodeStream(plain.sequenceHeader, plain.elementary);
    const std::vector<Decoded> after = DecodeStream(plain.sequenceHeader, damaged);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].luma, before[i].luma) << i;
        // Each A/53 unit was damaged, so no picture may have pairs left, not even those whose
        // single triplets are intact.
        EXPECT_TRUE(after[i].pairs.empty()) << i;
    }
}

}  // namespace
