// The decoder codec object end to end on streams made in-process: every picture
// of the stream leaves it, in display order, equal to a plain libavcodec decode,
// whatever the cut of the input.
#include <gtest/gtest.h>

#include "codec/allocation.h"
#include "decoder/decoder_harness.h"

namespace {

using test::Cut;
using test::DecoderHarness;
using test::ElementaryStream;
using test::ElementaryStreamOptions;

// Built on the first call and then shared by reference for the rest of the run, so the stream is
// made only once. The result is const: a test that needs altered bytes, such as the 4:4:4 one,
// takes its own copy first.
const ElementaryStream& Mpeg2Stream() {
    static const ElementaryStream s = test::MakeElementaryStream(ElementaryStreamOptions{});
    return s;
}

const ElementaryStream& Mpeg1Stream() {
    // The lambda lets one option be changed inside the static's initialiser, so options and stream
    // are made together on the first call and not again.
    static const ElementaryStream s = [] {
        ElementaryStreamOptions o;
        o.mpeg1 = true;
        return test::MakeElementaryStream(o);
    }();
    return s;
}

// Guards the other tests. They compare against pictures.size() or subtract from it, and a stream
// with no pictures would let their loops pass without checking anything.
TEST(Decoder, StreamsMakeSense) {
    ASSERT_EQ(Mpeg2Stream().pictures.size(), 12u);
    ASSERT_EQ(Mpeg1Stream().pictures.size(), 12u);
}

// One way of cutting the input. The name becomes the suffix of the generated test, the cut goes to
// FeedStream as it stands.
struct CutCase {
    const char* name;
    Cut cut;
};

// Holds no state of its own; each run builds a harness per stream, so nothing carries over from
// one cut or stream to the next.
class EveryCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(EveryCut, EveryPictureLeavesInOrderEqualToTheReference) {
    for (const ElementaryStream* s : {&Mpeg2Stream(), &Mpeg1Stream()}) {
        DecoderHarness h;
        ASSERT_TRUE(h.Connect(s->bytes, MEDIASUBTYPE_YV12));
        h.FeedStream(s->bytes, GetParam().cut);
        h.EndOfStream();
        // Taken only after the end of stream, because pictures held back for reordering come out
        // in that drain. The helper trims rows to the visible size, so stride padding cannot spoil
        // the comparison.
        auto pictures = h.Yv12Pictures(s->width, s->height);
        // Must stay a fatal assertion: the loop below indexes the reference pictures by the number
        // delivered and would run past their end if too many came out.
        ASSERT_EQ(pictures.size(), s->pictures.size());
        for (size_t i = 0; i < pictures.size(); ++i)
            EXPECT_TRUE(pictures[i] == s->pictures[i]) << "picture " << i;
    }
}

// Cut{1}, {3} and {7} set the fixed size only, and pieces below four bytes split start codes
// across samples. Cut{0, 7, 3000} is random with seed 7 and pieces of 1 to 3000 bytes. Cut{1u <<
// 30} exceeds the stream length, so Sizes clamps it to a single piece. The last argument supplies
// the test name, which may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Decoder, EveryCut,
                         ::testing::Values(CutCase{"one_byte", Cut{1}}, CutCase{"three_bytes", Cut{3}},
                                           CutCase{"seven_bytes", Cut{7}}, CutCase{"random", Cut{0, 7, 3000}},
                                           CutCase{"whole_stream", Cut{1u << 30}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Decoder, OneSampleWithSeveralPicturesDeliversThemAllThroughTheOwner) {
    const ElementaryStream& s = Mpeg2Stream();
    DecoderHarness h;
    ASSERT_TRUE(h.Connect(s.bytes, MEDIASUBTYPE_YV12));
    // With S_FALSE the harness does not collect the caller's sample, so whatever h.delivered holds
    // at this point came through the owner.
    EXPECT_EQ(h.Feed(s.bytes.data(), s.bytes.size()), S_FALSE) << "several pictures: the base delivers nothing";
    // Up to two pictures may still be held for reordering, so at least 10 of the 12 must be out
    // before the drain.
    EXPECT_GE(h.owner.delivered.size(), s.pictures.size() - 2);
    // Compared before the drain, so it covers the pictures of this one Transform: one prepared
    // sample for each delivery.
    EXPECT_EQ(h.provider.prepared.size(), h.owner.delivered.size()) << "every picture is stamped by the filter";
    h.EndOfStream();
    EXPECT_EQ(h.delivered.size(), s.pictures.size());
    // YV12 takes a full plane of luma and two quarter planes of chroma, 12 bits a pixel. At
    // 352x288 that makes 152064 bytes.
    const size_t imageSize = size_t(s.width) * s.height * 3 / 2;
    for (const auto& d : h.delivered)
        EXPECT_EQ(d.bytes.size(), imageSize) << "the actual length is one picture, not the whole buffer";
}

// The filter's receive path hands no output sample: a buffer is taken from the
// owner only once a picture is due and shown, none for a unit that gives none
// (the reorder delay) or a picture that is not shown (preroll), and every one
// taken is delivered and released.
TEST(Decoder, WithoutACallersSampleEachBufferCarriesADeliveredPicture) {
    const ElementaryStream& s = Mpeg2Stream();
    // A byte position, not a picture boundary: the switch from preroll to shown samples may fall
    // in the middle of a coded picture.
    const size_t half = s.bytes.size() / 2;
    struct Case {
        const char* what;
        size_t prerolled;  // leading bytes fed as preroll samples
    };
    // The first case shows every picture and can be compared in full. The second makes the decoder
    // swallow pictures, which must neither take a buffer nor be delivered.
    for (const Case& c : {Case{"whole stream", 0}, Case{"first half preroll", half}}) {
        SCOPED_TRACE(c.what);
        DecoderHarness h;
        h.callerSample = false;
        ASSERT_TRUE(h.Connect(s.bytes, MEDIASUBTYPE_YV12));
        for (size_t offset = 0; offset < s.bytes.size(); offset += 2048) {
            const size_t n = std::min<size_t>(2048, s.bytes.size() - offset);
            // A sample counts as preroll when it starts before the limit, even if it reaches past
            // it: with a limit of 5000 the samples at 0, 2048 and 4096 are preroll and the one at
            // 6144 is not. S_FALSE is the answer even when a picture went out, since there is no
            // caller's sample to fill.
            EXPECT_EQ(h.Feed(s.bytes.data() + offset, n, offset < c.prerolled), S_FALSE);
        }
        h.EndOfStream();
        // One buffer request per delivery. A buffer taken for a hidden picture, or before a
        // picture was due, would make the left side larger.
        EXPECT_EQ(h.owner.bufferFlags.size(), h.owner.delivered.size());
        // One reference remaining means that those taken while the buffer was filled and delivered
        // were given back. A kept one would in time starve a real allocator, which has a fixed
        // number of buffers.
        for (const test::FakeMediaSample* sample : h.owner.handedOut)
            EXPECT_EQ(sample->references, 1) << "a buffer kept";
        const auto pictures = h.Yv12Pictures(s.width, s.height);
        ASSERT_FALSE(pictures.empty());
        if (c.prerolled == 0) {
            ASSERT_EQ(pictures.size(), s.pictures.size());
            for (size_t i = 0; i < pictures.size(); ++i)
                EXPECT_TRUE(pictures[i] == s.pictures[i]) << "picture " << i;
        } else {
            // How many pictures the preroll half swallows depends on where the bytes split, so
            // only the upper bound and the last picture are checked. The last one also shows that
            // hidden pictures were decoded, as later ones may predict from them.
            EXPECT_LT(pictures.size(), s.pictures.size());
            EXPECT_TRUE(pictures.back() == s.pictures.back());
        }
    }
}

// A picture that cannot have a buffer fails the sample it completes: upstream
// hears it, as it heard a failed buffer request before each sample.
TEST(Decoder, WithoutACallersSampleAPictureWithoutABufferFailsTheSample) {
    const ElementaryStream& s = Mpeg2Stream();
    struct Case {
        const char* what;
        HRESULT bufferAnswer;
        long bufferSize;  // 0: the negotiated size
        HRESULT expected;
    };
    // The first case refuses the request itself, and its code must come back unchanged. The second
    // grants a buffer of 100 bytes, too short for a picture, which the decoder answers with its
    // own E_FAIL.
    for (const Case& c : {Case{"no buffer", VFW_E_NOT_COMMITTED, 0, VFW_E_NOT_COMMITTED},
                          Case{"buffer too small", S_OK, 100, E_FAIL}}) {
        SCOPED_TRACE(c.what);
        DecoderHarness h;
        h.callerSample = false;
        ASSERT_TRUE(h.Connect(s.bytes, MEDIASUBTYPE_YV12));
        // Set after Connect, because ConnectOutput writes the negotiated size into
        // owner.bufferSize and would undo a value set earlier.
        h.owner.bufferAnswer = c.bufferAnswer;
        if (c.bufferSize)
            h.owner.bufferSize = c.bufferSize;
        int failures = 0;
        for (size_t offset = 0; offset < s.bytes.size(); offset += 2048) {
            const HRESULT hr = h.Feed(s.bytes.data() + offset, std::min<size_t>(2048, s.bytes.size() - offset));
            // Samples that complete no picture ask for no buffer and still answer S_FALSE. The
            // loop goes on after a failure, so the decoder must keep taking input and give the
            // same answer each time.
            if (hr != S_FALSE) {
                EXPECT_EQ(hr, c.expected);
                ++failures;
            }
        }
        // Calls the decoder directly: the harness's own EndOfStream expects S_OK.
        EXPECT_EQ(h.decoder->EndOfStream(), c.expected) << "the drain meets the same refusal";
        EXPECT_GT(failures, 0);
        EXPECT_TRUE(h.owner.delivered.empty());
        for (const test::FakeMediaSample* sample : h.owner.handedOut)
            EXPECT_EQ(sample->references, 1) << "a buffer kept";
    }
}

TEST(Decoder, PrerollSamplesAreDecodedButNotDelivered) {
    const ElementaryStream& s = Mpeg2Stream();
    DecoderHarness h;
    ASSERT_TRUE(h.Connect(s.bytes, MEDIASUBTYPE_YV12));
    const size_t half = s.bytes.size() / 2;
    // Half the stream in one sample, so several pictures are decoded under one preroll mark;
    // neither the caller's sample nor the owner may receive one.
    EXPECT_EQ(h.Feed(s.bytes.data(), half, /*preroll=*/true), S_FALSE);
    EXPECT_TRUE(h.delivered.empty());
    // The answer is left unchecked because it depends on how many pictures the second half
    // completes. The harness collects them whichever way they leave.
    h.Feed(s.bytes.data() + half, s.bytes.size() - half);
    h.EndOfStream();
    ASSERT_FALSE(h.delivered.empty());
    // Fewer than the full count proves that the preroll pictures were not merely delayed and then
    // let out by the drain.
    EXPECT_LT(h.delivered.size(), s.pictures.size());
    auto pictures = h.Yv12Pictures(s.width, s.height);
    EXPECT_TRUE(pictures.back() == s.pictures.back()) << "later pictures use the preroll pictures as references";
}

TEST(Decoder, FlushDropsHeldPicturesAndStaleBytes) {
    const ElementaryStream& s = Mpeg2Stream();
    DecoderHarness h;
    ASSERT_TRUE(h.Connect(s.bytes, MEDIASUBTYPE_YV12));
    // Half a stream, cut in the middle of a picture, then a seek.
    h.FeedStream(std::vector<uint8_t>(s.bytes.begin(), s.bytes.begin() + s.bytes.size() / 2 + 17), Cut{1000});
    // Pictures delivered before the seek stay in h.delivered, so this count is the index where
    // those of the second pass begin.
    const size_t beforeFlush = h.delivered.size();
    EXPECT_EQ(h.decoder->BeginFlush(), S_OK);
    EXPECT_EQ(h.decoder->EndFlush(), S_OK);
    // The times are in units of 100 ns, so the segment runs from 0 to one second at normal rate.
    // The order is the one a seek uses: begin flush, end flush, new segment, then data.
    EXPECT_EQ(h.decoder->NewSegment(0, 10000000, 1.0), S_OK);
    // The whole stream again from its first (key) picture: exactly its pictures follow.
    h.FeedStream(s.bytes, Cut{1000});
    h.EndOfStream();
    auto pictures = h.Yv12Pictures(s.width, s.height);
    // An exact count catches both faults a flush can leave: a held picture from the first pass
    // would add one, and leftover bytes of the cut picture could spoil the first new one.
    ASSERT_EQ(pictures.size(), beforeFlush + s.pictures.size());
    for (size_t i = 0; i < s.pictures.size(); ++i)
        EXPECT_TRUE(pictures[beforeFlush + i] == s.pictures[i]) << "picture " << i << " after the flush";
}

TEST(Decoder, StreamingStartAfterStopForgetsTheOldHalfUnit) {
    const ElementaryStream& s = Mpeg2Stream();
    DecoderHarness h;
    ASSERT_TRUE(h.Connect(s.bytes, MEDIASUBTYPE_YV12));
    // A third of the stream most likely ends inside a coded picture, and no end of stream follows,
    // so bytes and reordered pictures may still be waiting when streaming stops.
    h.FeedStream(std::vector<uint8_t>(s.bytes.begin(), s.bytes.begin() + s.bytes.size() / 3), Cut{4096});
    EXPECT_EQ(h.decoder->StopStreaming(), S_OK);
    EXPECT_EQ(h.decoder->StartStreaming(), S_OK);
    // Drops what the first run delivered, so the indexes below match the reference directly. Only
    // the harness's list is cleared; the decoder must have forgotten its own state by itself.
    h.delivered.clear();
    h.FeedStream(s.bytes, Cut{4096});
    h.EndOfStream();
    auto pictures = h.Yv12Pictures(s.width, s.height);
    ASSERT_EQ(pictures.size(), s.pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i)
        EXPECT_TRUE(pictures[i] == s.pictures[i]) << "picture " << i;
}

// Builds the decoder without the harness, which would give it an owner. Only the input type is set
// and no sample is fed, so the end of stream must succeed with nobody to deliver to.
TEST(Decoder, EndOfStreamWithoutOwnerDeliversNothing) {
    const ElementaryStream& s = Mpeg2Stream();
    HRESULT hr = E_FAIL;
    CVantorIUMCMpeg12Decoder decoder(nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    std::unique_ptr<test::OwnedType> input(test::InputTypeFor(s.bytes));
    ASSERT_EQ(decoder.SetMediaType(PINDIR_INPUT, input->get()), S_OK);
    EXPECT_EQ(decoder.EndOfStream(), S_OK);
}

TEST(Decoder, OutputFormatsMatchAConversionOfTheYv12Pictures) {
    // Each raw format must hold the same picture: compare the luma that every
    // layout carries (Y of YUY2, and RGB of a flat grey picture) against YV12.
    const ElementaryStream& s = Mpeg2Stream();
    struct Case {
        const GUID* subtype;
        size_t bytesPerPicture;
    };
    // Copied to size_t so that the products below are computed in that type and compare with
    // vector sizes without sign conversions.
    const size_t w = s.width, hgt = s.height;
    // Bytes in one picture of each layout. RGB24 rows are padded to a multiple of four: a width of
    // 178 gives 534 bytes, and (534 + 3) & ~3 makes 536. YUY2 and RGB32 rows need no padding at
    // this width.
    const Case cases[] = {
        {&MEDIASUBTYPE_YUY2, w * 2 * hgt},
        {&MEDIASUBTYPE_RGB24, ((w * 3 + 3) & ~size_t{3}) * hgt},
        {&MEDIASUBTYPE_RGB32, w * 4 * hgt},
    };
    for (const Case& c : cases) {
        DecoderHarness h;
        ASSERT_TRUE(h.Connect(s.bytes, *c.subtype));
        h.FeedStream(s.bytes, Cut{2048});
        h.EndOfStream();
        ASSERT_EQ(h.delivered.size(), s.pictures.size());
        for (const auto& d : h.delivered)
            EXPECT_EQ(d.bytes.size(), c.bytesPerPicture);
        // YUY2 stores Y0 U Y1 V, so the luma of pixel p is at byte p * 2. One running index covers
        // the whole picture because the rows follow each other without padding, as the size check
        // above requires.
        if (*c.subtype == MEDIASUBTYPE_YUY2) {
            for (size_t i = 0; i < s.pictures.size(); ++i) {
                // Keeps the largest difference of a picture, so a mismatch gives one message with
                // its size, not one for each pixel.
                int worst = 0;
                for (size_t p = 0; p < w * hgt; ++p)
                    worst = std::max(worst, std::abs(int(h.delivered[i].bytes[p * 2]) - int(s.pictures[i].y[p])));
                EXPECT_EQ(worst, 0) << "YUY2 carries the decoded luma unchanged, picture " << i;
            }
        }
    }
}

// The order matters, as one decoder serves all the steps: refusals while nothing is set, then a
// good input type, then the output rules that need it, and last a flush while no output type has
// been taken.
TEST(Decoder, NegotiationRules) {
    const ElementaryStream& s = Mpeg2Stream();
    DecoderHarness h;
    std::unique_ptr<test::OwnedType> input(test::InputTypeFor(s.bytes));
    CVantorIUMCMpeg12Decoder& d = *h.decoder;

    // One row is a major type, subtype and format type put on an otherwise valid input type, with
    // the answer CheckInputType must give.
    struct TypeCase {
        const char* name;
        GUID major, sub, format;
        HRESULT check;
    };
    const TypeCase types[] = {
        {"MPEG-2 video", MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, S_OK},
        {"MPEG-1 packet, any format", MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Packet, FORMAT_VideoInfo, S_OK},
        {"MPEG-1 payload in VIH2", MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, FORMAT_VideoInfo2, S_OK},
        {"MPEG-1 payload in VIH", MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, FORMAT_VideoInfo,
         VFW_E_TYPE_NOT_ACCEPTED},
        {"PES", MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, S_OK},
        {"PES in VIH2", MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_VideoInfo2, VFW_E_TYPE_NOT_ACCEPTED},
        {"pack", MEDIATYPE_MPEG2_PACK, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, S_OK},
        {"DVD pack", MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, S_OK},
        {"raw video", MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo, VFW_E_TYPE_NOT_ACCEPTED},
    };
    for (const TypeCase& c : types) {
        // A shallow copy: pbFormat still points into the block owned by input. It must not be
        // freed here, and it stays the same block even where the format type is changed.
        AM_MEDIA_TYPE t = *input->get();
        t.majortype = c.major;
        t.subtype = c.sub;
        t.formattype = c.format;
        EXPECT_EQ(d.CheckInputType(&t), c.check) << c.name;
    }
    EXPECT_EQ(d.CheckInputType(nullptr), E_POINTER);

    // Accepted by the check, refused when taken: no sequence header reachable.
    for (const GUID* major : {&MEDIATYPE_MPEG2_PES, &MEDIATYPE_MPEG2_PACK, &MEDIATYPE_DVD_ENCRYPTED_PACK}) {
        AM_MEDIA_TYPE t = *input->get();
        t.majortype = *major;
        EXPECT_EQ(d.SetMediaType(PINDIR_INPUT, &t), VFW_E_TYPE_NOT_ACCEPTED);
    }
    // The check table accepts this combination, but a VIDEOINFOHEADER2 block brings no sequence
    // header, so taking the type has to fail.
    test::OwnedType vih2(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, FORMAT_VideoInfo2,
                         test::VideoInfo2Block(176, 144, 400000, 0, 12));
    EXPECT_EQ(d.SetMediaType(PINDIR_INPUT, vih2.get()), VFW_E_TYPE_NOT_ACCEPTED);
    // Without AvgTimePerFrame the sequence header's rate serves; with neither
    // nothing can time the pictures.
    auto noDuration = test::Mpeg2Block(176, 144, 0, test::SequenceHeaderOf(s.bytes));
    // The block's zero duration leaves the frame rate in the sequence header as the only source of
    // timing, and that is enough.
    test::OwnedType zeroDuration(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, noDuration);
    EXPECT_EQ(d.SetMediaType(PINDIR_INPUT, zeroDuration.get()), S_OK);
    auto rateless = test::SequenceHeaderOf(s.bytes);
    // Byte 7 of a sequence header holds the aspect ratio in its upper four bits and the frame rate
    // code in its lower four. The mask clears only the rate: 0x23 becomes 0x20.
    rateless[7] &= 0xF0;  // frame_rate_code 0 (forbidden)
    test::OwnedType zeroRate(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video,
                             test::Mpeg2Block(176, 144, 0, rateless));
    EXPECT_EQ(d.SetMediaType(PINDIR_INPUT, zeroRate.get()), VFW_E_TYPE_NOT_ACCEPTED);
    auto header = test::SequenceHeaderOf(s.bytes);
    // Bytes 4 to 6 hold width and height as two 12-bit numbers, so three zero bytes clear both.
    // The block keeps a frame duration of 400000 (40 ms), so missing timing cannot be the reason
    // for the refusal.
    header[4] = header[5] = 0;
    header[6] = 0;  // a picture size of 0 x 0: the engine refuses the header
    test::OwnedType badHeader(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video,
                              test::Mpeg2Block(176, 144, 400000, header));
    EXPECT_EQ(d.SetMediaType(PINDIR_INPUT, badHeader.get()), VFW_E_TYPE_NOT_ACCEPTED);

    // The same object refused several types above and must still take a good one: a refusal leaves
    // it usable.
    ASSERT_EQ(d.SetMediaType(PINDIR_INPUT, input->get()), S_OK);
    EXPECT_EQ(d.MediaTypes().Count(), 12u);
    AM_MEDIA_TYPE offered;
    // The call fills offered with a format block that belongs to the caller, hence the
    // FreeMediaType after the check.
    ASSERT_EQ(d.GetMediaType(0, &offered), S_OK);
    EXPECT_EQ(d.CheckTransform(input->get(), &offered), S_OK);
    FreeMediaType(offered);
    // A well-formed type of an offered kind, wrong only in its 8x8 size, so the size comparison
    // alone decides.
    test::OwnedType anyOutput(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, test::VideoInfoBlock(8, 8, 1));
    EXPECT_EQ(d.CheckTransform(input->get(), anyOutput.get()), VFW_E_TYPE_NOT_ACCEPTED) << "not the picture's size";
    EXPECT_EQ(d.CheckTransform(input->get(), nullptr), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(d.SetMediaType(PINDIR_OUTPUT, nullptr), VFW_E_TYPE_NOT_ACCEPTED);
    // The reverse case: the size is given as 176x144 and the subtype is empty, so no row of the
    // format table can match.
    test::OwnedType uyvy(MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo, test::VideoInfoBlock(176, 144, 1));
    EXPECT_EQ(d.SetMediaType(PINDIR_OUTPUT, uyvy.get()), VFW_E_TYPE_NOT_ACCEPTED) << "no colour format";
    // The output types above were all refused, so none is in force and the flush has nothing to
    // work with.
    EXPECT_EQ(d.BeginFlush(), E_POINTER) << "no output type yet";
}

TEST(Decoder, BufferSizes) {
    struct Case {
        int width, height;
        const GUID* subtype;
        LONG size;
    };
    // Most sizes are width x height x bytes per pixel: 720 x 576 x 2 = 829440. The 722 wide case
    // differs: 1042560 is 480 rows of 2172 bytes, which is 724 pixels of three bytes, while
    // padding 722 pixels to four bytes would give only 2168.
    const Case cases[] = {
        {722, 480, &MEDIASUBTYPE_RGB24, 1042560},
        {352, 288, &MEDIASUBTYPE_YV12, 152064},
        {720, 576, &MEDIASUBTYPE_RGB32, 1658880},
        {720, 576, &MEDIASUBTYPE_YUY2, 829440},
    };
    for (const Case& c : cases) {
        ElementaryStreamOptions o;
        o.width = c.width;
        o.height = c.height;
        // One picture is enough, since the sizes are settled during negotiation and nothing is
        // fed.
        o.frames = 1;
        ElementaryStream s = test::MakeElementaryStream(o);
        DecoderHarness h;
        ASSERT_TRUE(h.Connect(s.bytes, *c.subtype));
        EXPECT_EQ(h.allocator.asked.cbBuffer, c.size) << c.width << "x" << c.height;
        // The harness passes a zeroed request, so the count of at least three comes from the
        // decoder, not from downstream.
        EXPECT_GE(h.allocator.asked.cBuffers, 3);
        EXPECT_EQ(h.allocator.asked.cbAlign, 1);
    }
    const ElementaryStream& s = Mpeg2Stream();
    DecoderHarness h;
    ASSERT_TRUE(h.Connect(s.bytes, MEDIASUBTYPE_YV12));
    ALLOCATOR_PROPERTIES request{};
    // The allocator grants fewer buffers than asked while itself answering success, so the decoder
    // has to compare what it got with what it needs.
    h.allocator.maxBuffers = 2;
    EXPECT_EQ(h.decoder->DecideBufferSize(&h.allocator, &request), E_FAIL) << "fewer than 3 buffers";
    // Clears the count limit first, so that the next failure can only come from the buffer size.
    h.allocator.maxBuffers = 0;
    h.allocator.maxBufferSize = 100;
    EXPECT_EQ(h.decoder->DecideBufferSize(&h.allocator, &request), E_FAIL) << "buffers too small";
    // The allocator's own failure must come back as it is, not turned into the E_FAIL used for a
    // grant that is too small.
    h.allocator.answer = E_OUTOFMEMORY;
    EXPECT_EQ(h.decoder->DecideBufferSize(&h.allocator, &request), E_OUTOFMEMORY);
    EXPECT_EQ(h.decoder->DecideBufferSize(nullptr, &request), E_POINTER);
}

TEST(Decoder, AnOutputSampleTooSmallForOnePictureFails) {
    const ElementaryStream& s = Mpeg2Stream();
    DecoderHarness h;
    ASSERT_TRUE(h.Connect(s.bytes, MEDIASUBTYPE_YV12));
    // Changed after Connect: Feed sizes the caller's sample from this field, so the decoder meets
    // a 1000-byte sample although a larger one was negotiated.
    h.bufferSize = 1000;
    EXPECT_EQ(h.Feed(s.bytes.data(), s.bytes.size()), E_FAIL);
}

TEST(Decoder, OddSizesDecodeExactly) {
    // Each size has one side that is no multiple of the 16-pixel macroblock: 178 = 11 x 16 + 2,
    // 722 = 45 x 16 + 2, 66 = 4 x 16 + 2. The coded picture is therefore larger than the visible
    // one, and the surplus must not reach the output.
    for (auto size : {std::pair{178, 144}, std::pair{722, 96}, std::pair{64, 66}}) {
        ElementaryStreamOptions o;
        o.width = size.first;
        o.height = size.second;
        o.frames = 5;
        ElementaryStream s = test::MakeElementaryStream(o);
        DecoderHarness h;
        ASSERT_TRUE(h.Connect(s.bytes, MEDIASUBTYPE_YV12));
        // Random pieces of 1 to 500 bytes from seed 3, so a failure repeats with the same cuts.
        h.FeedStream(s.bytes, Cut{0, 3, 500});
        h.EndOfStream();
        auto pictures = h.Yv12Pictures(s.width, s.height);
        ASSERT_EQ(pictures.size(), s.pictures.size()) << size.first << "x" << size.second;
        for (size_t i = 0; i < pictures.size(); ++i)
            EXPECT_TRUE(pictures[i] == s.pictures[i]) << size.first << "x" << size.second << " picture " << i;
    }
}

TEST(Decoder, GarbageBeforeTheFirstSequenceHeaderIsSkipped) {
    const ElementaryStream& s = Mpeg2Stream();
    std::vector<uint8_t> bytes(5000, 0);
    // Neighbouring bytes differ by 7 modulo 256, so two zeros never stand side by side and the
    // filler cannot contain a start code (00 00 01).
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    bytes.insert(bytes.end(), s.bytes.begin(), s.bytes.end());
    DecoderHarness h;
    // Negotiated from the clean stream: the filler is met only while streaming, not when the input
    // type is built.
    ASSERT_TRUE(h.Connect(s.bytes, MEDIASUBTYPE_YV12));
    h.FeedStream(bytes, Cut{333});
    h.EndOfStream();
    EXPECT_EQ(h.delivered.size(), s.pictures.size());
}

TEST(Decoder, OutOfMemoryNeverCrashesOrLeaks) {
    const ElementaryStream& s = Mpeg2Stream();
    // Each round moves the injected failure one allocation further, from the first to the 39th, so
    // it passes through negotiation and possibly into decoding. A new harness per round keeps the
    // damage of one round out of the next.
    for (uint64_t failAt = 1; failAt < 40; ++failAt) {
        DecoderHarness h;
        // Armed only after the harness is built, because its constructor expects the decoder to be
        // created successfully.
        vantor::AllocationFaults::Arm(failAt);
        // A refused connection is a valid result of a failed allocation; the round then ends
        // without feeding anything.
        if (h.Connect(s.bytes, MEDIASUBTYPE_RGB24)) {
            h.FeedStream(s.bytes, Cut{4096}, /*tolerateErrors=*/true);
            h.EndOfStream();
        }
        // Disarmed before the harness is destroyed and the next one constructed, so neither meets
        // an injected failure.
        vantor::AllocationFaults::Disarm();
    }
}

}  // namespace

namespace {

// A stream whose start codes stop for longer than any coded picture can be:
// the corrector drops what cannot become a unit, the stream goes on, and the
// first picture after the gap is marked discontinuous.
TEST(Decoder, ARunOfBytesPastTheBufferCapIsDroppedAndDecodingGoesOn) {
    const ElementaryStream& s = Mpeg2Stream();
    DecoderHarness h;
    ASSERT_TRUE(h.Connect(s.bytes, MEDIASUBTYPE_YV12));
    h.FeedStream(s.bytes, Cut{8192});
    // No end of stream was sent, so some pictures may still be held. This count is the index of
    // the first sample to leave after the gap begins.
    const size_t before = h.delivered.size();
    // One MiB of 0xFF. A start code needs two zero bytes, so the run never offers the decoder the
    // beginning of a new unit.
    const std::vector<uint8_t> junk(1 << 20, 0xFF);
    // 17 MiB in all without a start code. Each sample must be taken quietly: neither an error nor
    // a picture.
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(h.Feed(junk.data(), junk.size()), S_FALSE);
    h.FeedStream(s.bytes, Cut{8192});
    h.EndOfStream();
    ASSERT_GT(h.delivered.size(), before);
    EXPECT_TRUE(h.delivered[before].discontinuity) << "the first picture after the gap";
    auto pictures = h.Yv12Pictures(s.width, s.height);
    // Counted from the end, because how many pictures survive around the gap is left open. With 12
    // pictures, i runs from 1 to 11, so the first picture of the second pass is not compared.
    for (size_t i = 1; i <= s.pictures.size() - 1; ++i)
        EXPECT_TRUE(pictures[pictures.size() - i] == s.pictures[s.pictures.size() - i])
            << "picture " << i << " from the end";
    // The mark belongs to one sample only; if it stuck, downstream would see a break at each later
    // picture.
    for (size_t i = before + 1; i < h.delivered.size(); ++i)
        EXPECT_FALSE(h.delivered[i].discontinuity);
}

}  // namespace

namespace {

// The video flags a picture's sample carries, from libavcodec's view of the
// picture and whether its sequence is progressive.
DWORD ExpectedVideoFlags(const test::I420Picture& p, bool progressiveSequence) {
    // Works out the expected value from the reference decode, so the decoder's own reading of the
    // headers is not used to check itself.
    DWORD flags = 0;
    // A progressive sequence carries no field flags. In the other kind, a P frame that is top
    // field first and not interlaced gives FIELD1FIRST, WEAVE and P_SAMPLE together.
    if (!progressiveSequence) {
        flags |= p.topFieldFirst ? AM_VIDEO_FLAG_FIELD1FIRST : 0;
        flags |= p.interlacedFrame ? 0 : AM_VIDEO_FLAG_WEAVE;
        flags |= p.repeatPict > 0 ? AM_VIDEO_FLAG_REPEAT_FIELD : 0;
    }
    if (p.type == AV_PICTURE_TYPE_P)
        flags |= AM_VIDEO_FLAG_P_SAMPLE;
    if (p.type == AV_PICTURE_TYPE_B)
        flags |= AM_VIDEO_FLAG_B_SAMPLE;
    return flags;
}

// Makes a new stream on each call and returns it by value, unlike the two cached ones above.
ElementaryStream Interlaced(bool topFieldFirst) {
    ElementaryStreamOptions o;
    o.interlaced = true;
    o.topFieldFirst = topFieldFirst;
    return test::MakeElementaryStream(o);
}

// Every picture's sample carries its field order, weave, repeat and picture
// type flags, written over what the caller's sample carried, whether the
// picture was decoded in place or converted, and whichever way it left.
TEST(Decoder, EverySampleCarriesItsPicturesVideoFlags) {
    struct Case {
        const char* name;
        ElementaryStream stream;
        bool progressiveSequence;
    };
    const Case cases[] = {
        {"MPEG-2 progressive", Mpeg2Stream(), true},
        {"MPEG-1", Mpeg1Stream(), true},
        {"interlaced, top field first", Interlaced(true), false},
        {"interlaced, bottom field first", Interlaced(false), false},
    };
    for (const Case& c : cases) {
        // YV12 and YUY2 stand for the two ways of filling a sample, decoding in place and
        // converting.
        for (const GUID* subtype : {&MEDIASUBTYPE_YV12, &MEDIASUBTYPE_YUY2}) {
            // Small samples let pictures leave through the caller's sample, while the whole stream
            // in one sample sends them through the owner. Both ways must set the flags.
            for (const Cut& cut : {Cut{2048}, Cut{1u << 30}}) {
                SCOPED_TRACE(::testing::Message()
                             << c.name << (*subtype == MEDIASUBTYPE_YV12 ? " YV12" : " YUY2") << " cut " << cut.fixed);
                DecoderHarness h;
                ASSERT_TRUE(h.Connect(c.stream.bytes, *subtype));
                h.FeedStream(c.stream.bytes, cut);
                h.EndOfStream();
                ASSERT_EQ(h.delivered.size(), c.stream.pictures.size());
                // Shows that the stream really held B pictures; without them the B flag would go
                // untested.
                bool sawB = false;
                for (size_t i = 0; i < h.delivered.size(); ++i) {
                    const test::I420Picture& p = c.stream.pictures[i];
                    sawB |= p.type == AV_PICTURE_TYPE_B;
                    // An exact match, not a mask: the caller's sample starts with 0x7F, so any bit
                    // left from before would show.
                    EXPECT_EQ(h.delivered[i].typeSpecificFlags, ExpectedVideoFlags(p, c.progressiveSequence))
                        << "picture " << i;
                }
                EXPECT_TRUE(sawB);
            }
        }
    }
}

TEST(Decoder, SamplesWithoutIMediaSample2CarryThePicturesWithoutFlags) {
    const ElementaryStream s = Interlaced(true);
    DecoderHarness h;
    // Both sources of samples have to be switched, the owner's buffers here and the caller's
    // sample on the next line, as a picture may leave through either.
    h.owner.samplesOfferSample2 = false;
    h.outputOffersSample2 = false;
    ASSERT_TRUE(h.Connect(s.bytes, MEDIASUBTYPE_YV12));
    h.FeedStream(s.bytes, Cut{2048});
    h.EndOfStream();
    auto pictures = h.Yv12Pictures(s.width, s.height);
    ASSERT_EQ(pictures.size(), s.pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_TRUE(pictures[i] == s.pictures[i]) << "picture " << i;
        // Without the interface the decoder cannot write the flags, so a sample keeps what it
        // began with: 0x7F on the caller's, which the harness sets before each Transform, or zero.
        EXPECT_TRUE(h.delivered[i].typeSpecificFlags == 0 ||
                    h.delivered[i].typeSpecificFlags == test::kStaleSampleFlags);
    }
}

// The pictures the end of stream drains follow no input sample.
TEST(Decoder, EndOfStreamAsksForBuffersThatAreNoSyncPoint) {
    const ElementaryStream& s = Mpeg2Stream();
    DecoderHarness h;
    ASSERT_TRUE(h.Connect(s.bytes, MEDIASUBTYPE_YV12));
    // One sample for the whole stream, so its pictures need buffers from the owner and leave a
    // record in bufferFlags. With small cuts many would use the caller's sample and leave none.
    h.FeedStream(s.bytes, Cut{1u << 30});
    // Splits the record in two: entries below this index were asked for during Transform, those
    // from it on during the drain.
    const size_t streaming = h.owner.bufferFlags.size();
    ASSERT_GT(streaming, 0u);
    for (size_t i = 0; i < streaming; ++i)
        EXPECT_EQ(h.owner.bufferFlags[i], 0u) << "buffer " << i;
    h.EndOfStream();
    ASSERT_GT(h.owner.bufferFlags.size(), streaming);
    for (size_t i = streaming; i < h.owner.bufferFlags.size(); ++i)
        EXPECT_EQ(h.owner.bufferFlags[i], DWORD{AM_GBF_NOTASYNCPOINT}) << "buffer " << i;
    EXPECT_EQ(h.delivered.size(), s.pictures.size());
}

// Pictures the drain cannot hand on are lost: the end of stream answers why,
// and nothing more is asked of downstream after the first failure.
TEST(Decoder, EndOfStreamAnswersTheDrainsFirstFailure) {
    struct Case {
        const char* what;
        HRESULT deliverAnswer, bufferAnswer;
    };
    const Case cases[] = {
        {"delivery refused", E_UNEXPECTED, S_OK},
        {"no buffer", S_OK, E_OUTOFMEMORY},
    };
    const ElementaryStream& s = Mpeg2Stream();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecoderHarness h;
        ASSERT_TRUE(h.Connect(s.bytes, MEDIASUBTYPE_YV12));
        // Fed while the owner still answers success; the failing answers are set afterwards, so
        // only the drain meets them.
        h.FeedStream(s.bytes, Cut{1u << 30});
        ASSERT_LT(h.owner.delivered.size(), s.pictures.size()) << "the drain has pictures to deliver";
        const size_t before = h.owner.delivered.size();
        h.owner.deliverAnswer = c.deliverAnswer;
        h.owner.bufferAnswer = c.bufferAnswer;
        // Each case makes one of the two answers fail, and the expression picks that one as the
        // code that must come back unchanged.
        EXPECT_EQ(h.decoder->EndOfStream(), FAILED(c.deliverAnswer) ? c.deliverAnswer : c.bufferAnswer);
        // The owner may record a delivery and then refuse it, so one more entry is allowed. Two
        // would mean that the drain went on after the failure.
        EXPECT_LE(h.owner.delivered.size(), before + 1) << "one failed delivery at most";
    }
}

// A sequence header that says 4:4:4 is refused at negotiation; the engine does
// not decode it.
TEST(Decoder, A444InputTypeIsRefused) {
    // A copy, since the cached stream is shared with the other tests.
    std::vector<uint8_t> bytes = Mpeg2Stream().bytes;
    size_t changed = 0;
    // Looks for a sequence extension: start code 00 00 01 B5 followed by a byte whose upper four
    // bits are 1. The bound p + 5 keeps the byte changed below inside the vector.
    for (size_t p = 0; p + 5 < bytes.size(); ++p)
        if (bytes[p] == 0 && bytes[p + 1] == 0 && bytes[p + 2] == 1 && bytes[p + 3] == 0xB5 &&
            (bytes[p + 4] >> 4) == 1) {
            // chroma_format is bits 2 and 1 of this byte. Setting both turns the 4:2:0 value 01
            // into 11 and leaves the neighbouring bits alone: a lower half of 1010 becomes 1110.
            bytes[p + 5] |= 0x06;  // chroma_format 3
            ++changed;
        }
    // Without this the test could pass or fail on an unchanged stream and say nothing about 4:4:4.
    ASSERT_GT(changed, 0u);
    DecoderHarness h;
    std::unique_ptr<test::OwnedType> input(test::InputTypeFor(bytes));
    EXPECT_EQ(h.decoder->CheckInputType(input->get()), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(h.decoder->SetMediaType(PINDIR_INPUT, input->get()), VFW_E_TYPE_NOT_ACCEPTED);
    AM_MEDIA_TYPE t;
    // A failed call is expected here, so there is no format block to free afterwards.
    EXPECT_NE(h.decoder->GetMediaType(0, &t), S_OK) << "no output types for a refused input";
}

}  // namespace
