// Captions carried by the stream, out of the decoder's CC pin: streams with
// A/53 cc_data or DVD group user data inserted (pop-on and roll-up text, one
// pair a picture), progressive and interlaced, with B pictures. The caption
// sink gets exactly the field-1 pairs inserted, in display order, each with
// its picture's times; a seek leaves none of the old segment behind.
#include <evcode.h>

#include <cstdio>
#include <fstream>

#include "decoder_fixture.h"
#include "support/caption_stream.h"
#include "support/line21_sink.h"
#include "support/test_data.h"

namespace decodertest {
namespace {

// These tests insert known caption pairs into an elementary stream, decode the result and compare
// what leaves the decoder's CC pin with what went in. The captioned stream goes to a scratch file,
// which the graph reads while one sink records pictures and another records captions. Insertion
// also fills `inserted`, from which ExpectedPairs derives the bytes to expect, while the expected
// times come from the picture sink. The scratch file has to be written before the graph is built,
// and `carriage` chosen before the stream is made.
enum class Carriage { A53, Dvd };

struct CaptionCase {
    const char* stream;
    Carriage carriage;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to name the parameter in
// its messages.
void PrintTo(const CaptionCase& c, std::ostream* os) {
    *os << c.stream << (c.carriage == Carriage::A53 ? " A/53" : " DVD");
}

// The field-1 pair each picture should send: the first inserted, else the null pair.
std::vector<std::vector<uint8_t>> ExpectedPairs(const std::vector<test::PicturePairs>& inserted, size_t pictures) {
    // 0x80 is a zero character with its odd parity bit set, so pictures without a field-1 pair
    // keep a valid null pair.
    std::vector<std::vector<uint8_t>> expected(pictures, std::vector<uint8_t>{0x80, 0x80});
    // A list shorter than the picture count is allowed: the pictures past its end keep the null
    // pair.
    for (size_t k = 0; k < pictures && k < inserted.size(); ++k)
        for (const test::CcPair& pair : inserted[k])
            if (pair.field == 1) {
                // Field-2 pairs are passed over and later field-1 pairs ignored: {2,x}, {1,b},
                // {1,c} yields b.
                expected[k] = {pair.bytes[0], pair.bytes[1]};
                break;
            }
    return expected;
}

// The search runs backwards, and base() of the reverse iterator points just past the flush it
// found: for sample, sample, flush, sample, it leaves the last sample. Without a flush, base() is
// begin(), so the samples of the whole recording are returned.
std::vector<Sample> SamplesAfterLastFlush(const std::vector<SinkEntry>& entries) {
    auto flush =
        std::find_if(entries.rbegin(), entries.rend(), [](const SinkEntry& e) { return e.event == SinkEvent::Flush; });
    std::vector<Sample> samples;
    for (auto e = flush.base(); e != entries.end(); ++e)
        if (e->event == SinkEvent::Sample)
            samples.push_back(e->sample);
    return samples;
}

class CaptionGraph : public DecoderGraphTest {
protected:
    void TearDown() override {
        // The base teardown comes first because Windows normally refuses to delete a file that is
        // still held open.
        DecoderGraphTest::TearDown();
        if (!path_.empty())
            std::remove(path_.c_str());
    }
    void ReleaseAll() override {
        DecoderGraphTest::ReleaseAll();
        // The base class does not know of this sink, so the fixture must drop its own reference.
        captions.Reset();
    }

    // The stream with `text` inserted from picture `first` on, in a scratch file.
    void MakeCaptionedStream(const Stream& stream, int first) {
        const std::vector<uint8_t> es = test::ReadFile(StreamPath(stream.name));
        ASSERT_FALSE(es.empty());
        std::vector<test::CcPair> pairs = test::PopOnCaption("HELLO");
        const std::vector<test::CcPair> rollUp = test::RollUpCaption("WORLD");
        // Both captions form one script, pop-on first, so the decoded text reads as the two words
        // run together.
        pairs.insert(pairs.end(), rollUp.begin(), rollUp.end());
        const test::CaptionScript script = test::ScheduleField1(pairs, stream.frames, first);
        const std::vector<uint8_t> captioned = carriage == Carriage::A53
                                                   ? test::InsertA53Captions(es, script, &inserted)
                                                   : test::InsertDvdCaptions(es, script, &inserted);
        ASSERT_NO_FATAL_FAILURE(WriteScratch(captioned));
    }

