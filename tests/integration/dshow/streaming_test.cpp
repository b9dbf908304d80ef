// Samples through our source, transform and sink, and through the runtime's
// Sample Grabber and Null Renderer, run to EC_COMPLETE.
#include <evcode.h>

#include <algorithm>

#include "graph_fixture.h"
#include "support/fake_com.h"

namespace dshowtest {
namespace {

using Streaming = GraphTest;

TEST_F(Streaming, OurFiltersDeliverEverySampleIntactToCompletion) {
    // Written on odd frames (0 on even ones).
    const DWORD flags = AM_VIDEO_FLAG_FIELD1FIRST | AM_VIDEO_FLAG_P_SAMPLE;
    SourceConfig config;
    config.typeSpecificFlags = [flags](int index) { return index % 2 ? flags : 0u; };
    BuildOurs(config);
    ASSERT_EQ(graph.RunAndWait(), S_OK);
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));

    ExpectFrames(sink->Samples(), 0, 9, config.frameDuration);
    // Odd frames carry the flags: a reused output sample must not keep them.
    for (const Sample& s : sink->Samples())
        EXPECT_EQ(s.typeSpecificFlags, s.index % 2 ? flags : 0u) << s.index;
    EXPECT_EQ(SinkEvents(), (std::vector<SinkEvent>{SinkEvent::Segment, SinkEvent::Sample, SinkEvent::EndOfStream}));
    ASSERT_EQ(graph.StopAndWait(), S_OK);
    TransformRecord record = transform->Record();
    EXPECT_EQ(record.startStreaming, 1);
    EXPECT_EQ(record.stopStreaming, 1);
    EXPECT_EQ(record.transforms, 10);
    EXPECT_EQ(record.endOfStream, 1);
    EXPECT_EQ(record.segmentStarts, std::vector<REFERENCE_TIME>{0});
    EXPECT_EQ(record.lockFaults, 0);
}

TEST_F(Streaming, RuntimeGrabberAndNullRendererSeeEverySampleInOrder) {
    SourceConfig config;
    BuildWithRuntimeRenderer(config);
    ASSERT_EQ(graph.RunAndWait(), S_OK);
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
    ExpectFrames(callback->Samples(), 0, 9, config.frameDuration);
    EXPECT_EQ(transform->Record().decideBufferSize, 1);
}

