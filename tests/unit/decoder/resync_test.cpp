// Which pictures leave the decoder codec object after a gap in its input and
// around a seek: the decision follows the picture (the unit that coded it),
// not the input sample during which the reorder delay releases it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/clean_start_gate.h"
#include "decoder/decoder_harness.h"
#include "mpeg/start_codes.h"

namespace {

using test::DecoderHarness;
using test::ElementaryStream;
using test::ElementaryStreamOptions;
using vantor::mpeg::FindStartCodeOf;
using vantor::mpeg::kNoStartCode;

// One coded picture of a stream: where its unit (with the sequence and group
// headers before it) begins, and where it lies in display order.
struct Unit {
    size_t start = 0;
    int display = 0;
    int type = 0;  // picture_coding_type: 1 I, 2 P, 3 B
};

std::vector<Unit> UnitsOf(const std::vector<uint8_t>& es) {
    std::vector<Unit> units;
    const uint8_t* b = es.data();
    int groupBase = 0, picturesInGroup = 0;
    size_t previous = 0;
    for (size_t at = FindStartCodeOf(b, es.size(), 0x00); at != kNoStartCode;
         at = FindStartCodeOf(b, es.size(), 0x00, at + 4)) {
        Unit u;
        const size_t from = units.empty() ? 0 : previous + 4;
        const size_t sequence = FindStartCodeOf(b, at, 0xB3, from);
        const size_t group = FindStartCodeOf(b, at, 0xB8, from);
        if (group != kNoStartCode) {
            groupBase += picturesInGroup;
            picturesInGroup = 0;
        }
        u.start = sequence != kNoStartCode ? sequence : group != kNoStartCode ? group : at;
        u.display = groupBase + ((b[at + 4] << 2) | (b[at + 5] >> 6));
        u.type = (b[at + 5] >> 3) & 7;
        ++picturesInGroup;
        units.push_back(u);
        previous = at;
    }
    return units;
}

const ElementaryStream& ThreeGroups() {
    static const ElementaryStream s = [] {
        ElementaryStreamOptions o;
        o.frames = 18;
        return test::MakeElementaryStream(o);
    }();
    return s;
}

void ExpectPictures(const DecoderHarness& h, const ElementaryStream& s, const std::vector<int>& displayIndices) {
    auto pictures = h.Yv12Pictures(s.width, s.height);
    ASSERT_EQ(pictures.size(), displayIndices.size());
    for (size_t i = 0; i < pictures.size(); ++i)
        EXPECT_TRUE(pictures[i] == s.pictures[size_t(displayIndices[i])])
            << "delivered " << i << " should be picture " << displayIndices[i];
}

std::vector<int> Range(int first, int end) {
    std::vector<int> v;
    for (int i = first; i < end; ++i)
        v.push_back(i);
    return v;
}

TEST(Resync, StreamsMakeSense) {
    const auto units = UnitsOf(ThreeGroups().bytes);
    ASSERT_EQ(units.size(), 18u);
    ASSERT_EQ(ThreeGroups().pictures.size(), 18u);
    EXPECT_EQ(units[0].type, 1);
    EXPECT_EQ(units[4].type, 1) << "second group: I6 after I0 P3 B1 B2";
    EXPECT_EQ(units[5].type, 3) << "an open group: B pictures before I6 follow it";
}

// Upstream delivers the stream with neither times nor sync points, the first
// sample discontinuous: the stream's own first I picture resumes delivery.
TEST(Resync, UnflaggedStreamAfterADiscontinuityIsDeliveredWhole) {
    const ElementaryStream& s = ThreeGroups();
    for (size_t piece : {s.bytes.size(), size_t{2048}, size_t{184}}) {
        DecoderHarness h;
        ASSERT_TRUE(h.Connect(s.bytes, MEDIASUBTYPE_YV12));
        DecoderHarness::Marks marks;
        marks.discontinuity = true;
        for (size_t at = 0; at < s.bytes.size(); at += piece) {
            const size_t n = std::min(piece, s.bytes.size() - at);
            HRESULT hr = h.Feed(s.bytes.data() + at, n, marks);
            ASSERT_TRUE(hr == S_OK || hr == S_FALSE);
            marks.discontinuity = false;
        }
        h.EndOfStream();
        SCOPED_TRACE("samples of " + std::to_string(piece) + " bytes");
        ExpectPictures(h, s, Range(0, 18));
    }
}

// A gap inside the stream, without a flush: the engine still holds the old
// references, so the pictures that predict across the gap decode wrong. They
// are decoded but not shown; delivery resumes at the next I picture, without
// the open group's leading B pictures.
TEST(Resync, AfterAGapMidGroupDeliveryResumesAtTheNextIntraPicture) {
    const ElementaryStream& s = ThreeGroups();
    const auto units = UnitsOf(s.bytes);
    // I0 P3 B1 B2, then from P9 (of the second group) on.
    const size_t cut = units[4].start, resume = units[7].start;
    ASSERT_EQ(units[7].type, 2);
    for (bool syncPoint : {false, true}) {
        DecoderHarness h;
        ASSERT_TRUE(h.Connect(s.bytes, MEDIASUBTYPE_YV12));
        h.Feed(s.bytes.data(), cut);
        DecoderHarness::Marks marks;
        marks.discontinuity = true;
        marks.syncPoint = syncPoint;
        h.Feed(s.bytes.data() + resume, s.bytes.size() - resume, marks);
        h.EndOfStream();
        if (!syncPoint) {
            std::vector<int> expected = Range(0, 4);
            for (int i : Range(12, 18))
                expected.push_back(i);
            ExpectPictures(h, s, expected);
        } else {
            // Upstream vouches for the sample: everything decoded is shown, as before.
            EXPECT_GT(h.delivered.size(), 4u + 6u);
        }
    }
}

// One sample per unit, the units up to I6 preroll (a seek to picture 4): the
// anchors they coded leave during later samples and must still not be shown.
TEST(Resync, PrerollFollowsThePictureThroughTheReorderDelay) {
    const ElementaryStream& s = ThreeGroups();
    const auto units = UnitsOf(s.bytes);
    DecoderHarness h;
    ASSERT_TRUE(h.Connect(s.bytes, MEDIASUBTYPE_YV12));
    std::vector<int> expected;
    for (size_t i = 0; i < units.size(); ++i) {
        const size_t end = i + 1 < units.size() ? units[i + 1].start : s.bytes.size();
        const bool preroll = i <= 4;
        h.Feed(s.bytes.data() + units[i].start, end - units[i].start, preroll);
    }
    h.EndOfStream();
    for (int d = 0; d < 18; ++d)
        if (d > 3 && d != 6)
            expected.push_back(d);
    ExpectPictures(h, s, expected);
}

// The gate itself, on units in coding order.
struct GateUnit {
    char type;         // 'I', 'P', 'B'
    int reference;     // temporal_reference
    bool closedGroup;  // the unit begins with a group header saying closed_gop
};

std::vector<uint8_t> UnitBytes(const GateUnit& u) {
    std::vector<uint8_t> b;
    if (u.closedGroup || u.type == 'I')
        b.insert(b.end(), {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, uint8_t(u.closedGroup ? 0x40 : 0x00)});
    const int code = u.type == 'I' ? 1 : u.type == 'P' ? 2 : 3;
    b.insert(b.end(),
             {0, 0, 1, 0x00, uint8_t(u.reference >> 2), uint8_t(((u.reference & 3) << 6) | (code << 3)), 0xFF, 0xF8});
    return b;
}

UMC::FrameType FrameTypeOf(char type) {
    return type == 'I' ? UMC::I_PICTURE : type == 'P' ? UMC::P_PICTURE : UMC::B_PICTURE;
}

struct GateCase {
    const char* name;
    std::vector<GateUnit> units;
    std::string shown;  // one letter per unit: y shown, n not
};

class GateCases : public ::testing::TestWithParam<GateCase> {};

TEST_P(GateCases, ShowsOnlyPicturesThatDecodeFromAfterTheGap) {
    vantor::CleanStartGate gate;
    gate.Close();
    std::string shown;
    for (const GateUnit& u : GetParam().units) {
        const auto bytes = UnitBytes(u);
        shown += gate.TakeUnit(FrameTypeOf(u.type), bytes.data(), bytes.size()) ? 'y' : 'n';
    }
    EXPECT_EQ(shown, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Resync, GateCases,
    ::testing::Values(
        GateCase{"mid_group",
                 {{'P', 5, false}, {'B', 3, false}, {'I', 2, false}, {'P', 5, false}, {'B', 3, false}},
                 "nnyyy"},
        GateCase{"open_group",
                 {{'I', 2, false}, {'B', 0, false}, {'B', 1, false}, {'P', 5, false}, {'B', 3, false}},
                 "ynnyy"},
        GateCase{"closed_group", {{'I', 2, true}, {'B', 0, false}, {'B', 1, false}, {'P', 5, false}}, "yyyy"},
        GateCase{"intra_field_pair",
                 {{'I', 2, false}, {'P', 2, false}, {'B', 0, false}, {'B', 0, false}, {'P', 5, false}, {'B', 3, false}},
                 "yynnyy"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
