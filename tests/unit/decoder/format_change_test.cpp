// A stream whose sequence headers change the picture size or aspect ratio in
// mid-stream, as DVB channel switches and DVD menus do: every picture leaves
// once, in order, at its own size, after the output type was renegotiated for
// it; a refused renegotiation ends the stream without a clipped picture.
#include <gtest/gtest.h>

#include <cstring>

#include "decoder/decoder_harness.h"

namespace {

using test::Cut;
using test::DecoderHarness;
using test::ElementaryStream;
using test::ElementaryStreamOptions;
using test::I420Picture;

constexpr uint8_t kAspect4x3 = 2;
constexpr uint8_t kAspect16x9 = 3;

// Every sequence header of `s` says `aspect`; the pictures stay as they are.
void SetAspect(ElementaryStream& s, uint8_t aspect) {
    std::vector<uint8_t>& b = s.bytes;
    // The bound leaves eight bytes from `i`, so `b[i + 7]` exists: four bytes of start code, three
    // that pack the 12-bit width and height, then the byte whose high half is the aspect code. The
    // low half is the frame rate code and must survive: 0x23 with aspect 3 becomes 0x33.
    for (size_t i = 0; i + 8 <= b.size(); ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0xB3)
            b[i + 7] = static_cast<uint8_t>((aspect << 4) | (b[i + 7] & 0x0F));
}

struct Piece {
    int width, height;
    uint8_t aspect;
};

// `joined` is what the decoder is fed; `streams` keeps each piece with the pictures expected from
// it, in the same order, so the tests can walk both together.
struct Pieces {
    std::vector<ElementaryStream> streams;
    std::vector<uint8_t> joined;
};

// The pieces one after another; without sequence end codes between them
// unless `endCodes` (a broadcast switches channels without one).
Pieces Join(const std::vector<Piece>& pieces, bool endCodes) {
    Pieces out;
    for (const Piece& p : pieces) {
        ElementaryStreamOptions o;
        o.width = p.width;
        o.height = p.height;
        // Nine pictures a piece: the literal 18 expected further down is two such pieces.
        o.frames = 9;
        o.gop = 6;
        o.bFrames = 2;
        ElementaryStream s = test::MakeElementaryStream(o);
        SetAspect(s, p.aspect);
        // The sequence end code is the last four bytes of a piece, so leaving it out means
        // stopping four bytes early. The last piece loses its code too. The copy has to come
        // before the move below, which empties `s`.
        out.joined.insert(out.joined.end(), s.bytes.begin(), s.bytes.end() - (endCodes ? 0 : 4));
        out.streams.push_back(std::move(s));
    }
    return out;
}

// A delivered YV12 picture of `width` x `height` (stride = width, as offered).
I420Picture FromYv12(const std::vector<uint8_t>& bytes, int width, int height) {
    I420Picture p;
    p.width = width;
    p.height = height;
    // For 96x64 this gives 6144 luma bytes and 48 * 32 = 1536 for each chroma plane, 9216 in all.
    const size_t luma = size_t(width) * height, chroma = size_t(width / 2) * (height / 2);
    // A buffer too short for the size asked gives a picture with empty planes, instead of reading
    // past its end.
    if (bytes.size() < luma + 2 * chroma)
        return p;
    p.y.assign(bytes.begin(), bytes.begin() + luma);
    // YV12 stores V ahead of U, so the planes are taken in that order; swapping them would
    // exchange the colours while every size still fitted.
    p.v.assign(bytes.begin() + luma, bytes.begin() + luma + chroma);
    p.u.assign(bytes.begin() + luma + chroma, bytes.begin() + luma + 2 * chroma);
    return p;
}

const BITMAPINFOHEADER& BitmapOf(const AM_MEDIA_TYPE& type) { return *CEMMediaType::BitmapInfoHeaderOf(type); }

// The steps change the width alone, then both dimensions, then size and aspect together, twice.
// Neighbours must differ, and so must the last and the first: the test counts one renegotiation
// per boundary, and plays the list twice.
const std::vector<Piece> kSwitches = {{176, 144, kAspect4x3},
                                      {128, 144, kAspect4x3},
                                      {96, 64, kAspect4x3},
                                      {176, 144, kAspect16x9},
                                      {240, 160, kAspect4x3}};

// The parameter says whether sequence end codes stay between the pieces.
class FormatChange : public ::testing::TestWithParam<bool> {};

TEST_P(FormatChange, EveryPictureLeavesOnceAtItsOwnSizeAfterARenegotiation) {
    const Pieces pieces = Join(kSwitches, GetParam());
    DecoderHarness h;
    ASSERT_TRUE(h.Connect(pieces.joined, MEDIASUBTYPE_YV12, false));
    h.owner.codec = h.decoder.get();
    for (uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        // Pictures are counted afresh in each round, but `renegotiations` runs on: four boundaries
        // in the first round, then five more changes make 9.
        h.delivered.clear();
        h.FeedStream(pieces.joined, Cut{0, seed, 3000});
        h.EndOfStream();
        size_t at = 0;
        for (size_t k = 0; k < pieces.streams.size(); ++k) {
            const ElementaryStream& s = pieces.streams[k];
            for (size_t i = 0; i < s.pictures.size(); ++i, ++at) {
                // This has to be an ASSERT, since the next lines index `delivered` with `at`.
                ASSERT_LT(at, h.delivered.size()) << "piece " << k << " picture " << i << " never left";
                // The size is checked apart from the content, so a picture sent in the previous
                // layout shows up as such: 27648 bytes at 128x144 against 38016 at 176x144.
                EXPECT_EQ(h.delivered[at].bytes.size(), size_t(s.width) * s.height * 3 / 2) << k << "/" << i;
                EXPECT_TRUE(FromYv12(h.delivered[at].bytes, s.width, s.height) == s.pictures[i])
                    << "piece " << k << " picture " << i;
            }
        }
        // `at` now equals the number of pictures expected, so a picture delivered twice or left
        // over fails here.
        EXPECT_EQ(h.delivered.size(), at);
        // The second round starts where the first ended (at 240x160): its
        // first piece is a change too.
        EXPECT_EQ(h.owner.renegotiations, seed == 1 ? 4 : 9);
        h.decoder->StopStreaming();
        ASSERT_EQ(h.decoder->StartStreaming(), S_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(EndCodes, FormatChange, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithSequenceEnd" : "WithoutSequenceEnd"; });

TEST(FormatChangeProposal, OffersTheCurrentKindFirstAtTheNewSizeAndAspect) {
    const Pieces pieces = Join({{176, 144, kAspect4x3}, {96, 64, kAspect16x9}}, false);
    DecoderHarness h;
    ASSERT_TRUE(h.Connect(pieces.joined, MEDIASUBTYPE_YV12, false));
    h.owner.codec = h.decoder.get();
    h.owner.acceptedProposal = 1;  // downstream refuses the first
    h.FeedStream(pieces.joined, Cut{0, 1, 5000});
    h.EndOfStream();
    ASSERT_EQ(h.owner.renegotiations, 1);
    const CMediaTypeList& told = h.owner.toldProposals;
    // More than two entries means that the list goes on after both forms of the current subtype,
    // and that the reads of entries 0 and 1 are in range.
    ASSERT_GT(told.Count(), 2u);
    EXPECT_TRUE(IsEqualGUID(told.At(0).subtype, MEDIASUBTYPE_YV12));
    EXPECT_TRUE(IsEqualGUID(told.At(0).formattype, FORMAT_VideoInfo2));
    EXPECT_TRUE(IsEqualGUID(told.At(1).subtype, MEDIASUBTYPE_YV12));
    EXPECT_TRUE(IsEqualGUID(told.At(1).formattype, FORMAT_VideoInfo));
    // Later proposals count as well: one left at 176x144 would let downstream agree to a size the
    // stream no longer has.
    for (size_t i = 0; i < told.Count(); ++i) {
        EXPECT_EQ(BitmapOf(told.At(i)).biWidth, 96);
        EXPECT_EQ(BitmapOf(told.At(i)).biHeight, 64);
    }
    // Only VIDEOINFOHEADER2 has fields for the picture aspect, so the ratio can be checked on the
    // first proposal but not on the second, which is a plain VIDEOINFOHEADER.
    const VIDEOINFOHEADER2* first = CEMMediaType::VideoInfoHeader2Of(told.At(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->dwPictAspectRatioX, 16u);
    EXPECT_EQ(first->dwPictAspectRatioY, 9u);
    // The input type told carries the new header and size; the decoder answers for it.
    const AM_MEDIA_TYPE& input = h.owner.toldInput.At(0);
    EXPECT_EQ(BitmapOf(input).biWidth, 96);
    EXPECT_EQ(BitmapOf(input).biHeight, 64);
    EXPECT_EQ(BitmapOf(h.decoder->StoredInputType()).biWidth, 96);
    // Entry 1 is the proposal that was accepted, so the pair checked is the one now in force.
    EXPECT_EQ(h.decoder->CheckTransform(&input, &told.At(1)), S_OK);
    AM_MEDIA_TYPE offered;
    ASSERT_EQ(h.decoder->GetMediaType(0, &offered), S_OK);
    EXPECT_EQ(BitmapOf(offered).biWidth, 96);
    // GetMediaType fills in a format block that the caller owns, so it is released here, after the
    // last read through `offered`.
    FreeMediaType(offered);
    const ElementaryStream& last = pieces.streams.back();
    ASSERT_EQ(h.delivered.size(), pieces.streams.front().pictures.size() + last.pictures.size());
    EXPECT_TRUE(FromYv12(h.delivered.back().bytes, 96, 64) == last.pictures.back());
}

TEST(FormatChangeProposal, AnAspectChangeKeepsAVideoInfoOutputWithoutAsking) {
    const Pieces pieces = Join({{176, 144, kAspect4x3}, {176, 144, kAspect16x9}}, false);
    DecoderHarness h;
    ASSERT_TRUE(h.Connect(pieces.joined, MEDIASUBTYPE_YV12, true));
    h.owner.codec = h.decoder.get();
    h.FeedStream(pieces.joined, Cut{0, 1, 5000});
    h.EndOfStream();
    // A VIDEOINFOHEADER has no aspect fields, so with the size unchanged there is nothing new to
    // tell downstream, and the 18 pictures of both pieces go out under the type already agreed.
    EXPECT_EQ(h.owner.renegotiations, 0);
    EXPECT_EQ(h.delivered.size(), 18u);
}

TEST(FormatChangeRefused, EndsTheStreamAfterTheOldPicturesWithNothingClipped) {
    const Pieces pieces = Join({{176, 144, kAspect4x3}, {96, 64, kAspect4x3}}, false);
    DecoderHarness h;
    ASSERT_TRUE(h.Connect(pieces.joined, MEDIASUBTYPE_YV12, false));
    h.owner.codec = h.decoder.get();
    // No proposal has index -1, so the owner accepts none of them.
    h.owner.acceptedProposal = -1;
    HRESULT last = S_OK;
    // The samples are fed by hand because the failing result itself is under test; the loop stops
    // at the first failure and keeps its code in `last`.
    for (size_t offset = 0; offset < pieces.joined.size() && SUCCEEDED(last); offset += 4000)
        last = h.Feed(pieces.joined.data() + offset, std::min<size_t>(4000, pieces.joined.size() - offset));
    EXPECT_EQ(last, VFW_E_CHANGING_FORMAT);
    EXPECT_EQ(h.Feed(pieces.joined.data(), 100), VFW_E_CHANGING_FORMAT) << "refused until streaming starts again";
    h.EndOfStream();
    const ElementaryStream& first = pieces.streams.front();
    // Exactly the first piece's pictures are expected: those still held back at the change must go
    // out before the refusal, and no 96x64 picture may follow in a 176x144 frame.
    ASSERT_EQ(h.delivered.size(), first.pictures.size());
    for (size_t i = 0; i < first.pictures.size(); ++i)
        EXPECT_TRUE(FromYv12(h.delivered[i].bytes, 176, 144) == first.pictures[i]) << i;
}

}  // namespace