    void WriteScratch(const std::vector<uint8_t>& captioned) {
        char directory[MAX_PATH] = {}, file[MAX_PATH] = {};
        ASSERT_NE(GetTempPathA(MAX_PATH, directory), 0u);
        ASSERT_NE(GetTempFileNameA(directory, "cc", 0, file), 0u);
        // GetTempFileNameA with 0 has already created the file, so the path is stored before
        // writing: TearDown then removes it even if the write fails.
        path_ = file;
        // Without binary mode the Windows runtime would write each 0x0A byte as 0x0D 0x0A and
        // corrupt the stream.
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(captioned.data()), static_cast<std::streamsize>(captioned.size()));
        ASSERT_TRUE(out.good());
    }

    // Needs `path_` from WriteScratch. The null media type in ConnectDirect leaves the two pins to
    // agree on a type.
    void BuildCaptionGraph(const Stream& stream, const PictureIndex* index, DWORD delayMs) {
        ASSERT_NO_FATAL_FAILURE(
            BuildWithSink({path_}, Format::Yv12, {stream.width, stream.height, index, false, delayMs}));
        *captions.Out() = Line21Sink::Create();
        ASSERT_EQ(graph.builder->AddFilter(captions->Filter(), L"captions"), S_OK);
        Ref<IPin> pin;
        ASSERT_EQ(decoder->FindPin(L"CC", pin.Out()), S_OK);
        ASSERT_EQ(graph.builder->ConnectDirect(pin.Get(), captions->InputPin(), nullptr), S_OK);
    }

