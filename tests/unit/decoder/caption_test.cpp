// The codec object tells its owner each picture's captions just before the
// picture leaves, through the caller's sample or the owner link, whatever the
// cut of the input; the pictures are those of the stream without captions.
#include <gtest/gtest.h>

#include <ostream>

#include "decoder/decoder_harness.h"
#include "support/caption_stream.h"

namespace {

using test::CaptionScript;
using test::DecoderHarness;
using test::PicturePairs;

// The stream without captions supplies the expected pictures, while the decoder is fed the
// captioned bytes. The inserted pairs have one entry for each picture.
struct CaptionedStream {
    test::ElementaryStream plain;
    std::vector<uint8_t> bytes;
    std::vector<PicturePairs> inserted;
};

CaptionedStream MakeCaptioned(bool dvd, bool interlaced) {
    test::ElementaryStreamOptions o;
    o.interlaced = interlaced;
    CaptionedStream s;
    s.plain = test::MakeElementaryStream(o);
    std::vector<test::CcPair> pairs = test::RollUpCaption("LEAVES WITH ITS PICTURE");
    // The schedule is made for exactly as many pictures as the plain stream has, so the inserted
    // list can be compared picture by picture.
    const CaptionScript script = test::ScheduleField1(pairs, s.plain.pictures.size(), 2);
    s.bytes = dvd ? test::InsertDvdCaptions(s.plain.bytes, script, &s.inserted)
                  : test::InsertA53Captions(s.plain.bytes, script, &s.inserted);
    return s;
}

// Converts the decoder's pairs to the test's own type so both sides compare field by field.
PicturePairs AsPairs(const std::vector<vantor::CaptionPair>& pairs) {
    PicturePairs out;
    for (const vantor::CaptionPair& p : pairs) {
        test::CcPair c;
        c.field = p.field;
        c.bytes[0] = p.bytes[0];
        c.bytes[1] = p.bytes[1];
        out.push_back(c);
    }
    return out;
}

// Pictures, deliveries and inserted pairs share one index, so the sizes must agree before the
// loop. A picture must be announced even when it has no pairs, in which case its list has to be
// empty.
void ExpectEachPictureWithItsCaptions(const DecoderHarness& h, const CaptionedStream& s) {
    const auto pictures = h.Yv12Pictures(s.plain.width, s.plain.height);
    ASSERT_EQ(pictures.size(), s.inserted.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_TRUE(pictures[i] == s.plain.pictures[i]) << "picture " << i;
        EXPECT_TRUE(h.delivered[i].captions.announced) << "picture " << i;
        EXPECT_EQ(AsPairs(h.delivered[i].captions.pairs), s.inserted[i]) << "picture " << i;
    }
}

struct Case {
    const char* name;
    bool dvd;
    bool interlaced;
    // Chooses the way out: the sample passed in by the caller, or delivery over the owner link.
    bool callerSample;
    test::Cut cut;
};

// Keeps CTest's names free of addresses.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CodecObjectCaptions : public ::testing::TestWithParam<Case> {};

TEST_P(CodecObjectCaptions, EachPictureLeavesAfterItsCaptions) {
    const Case& c = GetParam();
    const CaptionedStream s = MakeCaptioned(c.dvd, c.interlaced);
    DecoderHarness h;
    h.callerSample = c.callerSample;
    ASSERT_TRUE(h.Connect(s.bytes, MEDIASUBTYPE_YV12));
    h.FeedStream(s.bytes, c.cut);
    // Pictures still held by the decoder leave only here, so the comparison has to wait for it.
    h.EndOfStream();
    ExpectEachPictureWithItsCaptions(h, s);
}

// Both carriages run over both delivery paths. The interlaced streams run with the caller's sample
// only.
INSTANTIATE_TEST_SUITE_P(Streams, CodecObjectCaptions,
                         ::testing::Values(Case{"A53WholeUnits", false, false, true, test::Cut{1u << 30}},
                                           Case{"A53InterlacedSevenBytes", false, true, true, test::Cut{7}},
                                           Case{"A53OwnerLinkRandom", false, false, false, test::Cut{0, 5, 3000}},
                                           Case{"DvdInterlacedRandom", true, true, true, test::Cut{0, 9, 2000}},
                                           Case{"DvdOwnerLinkWholeUnits", true, false, false, test::Cut{1u << 30}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A flush in the middle: what comes after carries only its own captions.
TEST(CodecObjectCaptions, AFlushLeavesNoStaleCaptions) {
    const CaptionedStream s = MakeCaptioned(false, false);
    DecoderHarness h;
    ASSERT_TRUE(h.Connect(s.bytes, MEDIASUBTYPE_YV12));
    // Half the bytes can end in the middle of a picture, so captions may have been read whose
    // picture never leaves.
    h.FeedStream(std::vector<uint8_t>(s.bytes.begin(), s.bytes.begin() + s.bytes.size() / 2), test::Cut{500});
    EXPECT_EQ(h.decoder->BeginFlush(), S_OK);
    EXPECT_EQ(h.decoder->EndFlush(), S_OK);
    // Forgetting the first half's deliveries lets the full stream be compared from index 0. A pair
    // surviving the flush would show as an extra one on an early picture.
    h.delivered.clear();
    h.FeedStream(s.bytes, test::Cut{500});
    h.EndOfStream();
    ExpectEachPictureWithItsCaptions(h, s);
}

}  // namespace
