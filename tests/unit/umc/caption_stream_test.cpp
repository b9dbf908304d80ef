// The tests' caption inserter, checked against libavcodec: the rewritten
// stream decodes to the same pictures, and libavcodec's own caption export
// (AV_FRAME_DATA_A53_CC, which it also fills from DVD group user data) gives
// back the inserted pairs.
#include "support/caption_stream.h"

#include <gtest/gtest.h>

#include <ostream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstring>

#include "support/stream_maker.h"
#include "umc/stream_maker.h"

namespace test {
namespace {

// What one decoded frame is reduced to: chroma is left out, so a picture comparison rests on the
// luma plane alone.
struct DecodedPicture {
    Bytes luma;
    std::vector<CcPair> pairs;  // from the frame's A53 side data, 608 only
};

// Side data is a run of three-byte entries, a head byte and then the two caption bytes. A frame
// without such side data gives an empty list, not an error.
std::vector<CcPair> PairsOfSideData(const AVFrame* frame) {
    std::vector<CcPair> pairs;
    const AVFrameSideData* sd = av_frame_get_side_data(frame, AV_FRAME_DATA_A53_CC);
    // The null test comes first, so sd->size is not read without side data, and i + 3 keeps an
    // incomplete last entry from being read.
    for (size_t i = 0; sd && i + 3 <= static_cast<size_t>(sd->size); i += 3) {
        const uint8_t head = sd->data[i];
        // Bit 2 of the head marks the entry as valid and the low two bits give its type. 0xFC is
        // valid field 1, 0xFD valid field 2, 0xFE is digital caption data and 0xF8 is not valid;
        // the last two are skipped.
        if (!(head & 0x04) || (head & 0x03) > 1)
            continue;
        CcPair p;
        p.field = (head & 0x03) == 0 ? 1 : 2;
        p.bytes[0] = sd->data[i + 1];
        p.bytes[1] = sd->data[i + 2];
        pairs.push_back(p);
    }
    return pairs;
}

std::vector<DecodedPicture> DecodeWithSideData(const Bytes& es) {
    std::vector<DecodedPicture> out;
    EXPECT_TRUE(test::ForEachLibavcodecFrame(SplitAccessUnits(es), [&](const AVFrame* frame) {
        DecodedPicture d;
        d.luma = test::PictureOf(frame).y;
        d.pairs = PairsOfSideData(frame);
        out.push_back(d);
    }));
    return out;
}

// Joins the pairs in picture order and drops the picture boundaries, for checks where only the
// sequence matters.
std::vector<CcPair> Concatenated(const std::vector<PicturePairs>& perPicture) {
    std::vector<CcPair> all;
    for (const PicturePairs& p : perPicture)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct MakerCase {
    const char* name;
    bool dvd;
    bool interlaced;
};

// Keeps CTest's names free of addresses.
void PrintTo(const MakerCase& c, std::ostream* os) { *os << c.name; }

class CaptionStreamMaker : public ::testing::TestWithParam<MakerCase> {};

TEST_P(CaptionStreamMaker, LibavcodecDecodesTheSamePicturesAndReadsThePairsBack) {
    AccessUnitStreamOptions o;
    o.frames = 14;
    // 14 pictures in groups of 7 ask for two groups, so the DVD form is tested beyond its first
    // group, and B pictures let coded and shown order differ.
    o.gopSize = 7;
    o.maxBFrames = 2;
    o.interlaced = GetParam().interlaced;
    const AccessUnitStream plain = MakeAccessUnitStream(o);
    const CaptionScript script = ScheduleField1(PopOnCaption("HELLO"), o.frames, 1);

    std::vector<PicturePairs> inserted;
    const Bytes captioned = GetParam().dvd ? InsertDvdCaptions(plain.elementary, script, &inserted)
                                           : InsertA53Captions(plain.elementary, script, &inserted);
    ASSERT_EQ(inserted.size(), static_cast<size_t>(o.frames));
    EXPECT_EQ(inserted, std::vector<PicturePairs>(script.pictures.begin(), script.pictures.end()));
    EXPECT_EQ(TextOfPairs(Concatenated(inserted)), "HELLO");

    const std::vector<DecodedPicture> before = DecodeWithSideData(plain.elementary);
    const std::vector<DecodedPicture> after = DecodeWithSideData(captioned);
    // The loop below indexes both lists with the same i, so a different count has to end the test
    // here.
    ASSERT_EQ(after.size(), before.size());
    std::vector<PicturePairs> read;
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].luma, before[i].luma) << "picture " << i;
        read.push_back(after[i].pairs);
    }
    // libavcodec hangs a DVD group's pairs all on its first picture, which
    // in a closed group is also the first shown: the order still holds.
    if (GetParam().dvd)
        EXPECT_EQ(Concatenated(read), Concatenated(inserted));
    else
        EXPECT_EQ(read, inserted);
}

INSTANTIATE_TEST_SUITE_P(Forms, CaptionStreamMaker,
                         ::testing::Values(MakerCase{"A53Progressive", false, false},
                                           MakerCase{"A53Interlaced", false, true},
                                           MakerCase{"DvdProgressive", true, false},
                                           MakerCase{"DvdInterlaced", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CaptionText, PairsCarryOddParityAndSpellTheText) {
    // Bit 7 is set only when the lower bits hold an even number of ones: 0x14 has two and becomes
    // 0x94, 0x20 has one and stays, 0x00 has none and becomes 0x80.
    EXPECT_EQ(WithOddParity(0x14), 0x94);
    EXPECT_EQ(WithOddParity(0x20), 0x20);
    EXPECT_EQ(WithOddParity(0x00), 0x80);
    // A byte that already has odd parity must come back unchanged. The first text has 11
    // characters, so it cannot fill whole pairs, yet it must read back without an extra character.
    for (const auto& pairs : {PopOnCaption("Odd length!"), RollUpCaption("ROLL UP 2")}) {
        for (const CcPair& p : pairs)
            for (uint8_t b : p.bytes)
                EXPECT_EQ(WithOddParity(b), b);
    }
    EXPECT_EQ(TextOfPairs(PopOnCaption("Odd length!")), "Odd length!");
    EXPECT_EQ(TextOfPairs(RollUpCaption("ROLL UP 2")), "ROLL UP 2");
}

}  // namespace
}  // namespace test