    // Filled by MakeCaptionedStream; it stays empty in a test that calls WriteScratch directly.
    std::vector<test::PicturePairs> inserted;
    Ref<Line21Sink> captions;
    Carriage carriage = Carriage::A53;

private:
    std::string path_;
};

class CaptionContent : public CaptionGraph, public ::testing::WithParamInterface<CaptionCase> {
protected:
    void SetUp() override {
        CaptionGraph::SetUp();
        carriage = GetParam().carriage;
    }
};

using CaptionPairs = CaptionGraph;

TEST_P(CaptionContent, SendsTheInsertedPairsInDisplayOrderWithThePicturesTimes) {
    const Stream stream = StreamInfo(GetParam().stream, 720, 576);
    const PictureIndex index(LoadReference(stream, Format::Yv12));
    ASSERT_NO_FATAL_FAILURE(MakeCaptionedStream(stream, 0));
    ASSERT_NO_FATAL_FAILURE(BuildCaptionGraph(stream, &index, 0));
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ASSERT_EQ(graph.StopAndWait(), S_OK);

    const std::vector<Picture> pictures = sink->Samples();
    ExpectSegment(pictures, 0, stream.frames - 1);
    const std::vector<Sample> sent = captions->Samples();
    const std::vector<std::vector<uint8_t>> expected = ExpectedPairs(inserted, pictures.size());
    // Stops the test on a count mismatch, since the loop indexes both lists with the same k.
    ASSERT_EQ(sent.size(), pictures.size());
    for (size_t k = 0; k < sent.size(); ++k) {
        SCOPED_TRACE("picture " + std::to_string(k));
        EXPECT_EQ(sent[k].bytes, expected[k]);
        EXPECT_EQ(sent[k].start, pictures[k].start);
        EXPECT_EQ(sent[k].stop, pictures[k].stop);
    }
    std::vector<test::CcPair> text;
    for (const Sample& s : sent)
        text.push_back(
            {1, {s.bytes.size() > 0 ? s.bytes[0] : uint8_t{0}, s.bytes.size() > 1 ? s.bytes[1] : uint8_t{0}}});
    // Checks the script itself: if insertion had dropped the tail, `inserted` would lack it too
    // and the comparison above would still pass.
    EXPECT_EQ(test::TextOfPairs(text), "HELLOWORLD");
}

// A seek into the stream while it runs: after the flush, the caption sink
// gets the pairs of the pictures from the seek point on, and nothing held
// from before it.
TEST_P(CaptionContent, SeekWhileRunningLeavesNoStaleCaptions) {
    const Stream stream = StreamInfo(GetParam().stream, 720, 576);
    constexpr int kSeekTo = 17;
    ASSERT_NO_FATAL_FAILURE(MakeCaptionedStream(stream, 0));
    sourceOptions.picturesAsSamples = true;
    ASSERT_NO_FATAL_FAILURE(BuildCaptionGraph(stream, nullptr, 20));
    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
    // Lets pictures through before the seek, so there is an old segment from which something stale
    // could remain.
    ASSERT_TRUE(WaitUntil([&] { return sink->SampleCount() >= 3; }));
    ASSERT_EQ(graph.SeekTo(kSeekTo * kFrame), S_OK);
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
    ASSERT_EQ(graph.StopAndWait(), S_OK);

    const std::vector<Sample> pictures = SamplesAfterLastFlush(sink->Entries());
    const std::vector<Sample> sent = SamplesAfterLastFlush(captions->Entries());
    ASSERT_EQ(static_cast<int>(pictures.size()), stream.frames - kSeekTo);
    ASSERT_EQ(sent.size(), pictures.size());
    // Built for the whole stream, because the offset below reaches into it: the first sample after
    // the flush is compared with entry 17.
    const std::vector<std::vector<uint8_t>> expected = ExpectedPairs(inserted, stream.frames);
    for (size_t k = 0; k < sent.size(); ++k) {
        SCOPED_TRACE("picture " + std::to_string(kSeekTo + k));
        EXPECT_EQ(sent[k].bytes, expected[kSeekTo + k]);
        EXPECT_EQ(sent[k].start, pictures[k].start);
    }
}

// A picture whose cc_data holds two field-1 pairs (as a picture that repeats
// its first field does) sends both, in order, its interval shared between
// them; the pictures around it send theirs as before.
TEST_F(CaptionPairs, APictureWithTwoField1PairsSendsBothWithinItsInterval) {
    const Stream stream = StreamInfo("mpeg2_720x576.m2v", 720, 576);
    const std::vector<uint8_t> es = test::ReadFile(StreamPath(stream.name));
    test::CaptionScript script;
    script.pictures.resize(stream.frames);
    // Caption bytes carry odd parity in the top bit: 'A' (0x41) has two bits set and becomes 0xC1,
    // while 'C' (0x43) has three and stays as it is.
    const uint8_t a = test::WithOddParity('A'), b = test::WithOddParity('B'), c = test::WithOddParity('C');
    script.pictures[4] = {{1, {a, a}}};
    // The field-2 pair sits between the two field-1 pairs to show that it is neither sent nor ends
    // the search for more.
    script.pictures[5] = {{1, {b, b}}, {2, {0x80, 0x80}}, {1, {c, c}}};
    ASSERT_NO_FATAL_FAILURE(WriteScratch(test::InsertA53Captions(es, script)));
    ASSERT_NO_FATAL_FAILURE(BuildCaptionGraph(stream, nullptr, 0));
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ASSERT_EQ(graph.StopAndWait(), S_OK);

    const std::vector<Picture> pictures = sink->Samples();
    const std::vector<Sample> sent = captions->Samples();
    ASSERT_EQ(pictures.size(), static_cast<size_t>(stream.frames));
    // Picture 5 adds one sample, so from there on the lists are shifted: sent[5] and sent[6]
    // belong to picture 5, and sent[7] to picture 6.
    ASSERT_EQ(sent.size(), pictures.size() + 1);
    EXPECT_EQ(sent[4].bytes, (std::vector<uint8_t>{a, a}));
    EXPECT_EQ(sent[5].bytes, (std::vector<uint8_t>{b, b}));
    EXPECT_EQ(sent[6].bytes, (std::vector<uint8_t>{c, c}));
    EXPECT_EQ(sent[7].bytes, (std::vector<uint8_t>{0x80, 0x80}));
    // The first pair gets the first half and the second the rest: a picture from 2000000 to
    // 2400000 is split at 2200000.
    const REFERENCE_TIME middle = (pictures[5].start + pictures[5].stop) / 2;
    EXPECT_EQ(sent[5].start, pictures[5].start);
    EXPECT_EQ(sent[5].stop, middle);
    EXPECT_EQ(sent[6].start, middle);
    EXPECT_EQ(sent[6].stop, pictures[5].stop);
    // The first sample repeats the picture's discontinuity flag; the second continues it and must
    // not be marked.
    EXPECT_TRUE(sent[5].discontinuity == pictures[5].discontinuity && !sent[6].discontinuity);
    EXPECT_EQ(sent[7].start, pictures[6].start);
}

// Two streams with both carriages give four cases for each TEST_P above; the CaptionPairs test
// runs once, outside this list.
INSTANTIATE_TEST_SUITE_P(Decoder, CaptionContent,
                         ::testing::Values(CaptionCase{"mpeg2_720x576.m2v", Carriage::A53},
                                           CaptionCase{"mpeg2_720x576.m2v", Carriage::Dvd},
                                           CaptionCase{"mpeg2_720x576_interlaced.m2v", Carriage::A53},
                                           CaptionCase{"mpeg2_720x576_interlaced.m2v", Carriage::Dvd}));

}  // namespace
}  // namespace decodertest