TEST_F(Streaming, TransformAnswersReachTheGraph) {
    struct Case {
        const char* what;
        SourceConfig source;
        TransformConfig transform;
        std::vector<int> delivered;
        long event;           // reported once, besides EC_COMPLETE
        LONG_PTR eventParam;  // its first parameter
    };
    SourceConfig plain;
    SourceConfig failingSource;
    failingSource.failAt = 6;
    TransformConfig dropping;
    dropping.dropEvery = 3;
    TransformConfig failing;
    failing.failAt = 4;
    failing.failWith = E_UNEXPECTED;
    const Case cases[] = {
        // S_FALSE drops the sample, reports a quality change once, and the stream goes on.
        {"drops", plain, dropping, {0, 1, 3, 4, 6, 7, 9}, EC_QUALITY_CHANGE, 0},
        // An error goes back upstream; the source reports it and ends the stream.
        {"transform error", plain, failing, {0, 1, 2, 3}, EC_ERRORABORT, E_UNEXPECTED},
        {"source error", failingSource, {}, Range(0, 5), EC_ERRORABORT, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuildOurs(c.source, c.transform);
        ASSERT_EQ(graph.RunAndWait(), S_OK);
        std::vector<GraphEvent> seen;
        // The errors of the cases come as EC_ERRORABORT on the way to EC_COMPLETE.
        EXPECT_TRUE(graph.WaitForEvent(EC_COMPLETE, nullptr, &seen, OnAbort::Continue));
        auto reported = [&] {
            return std::count_if(seen.begin(), seen.end(), [&](const GraphEvent& e) { return e.code == c.event; });
        };
        if (reported() == 0)
            graph.WaitForEvent(c.event, nullptr, &seen, OnAbort::Continue);
        Sleep(50);
        std::vector<GraphEvent> rest = graph.DrainEvents();
        seen.insert(seen.end(), rest.begin(), rest.end());
        EXPECT_EQ(reported(), 1);
        for (const GraphEvent& e : seen) {
            if (e.code == c.event) {
                EXPECT_EQ(e.param1, c.eventParam);
            }
        }
        EXPECT_EQ(Indices(sink->Samples()), c.delivered);
        EXPECT_EQ(SinkEvents().back(), SinkEvent::EndOfStream);
        ASSERT_EQ(graph.StopAndWait(), S_OK);
        Restart();
    }
}

TEST_F(Streaming, SampleBorneTypesAreCheckedBeforeTheSampleIsTaken) {
    SourceConfig accepted;
    accepted.typeChangeAt = 3;
    accepted.changedType = IndexedFrameType(400000);
    SourceConfig refused = accepted;
    refused.changedType = IndexedFrameType(200000, MEDIASUBTYPE_RGB24);

    BuildOurs(accepted);
    ASSERT_EQ(graph.RunAndWait(), S_OK);
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
    EXPECT_EQ(Indices(sink->Samples()), Range(0, 9));
    EXPECT_EQ(transform->Record().typedInputs, 1);
    ASSERT_EQ(graph.StopAndWait(), S_OK);
    Restart();

    // Refused: the stream ends there, with EC_ERRORABORT, and Stop still returns.
    BuildOurs(refused);
    ASSERT_EQ(graph.RunAndWait(), S_OK);
    LONG_PTR param = 0;
    ASSERT_TRUE(graph.WaitForEvent(EC_ERRORABORT, &param));
    EXPECT_EQ(param, VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(Indices(sink->Samples()), Range(0, 2));
    ASSERT_EQ(graph.StopAndWait(), S_OK);
}

// Buffers grow while the graph runs (for a larger output format): in place when
// none is out, since the allocator takes new properties once decommitted; on
// another allocator, which the downstream pin is told of, when one is out (the
// runtime's allocator refuses new properties then), and that sample goes back
// to the allocator it came from.
TEST_F(Streaming, OutputBuffersGrowWhileTheGraphRuns) {
    BuildOurs(SourceConfig());
    ASSERT_EQ(graph.RunAndWait(), S_OK);
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
    CBaseOutputPin* out = transform->Output();
    const LONG bigger = 4 * kIndexedFrameBytes;
    EXPECT_EQ(transform->GrowOutputBuffers(kIndexedFrameBytes), S_FALSE) << "they hold that already";
    IMemAllocator* first = transform->Record().decidedAllocator;
    ASSERT_EQ(transform->GrowOutputBuffers(bigger), S_OK);
    EXPECT_EQ(transform->Record().decidedAllocator, first) << "none out: grown in place";
    IMediaSample* held = nullptr;
    ASSERT_EQ(out->GetDeliveryBuffer(&held, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(held->GetSize(), bigger);

    ASSERT_EQ(transform->GrowOutputBuffers(2 * bigger), S_OK);
    IMemAllocator* second = transform->Record().decidedAllocator;
    EXPECT_NE(second, first) << "one out: another allocator";
    Ref<IMemAllocator> notified;
    ASSERT_EQ(Query<IMemInputPin>(sink->InputPin(), IID_IMemInputPin)->GetAllocator(notified.Out()), S_OK);
    EXPECT_EQ(notified.Get(), second);
    held->Release();
    IMediaSample* fresh = nullptr;
    ASSERT_EQ(out->GetDeliveryBuffer(&fresh, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(fresh->GetSize(), 2 * bigger);
    fresh->Release();
    ASSERT_EQ(graph.StopAndWait(), S_OK);
}

TEST_F(Streaming, ControlStreamSamplesPassTheTransformUntouched) {
    SourceConfig config;
    config.controlStreamAt = 2;
    BuildOurs(config);
    ASSERT_EQ(graph.RunAndWait(), S_OK);
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
    std::vector<Sample> samples = sink->Samples();
    ASSERT_EQ(Indices(samples), Range(0, 9));
    EXPECT_EQ(samples[2].streamId, static_cast<DWORD>(AM_STREAM_CONTROL));
    EXPECT_EQ(transform->Record().transforms, 9);
}

TEST_F(Streaming, AnUnconnectedInputEndsTheStreamAtPause) {
    graph = Graph::Make();
    transform = Ref<CopyTransform>(CopyTransform::Create());
    sink = Ref<RecordingSink>(RecordingSink::Create(FrameSink()));
    source = Ref<FrameSource>(FrameSource::Create(SourceConfig()));
    ASSERT_EQ(graph.Add(source->Filter(), L"source"), S_OK);
    ASSERT_EQ(graph.Add(transform->Filter(), L"copy"), S_OK);
    ASSERT_EQ(graph.Add(sink->Filter(), L"sink"), S_OK);
    // Connect both sides, then free the input: the output keeps its type.
    ASSERT_EQ(graph.ConnectDirect(source->Pin(), transform->InputPin()), S_OK);
    ASSERT_EQ(graph.ConnectDirect(transform->OutputPin(), sink->InputPin()), S_OK);
    ASSERT_EQ(graph.builder->Disconnect(source->Pin()), S_OK);
    ASSERT_EQ(graph.builder->Disconnect(transform->InputPin()), S_OK);

    ASSERT_EQ(graph.RunAndWait(), S_OK);
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
    EXPECT_EQ(SinkEvents(), std::vector<SinkEvent>{SinkEvent::EndOfStream});
    EXPECT_EQ(transform->Record().startStreaming, 0);
}

TEST_F(Streaming, DisconnectWaitsForStopAndReconnectStreamsAgain) {
    SourceConfig config;
    BuildOurs(config);
    ASSERT_EQ(graph.RunAndWait(), S_OK);
    EXPECT_EQ(transform->InputPin()->Disconnect(), VFW_E_NOT_STOPPED);
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
    ASSERT_EQ(graph.StopAndWait(), S_OK);

    ASSERT_EQ(graph.builder->Disconnect(transform->OutputPin()), S_OK);
    ASSERT_EQ(graph.builder->Disconnect(sink->InputPin()), S_OK);
    EXPECT_EQ(sink->InputPin()->Disconnect(), S_FALSE);  // nothing left to break
    ASSERT_EQ(graph.ConnectDirect(transform->OutputPin(), sink->InputPin()), S_OK);

    sink->Clear();
    LONGLONG start = 0;
    ASSERT_EQ(graph.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              S_OK);
    ASSERT_EQ(graph.RunAndWait(), S_OK);
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
    ExpectFrames(sink->Samples(), 0, 9, config.frameDuration);
}

// A sample without IMediaSample2 still has its properties read and copied.
TEST_F(Streaming, SamplesWithoutSampleTwoAreReadThroughMediaSample) {
    SourceConfig empty;
    empty.frames = 0;
    BuildOurs(empty);
    ASSERT_EQ(graph.RunAndWait(), S_OK);
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
    // A flush opens a new stream after the end-of-stream.
    ASSERT_EQ(transform->InputPin()->BeginFlush(), S_OK);
    ASSERT_EQ(transform->InputPin()->EndFlush(), S_OK);

    test::FakeMediaSample sample(kIndexedFrameBytes);
    sample.offersSample2 = false;
    FillIndexedFrame(sample.buffer.data(), 7);
    REFERENCE_TIME start = 1400000, stop = 1600000;
    sample.SetTime(&start, &stop);
    sample.SetSyncPoint(TRUE);
    sample.SetDiscontinuity(TRUE);
    Ref<IMemInputPin> in = Query<IMemInputPin>(transform->InputPin(), IID_IMemInputPin);
    ASSERT_EQ(in->Receive(&sample), S_OK);

    std::vector<Sample> samples = sink->Samples();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_TRUE(samples[0].intact);
    EXPECT_EQ(samples[0].start, start);
    EXPECT_EQ(samples[0].stop, stop);
    EXPECT_NE(samples[0].mediaTimeResult, S_OK);  // the fake has none: none is made up
    EXPECT_TRUE(samples[0].sync);
    EXPECT_TRUE(samples[0].discontinuity);
}

}  // namespace
}  // namespace dshowtest
