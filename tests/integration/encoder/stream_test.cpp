// Whole streams from the encoder filter in a running graph: every raw input
// layout, field order from the samples' properties, and samples that carry
// a media type of their own.
#include <algorithm>

#include <evcode.h>

#include "support/encoder_graph.h"

namespace encodertest {

using namespace graphtest;

namespace {

constexpr REFERENCE_TIME kFrame = 400000;
constexpr int kGop = 15;

struct FormatCase {
    RawFormat format;
    bool videoInfo2;
    int width;
};

class EncoderFormats : public EncoderGraphTest, public ::testing::WithParamInterface<FormatCase> {};

// 41 frames end in a B frame that the engine holds when the input ends.
TEST_P(EncoderFormats, EveryFrameComesOutAsOneDecodableStream) {
    SourceConfig config;
    config.format = GetParam().format;
    config.videoInfo2 = GetParam().videoInfo2;
    config.clip.width = GetParam().width;
    config.frames = 41;
    ASSERT_NO_FATAL_FAILURE(Build(config));
    ASSERT_TRUE(graph.RunToCompletion());

    const std::vector<SinkEntry> entries = sink->Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().event, SinkEvent::EndOfStream) << "end of stream follows the last picture";
    const std::vector<Sample> samples = sink->Samples();
    ExpectCodedStream(samples, config.frames, kFrame, kGop);

