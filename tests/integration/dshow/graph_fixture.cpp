/*
 * Builds the filter graphs that the tests drive and checks what came out of them. Both Build
 * methods start from a new graph, add the filters and connect them from the source down; the tests
 * then run the graph and hand the recorded samples to ExpectFrames. The sink and the grabber's
 * callback use the same record settings, so a list from either can be checked the same way.
 */
#include "graph_fixture.h"

namespace dshowtest {

graphtest::SinkConfig FrameSink(DWORD delayMs) {
    graphtest::SinkConfig config;
    config.subtype = MEDIASUBTYPE_RGB32;
    config.block = graphtest::FormatBlock::VideoInfo;
    config.record = RecordFrames();
    config.record.delayMs = delayMs;
    return config;
}

graphtest::RecordConfig RecordFrames() {
    graphtest::RecordConfig config;
    config.name = graphtest::IndexedFrameNamer();
    return config;
}

void ExpectFrames(const std::vector<Sample>& samples, int first, int last, REFERENCE_TIME frameDuration,
                  REFERENCE_TIME segmentStart, int syncEvery) {
    // An ASSERT leaves this helper but not the calling test. Range(0, -1) is empty, so an empty
    // list passes for frames 0 to -1: callers that need frames check for them first.
    ASSERT_EQ(Indices(samples), Range(first, last));
    for (size_t i = 0; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        SCOPED_TRACE(s.index);
        EXPECT_TRUE(s.intact);
        EXPECT_EQ(s.timeResult, S_OK);
        // Times count from the segment's start, media times from frame 0: with frames of 200000
        // and a segment at 6000000, frame 31 starts at 200000 but has media time 31 to 32.
        EXPECT_EQ(s.start, s.index * frameDuration - segmentStart);
        EXPECT_EQ(s.stop, s.start + frameDuration);
        EXPECT_EQ(s.mediaTimeResult, S_OK);
        EXPECT_EQ(s.mediaStart, s.index);
        EXPECT_EQ(s.mediaStop, s.index + 1);
        EXPECT_EQ(s.sync, s.index % syncEvery == 0);
        EXPECT_EQ(s.discontinuity, i == 0);
        EXPECT_FALSE(s.preroll);
    }
}

std::vector<int> Indices(const std::vector<Sample>& samples) {
    std::vector<int> indices;
    for (const Sample& sample : samples)
        indices.push_back(sample.index);
    return indices;
}

std::vector<int> Range(int first, int last) {
    std::vector<int> values;
    for (int i = first; i <= last; ++i)
        values.push_back(i);
    return values;
}

void GraphTest::ReleaseAll() {
    // The graph goes while the filters are still referenced here. The callback is not reset and
    // keeps its record.
    graph.Teardown();
    source.Reset();
    transform.Reset();
    sink.Reset();
    grabber.Reset();
    nullRenderer.Reset();
}

void GraphTest::Restart() {
    TearDown();
    SetUp();
}

void GraphTest::BuildOurs(const SourceConfig& sourceConfig, const TransformConfig& transformConfig, DWORD sinkDelayMs) {
    graph = Graph::Make();
    ASSERT_TRUE(graph.builder);
    source = Ref<FrameSource>(FrameSource::Create(sourceConfig));
    transform = Ref<CopyTransform>(CopyTransform::Create(transformConfig));
    sink = Ref<RecordingSink>(RecordingSink::Create(FrameSink(sinkDelayMs)));
    ASSERT_EQ(graph.Add(source->Filter(), L"source"), S_OK);
    ASSERT_EQ(graph.Add(transform->Filter(), L"copy"), S_OK);
    ASSERT_EQ(graph.Add(sink->Filter(), L"sink"), S_OK);
    ASSERT_EQ(graph.ConnectDirect(source->Pin(), transform->InputPin()), S_OK);
    ASSERT_EQ(graph.ConnectDirect(transform->OutputPin(), sink->InputPin()), S_OK);
}

void GraphTest::BuildWithRuntimeRenderer(const SourceConfig& sourceConfig) {
    graph = Graph::Make();
    ASSERT_TRUE(graph.builder);
    source = Ref<FrameSource>(FrameSource::Create(sourceConfig));
    transform = Ref<CopyTransform>(CopyTransform::Create());
    grabber = MakeSampleGrabber(MEDIASUBTYPE_RGB32, callback.Get());
    nullRenderer = MakeNullRenderer();
    ASSERT_EQ(graph.Add(source->Filter(), L"source"), S_OK);
    ASSERT_EQ(graph.Add(transform->Filter(), L"copy"), S_OK);
    ASSERT_EQ(graph.Add(grabber.Get(), L"grabber"), S_OK);
    ASSERT_EQ(graph.Add(nullRenderer.Get(), L"null"), S_OK);
    ASSERT_EQ(graph.builder->Connect(source->Pin(), transform->InputPin()), S_OK);
    // The pins from PinOf are temporaries that live until the end of the statement, so the raw
    // pointers hold for the call.
    ASSERT_EQ(graph.builder->Connect(transform->OutputPin(), PinOf(grabber.Get(), PINDIR_INPUT).Get()), S_OK);
    ASSERT_EQ(graph.builder->Connect(PinOf(grabber.Get(), PINDIR_OUTPUT).Get(),
                                     PinOf(nullRenderer.Get(), PINDIR_INPUT).Get()),
              S_OK);
}

std::vector<SinkEvent> GraphTest::SinkEvents() {
    std::vector<SinkEvent> events;
    for (const SinkEntry& entry : sink->Entries()) {
        // Only samples fold: Segment, Sample, Sample, EndOfStream gives Segment, Sample,
        // EndOfStream, while a second flush or end-of-stream in a row stays visible.
        if (events.empty() || events.back() != entry.event || entry.event != SinkEvent::Sample)
            events.push_back(entry.event);
    }
    return events;
}

}  // namespace dshowtest
