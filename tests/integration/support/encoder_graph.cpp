/*
 * Builds encoder test graphs and checks what comes out of them. The fixture connects a synthetic
 * source to the encoder and then either records the coded stream directly or sends it through a
 * decoder first. The free functions work on the recorded samples afterwards: ExpectCodedStream
 * checks order, timing and picture types of coded output, and ExpectPicturesOf compares decoded
 * pictures with the source clip. SetUp has to make the graph before a build method is called, and
 * ReleaseAll drops everything again.
 */
#include "support/encoder_graph.h"

#include <algorithm>
#include <set>

namespace graphtest {

void EncoderGraphTest::SetUp() {
    LeakCheckedTest::SetUp();
    graph = Graph::Make();
}

// The graph is torn down while the fixture still holds its filters; only then do their own
// references go, from the sink back to the source.
void EncoderGraphTest::ReleaseAll() {
    graph.Teardown();
    sink.Reset();
    decoder.Reset();
    encoder.Reset();
    source.Reset();
}

// A failed ASSERT only leaves this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
// as well. Both filters must be in the graph before ConnectDirect can join their pins; the null
// media type leaves the format to the pins.
void EncoderGraphTest::AddSourceAndEncoder(const SourceConfig& config) {
    *source.Out() = FrameSource::Create(config);
    encoder = MakeEncoder();
    ASSERT_TRUE(encoder);
    ASSERT_EQ(graph.builder->AddFilter(source->Filter(), L"source"), S_OK);
    ASSERT_EQ(graph.builder->AddFilter(encoder.Get(), L"encoder"), S_OK);
    ASSERT_EQ(graph.builder->ConnectDirect(source->Pin(), PinOf(encoder.Get(), PINDIR_INPUT).Get(), nullptr), S_OK);
}

void EncoderGraphTest::Build(const SourceConfig& config) { Build(config, SinkKeepingBytes(MEDIASUBTYPE_MPEG2_VIDEO)); }

void EncoderGraphTest::Build(const SourceConfig& config, const SinkConfig& sinkConfig) {
    ASSERT_NO_FATAL_FAILURE(AddSourceAndEncoder(config));
    *sink.Out() = RecordingSink::Create(sinkConfig);
    ASSERT_EQ(graph.builder->AddFilter(sink->Filter(), L"sink"), S_OK);
    ASSERT_EQ(graph.builder->ConnectDirect(PinOf(encoder.Get(), PINDIR_OUTPUT).Get(), sink->InputPin(), nullptr), S_OK);
}

// The sink takes YV12 here, so the recorded bytes are decoded pictures and not the coded stream
// that Build keeps.
void EncoderGraphTest::BuildRoundTrip(const SourceConfig& config) {
    ASSERT_NO_FATAL_FAILURE(AddSourceAndEncoder(config));
    decoder = MakeDecoder();
    ASSERT_TRUE(decoder);
    *sink.Out() = RecordingSink::Create(SinkKeepingBytes(MEDIASUBTYPE_YV12));
    ASSERT_EQ(graph.builder->AddFilter(decoder.Get(), L"decoder"), S_OK);
    ASSERT_EQ(graph.builder->AddFilter(sink->Filter(), L"sink"), S_OK);
    ASSERT_EQ(graph.builder->ConnectDirect(PinOf(encoder.Get(), PINDIR_OUTPUT).Get(),
                                           PinOf(decoder.Get(), PINDIR_INPUT).Get(), nullptr),
              S_OK)
        << "the decoder refuses the encoder's output type";
    ASSERT_EQ(graph.builder->ConnectDirect(PinOf(decoder.Get(), PINDIR_OUTPUT).Get(), sink->InputPin(), nullptr), S_OK);
}

Bytes Concatenate(const std::vector<Sample>& samples) {
    Bytes all;
    for (const Sample& s : samples)
        all.insert(all.end(), s.bytes.begin(), s.bytes.end());
    return all;
}

// The result has one entry per sample, in output order, with -1 for a sample without a valid time
// or a picture. With a frame duration of 400000, a start of 1200000 gives index 3.
std::vector<int> DisplayIndices(const std::vector<Sample>& samples, REFERENCE_TIME frameDuration) {
    std::vector<int> indices;
    for (const Sample& s : samples) {
        const bool timed = s.timeResult == S_OK && !PictureHeaders(s.bytes).empty();
        indices.push_back(timed ? static_cast<int>(s.start / frameDuration) : -1);
    }
    return indices;
}

void ExpectCodedStream(const std::vector<Sample>& samples, int frames, REFERENCE_TIME frameDuration, int gopLength) {
    ASSERT_FALSE(samples.empty()) << "no output";
    EXPECT_TRUE(StartsWithCode(samples[0].bytes, kSequenceHeaderCode)) << "a stream starts with a sequence header";
    // Joining the samples first lets the end code sit either behind the last picture or in a
    // sample of its own.
    EXPECT_TRUE(EndsWithSequenceEnd(Concatenate(samples)));

    std::set<int> seen;
    int lastAnchor = -1, anchorBefore = -1;
    int gopOffset = 0;  // display index minus temporal_reference, fixed within a group
    for (size_t k = 0; k < samples.size(); ++k) {
        const Sample& s = samples[k];
        SCOPED_TRACE("output sample " + std::to_string(k));
        EXPECT_EQ(s.discontinuity, k == 0) << "only the first sample is a discontinuity";
        EXPECT_FALSE(s.preroll);
        const std::vector<PictureHeader> pictures = PictureHeaders(s.bytes);
        if (pictures.empty()) {
            // The sequence end code alone, when the last picture had no room for it.
            EXPECT_EQ(k + 1, samples.size()) << "a sample without a picture";
            EXPECT_EQ(s.bytes, (Bytes{0, 0, 1, kSequenceEndCode}));
            continue;
        }
        ASSERT_EQ(pictures.size(), 1u) << "one picture per sample";
        const PictureHeader& p = pictures[0];
        ASSERT_EQ(s.timeResult, S_OK);
        ASSERT_EQ(s.start % frameDuration, 0) << "start " << s.start;
        EXPECT_EQ(s.stop, s.start + frameDuration);
        const int n = static_cast<int>(s.start / frameDuration);
        SCOPED_TRACE("display frame " + std::to_string(n) + ", type " + std::to_string(p.codingType));
        EXPECT_TRUE(n >= 0 && n < frames);
        EXPECT_TRUE(seen.insert(n).second) << "frame coded twice";
        EXPECT_EQ(s.sync, p.codingType == 1) << "I pictures, and only they, are sync points";
        EXPECT_EQ(p.codingType == 1, n % gopLength == 0) << "an I picture every " << gopLength << " frames";
        if (CountCodes(s.bytes, kGroupStartCode) > 0)
            gopOffset = n - p.temporalReference;
        EXPECT_EQ(n - p.temporalReference, gopOffset) << "temporal_reference disagrees with the time";
        // Take the coded order 0, 3, 1, 2 with anchors 0 and 3. After frame 3, anchorBefore is 0
        // and lastAnchor is 3, so B pictures 1 and 2 fit between them. A B picture before the
        // second anchor fails, as nothing lies between -1 and 0.
        if (p.codingType == 3) {
            EXPECT_TRUE(n > anchorBefore && n < lastAnchor) << "a B picture between the anchors coded before it";
        } else {
            EXPECT_GT(n, lastAnchor) << "anchors in display order";
            anchorBefore = lastAnchor;
            lastAnchor = n;
        }
    }
    // Together with the range and duplicate checks above, a full count proves that each index from
    // 0 to frames - 1 came out once.
    EXPECT_EQ(static_cast<int>(seen.size()), frames) << "frames lost";
}

// Decoded picture k is held against clip frame first + k, so first = 2 compares picture 0 with
// frame 2. The number of pictures is not checked here: an empty stream makes no comparison and
// records 99.
void ExpectPicturesOf(const DecodedStream& decoded, const Clip& clip, RawFormat format, int first, double minimumPsnr) {
    double worst = 99.0;
    for (size_t k = 0; k < decoded.pictures.size(); ++k) {
        const Planes& got = decoded.pictures[k];
        const Planes want = clip.Expected(format, first + static_cast<int>(k));
        // Sizes are asserted first because the plane errors only mean something between planes of
        // equal dimensions.
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        const double psnr[3] = {PsnrOf(MeanSquareError(got.y, want.y)), PsnrOf(MeanSquareError(got.cb, want.cb)),
                                PsnrOf(MeanSquareError(got.cr, want.cr))};
        for (int c = 0; c < 3; ++c) {
            // EXPECT keeps the loop going after a poor plane, so the recorded worst value covers
            // all the pictures compared.
            EXPECT_GE(psnr[c], minimumPsnr) << "picture " << k << " plane " << c;
            worst = std::min(worst, psnr[c]);
        }
    }
    ::testing::Test::RecordProperty("worst_plane_psnr_db", std::to_string(worst));
}

}  // namespace graphtest