    const Bytes stream = Concatenate(samples);
    const SequenceHeader sequence = FirstSequenceHeader(stream);
    EXPECT_EQ(sequence.width, config.clip.width);
    EXPECT_EQ(sequence.height, config.clip.height);
    const DecodedStream decoded = Decode(stream);
    EXPECT_EQ(decoded.refusedPackets, 0);
    EXPECT_EQ(decoded.damagedPictures, 0);
    ASSERT_EQ(static_cast<int>(decoded.pictures.size()), config.frames) << "pictures lost at end of stream";
    // Far below what 5 Mbit/s gives at this size, far above a picture upside
    // down, with its chroma swapped or its rows misaligned.
    ExpectPicturesOf(decoded, config.clip, config.format, 0, 30.0);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, EncoderFormats,
    ::testing::Values(FormatCase{RawFormat::Yv12, false, 176}, FormatCase{RawFormat::Yuy2, true, 176},
                      FormatCase{RawFormat::Uyvy, false, 176},
                      // 174 pixels of 3 bytes: rows padded to 524 bytes.
                      FormatCase{RawFormat::Rgb24, true, 174}, FormatCase{RawFormat::Rgb32, false, 176}),
    [](const ::testing::TestParamInfo<FormatCase>& info) {
        return std::string(NameOf(info.param.format)) + (info.param.videoInfo2 ? "_VideoInfo2" : "_VideoInfo");
    });

struct FieldCase {
    const char* name;
    DWORD interlaceFlags;  // of the input type, beside AMINTERLACE_IsInterlaced
    SampleProperties properties;
    std::function<DWORD(int)> flags;   // the samples' dwTypeSpecificFlags
    std::function<int(int)> topFirst;  // top_field_first of display frame n
};

class EncoderFieldOrder : public EncoderGraphTest {};

TEST_F(EncoderFieldOrder, ComesFromTheSamplesPropertiesElseFromTheType) {
    auto alternate = [](int i) { return i % 2 ? 0u : static_cast<DWORD>(AM_VIDEO_FLAG_FIELD1FIRST); };
    auto evenFirst = [](int n) { return n % 2 ? 0 : 1; };
    const FieldCase cases[] = {
        {"flags over a top-first type", AMINTERLACE_Field1First, SampleProperties::Runtime, alternate, evenFirst},
        {"flags over a bottom-first type", 0, SampleProperties::Runtime, alternate, evenFirst},
        // What these samples hide or cut short says bottom first: it must not count.
        {"no IMediaSample2", AMINTERLACE_Field1First, SampleProperties::Hidden, [](int) { return 0u; },
         [](int) { return 1; }},
        {"47-byte properties, top-first type", AMINTERLACE_Field1First, SampleProperties::Short, [](int) { return 0u; },
         [](int) { return 1; }},
        {"47-byte properties, bottom-first type", 0, SampleProperties::Short,
         [](int) { return static_cast<DWORD>(AM_VIDEO_FLAG_FIELD1FIRST); }, [](int) { return 0; }},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        SourceConfig config;
        config.frames = 20;
        config.videoInfo2 = true;
        config.interlaceFlags = AMINTERLACE_IsInterlaced | c.interlaceFlags;
        config.properties = c.properties;
        config.typeSpecificFlags = c.flags;
        ASSERT_NO_FATAL_FAILURE(Build(config));
        ASSERT_TRUE(graph.RunToCompletion());

        const std::vector<Sample> samples = sink->Samples();
        const std::vector<int> display = DisplayIndices(samples, kFrame);
        int pictures = 0;
        for (size_t k = 0; k < samples.size(); ++k) {
            for (const PictureHeader& p : PictureHeaders(samples[k].bytes)) {
                SCOPED_TRACE("display frame " + std::to_string(display[k]));
                ++pictures;
                EXPECT_EQ(p.pictureStructure, 3) << "frame pictures";
                EXPECT_EQ(p.progressiveFrame, 0);
                EXPECT_EQ(p.topFieldFirst, c.topFirst(display[k]));
            }
        }
        EXPECT_EQ(pictures, config.frames);
        ReleaseAll();
        graph = Graph::Make();
    }
}

class EncoderSampleTypes : public EncoderGraphTest {};

// A source may attach a new type to a sample; the encoder keeps coding with
// the type of the connection and frees what each sample hands it.
TEST_F(EncoderSampleTypes, TypesOnSamplesAreFreedAndIgnored) {
    SourceConfig other;
    other.format = RawFormat::Rgb32;
    other.clip.width = 88;
    other.clip.height = 72;
    SourceConfig config;
    config.frames = 30;
    config.typeAt = {5, 17};
    config.carriedType = RawType(other);
    const long handedOutBefore = FrameSourcePin::TypeCopiesHandedOut();
    ASSERT_NO_FATAL_FAILURE(Build(config));
    ASSERT_TRUE(graph.RunToCompletion());

    const std::vector<Sample> samples = sink->Samples();
    ExpectCodedStream(samples, config.frames, kFrame, kGop);
    EXPECT_TRUE(std::none_of(samples.begin(), samples.end(), [](const Sample& s) { return s.typed; }))
        << "the output type does not change";
    const Bytes stream = Concatenate(samples);
    const DecodedStream decoded = Decode(stream);
    EXPECT_EQ(decoded.refusedPackets + decoded.damagedPictures, 0);
    ASSERT_EQ(static_cast<int>(decoded.pictures.size()), config.frames);
    ExpectPicturesOf(decoded, config.clip, config.format, 0, 30.0);

    ReleaseAll();
    EXPECT_GT(FrameSourcePin::TypeCopiesHandedOut(), handedOutBefore) << "the samples were asked for their type";
    EXPECT_EQ(FrameSourcePin::OutstandingTypeCopies(), 0) << "a type copy was never freed";
}

class EncoderEndOfStream : public EncoderGraphTest {};

// 42 frames: frames 40 and 41 follow the last anchor, so two pictures are
// left for the drain at end of stream, and downstream refuses the first.
TEST_F(EncoderEndOfStream, ADeliveryThatFailsInTheDrainIsReportedOnceAndEndsTheStream) {
    SourceConfig config;
    config.frames = 42;
    SinkConfig refusing = SinkKeepingBytes(MEDIASUBTYPE_MPEG2_VIDEO);
    refusing.failSamplesFrom = 40;
    refusing.sampleFailure = E_UNEXPECTED;
    ASSERT_NO_FATAL_FAILURE(Build(config, refusing));
    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
    std::vector<GraphEvent> seen;
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE, nullptr, &seen, OnAbort::Continue))
        << "end of stream must still reach the renderer";

    const std::vector<GraphEvent> aborts = EventsWithCode(seen, EC_ERRORABORT);
    ASSERT_EQ(aborts.size(), 1u) << "one failure, one report";
    EXPECT_EQ(static_cast<HRESULT>(aborts[0].param1), E_UNEXPECTED) << "the report names downstream's answer";
    EXPECT_EQ(sink->SampleCount(), 41) << "nothing more is offered after the refusal";
    const std::vector<SinkEntry> entries = sink->Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().event, SinkEvent::EndOfStream);
}

}  // namespace
}  // namespace encodertest
