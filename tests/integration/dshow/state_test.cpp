// State changes: the renderer's end-of-stream bookkeeping, and many
// Run/Pause/Stop cycles in the runtime's graph.
#include <evcode.h>

#include <utility>

#include "graph_fixture.h"
#include "support/fake_com.h"

namespace dshowtest {
namespace {

// Stands in for the graph manager: records what filters notify.
class FakeGraph : public IFilterGraph, public IMediaEventSink {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFilterGraph))
            *object = static_cast<IFilterGraph*>(this);
        else if (IsEqualIID(riid, IID_IMediaEventSink))
            *object = static_cast<IMediaEventSink*>(this);
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override {
        CAutoLock lock(&lock_);
        events_.push_back({code, param2});
        return S_OK;
    }
    // How often `code` came, and from whom the last time.
    int Count(LONG code, LONG_PTR* lastSender = nullptr) {
        CAutoLock lock(&lock_);
        int count = 0;
        for (const auto& [got, sender] : events_) {
            if (got == code) {
                ++count;
                if (lastSender)
                    *lastSender = sender;
            }
        }
        return count;
    }

private:
    CCritSec lock_;
    std::vector<std::pair<LONG, LONG_PTR>> events_;
};

using States = GraphTest;

TEST_F(States, TheSinkCompletesEachStreamExactlyOnce) {
    FakeGraph fake;
    SourceConfig empty;
    empty.frames = 0;  // end-of-stream as soon as it streams
    source = Ref<FrameSource>(FrameSource::Create(empty));
    sink = Ref<RecordingSink>(RecordingSink::Create(FrameSink()));
    ASSERT_EQ(source->JoinFilterGraph(&fake, L"source"), S_OK);
    ASSERT_EQ(sink->JoinFilterGraph(&fake, L"sink"), S_OK);
    ASSERT_EQ(source->Pin()->Connect(sink->InputPin(), nullptr), S_OK);
    IPin* in = sink->InputPin();
    Ref<IMemInputPin> memIn = Query<IMemInputPin>(in, IID_IMemInputPin);
    test::FakeMediaSample sample(kIndexedFrameBytes);
    FillIndexedFrame(sample.buffer.data(), 0);

    EXPECT_EQ(memIn->Receive(&sample), VFW_E_WRONG_STATE);  // stopped
    // Downstream first, as the graph does.
    ASSERT_EQ(sink->Pause(), S_OK);
    ASSERT_EQ(source->Pause(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return SinkEvents().size() >= 2; }));  // segment, end-of-stream
    EXPECT_EQ(fake.Count(EC_COMPLETE), 0) << "paused: the stream completes at Run";
    EXPECT_EQ(memIn->Receive(&sample), VFW_E_SAMPLE_REJECTED_EOS);

    ASSERT_EQ(sink->Run(0), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
    LONG_PTR sender = 0;
    EXPECT_EQ(fake.Count(EC_COMPLETE, &sender), 1);
    EXPECT_EQ(sender, reinterpret_cast<LONG_PTR>(sink->Filter()));
    EXPECT_EQ(in->EndOfStream(), S_OK);
    EXPECT_EQ(fake.Count(EC_COMPLETE), 1) << "a second end in one stream";

    // A flush opens a new stream; while flushing, samples are refused quietly.
    ASSERT_EQ(in->BeginFlush(), S_OK);
    EXPECT_EQ(memIn->Receive(&sample), S_FALSE);
    ASSERT_EQ(in->EndFlush(), S_OK);
    EXPECT_EQ(memIn->Receive(&sample), S_OK);
    EXPECT_EQ(in->EndOfStream(), S_OK);
    EXPECT_EQ(fake.Count(EC_COMPLETE), 2) << "running: at once";

    // Paused after running, the end of a new stream again waits for Run.
    ASSERT_EQ(sink->Pause(), S_OK);
    ASSERT_EQ(in->BeginFlush(), S_OK);
    ASSERT_EQ(in->EndFlush(), S_OK);
    EXPECT_EQ(in->EndOfStream(), S_OK);
    EXPECT_EQ(fake.Count(EC_COMPLETE), 2);
    ASSERT_EQ(sink->Run(0), S_OK);
    EXPECT_EQ(fake.Count(EC_COMPLETE), 3);

    ASSERT_EQ(sink->Stop(), S_OK);
    ASSERT_EQ(source->Stop(), S_OK);
    ASSERT_EQ(source->Pin()->Disconnect(), S_OK);
    ASSERT_EQ(in->Disconnect(), S_OK);

    // An unconnected sink completes at each Run, so the graph never waits for
    // it (the graph drops the completions it had when it runs again).
    ASSERT_EQ(sink->Run(0), S_OK);
    EXPECT_EQ(fake.Count(EC_COMPLETE), 4);
    ASSERT_EQ(sink->Run(0), S_OK);
    EXPECT_EQ(fake.Count(EC_COMPLETE), 4) << "a Run while running says nothing new";
    ASSERT_EQ(sink->Pause(), S_OK);
    ASSERT_EQ(sink->Run(0), S_OK);
    EXPECT_EQ(fake.Count(EC_COMPLETE), 5);
    ASSERT_EQ(sink->Stop(), S_OK);
    source->JoinFilterGraph(nullptr, nullptr);
    sink->JoinFilterGraph(nullptr, nullptr);
}

TEST_F(States, FiftyRunsToCompletionThroughOurFilters) {
    SourceConfig config;
    config.frames = 5;
    BuildOurs(config);
    for (int cycle = 0; cycle < 50; ++cycle) {
        SCOPED_TRACE(cycle);
        // Each Stop leaves the position where the stream was: start it over.
        LONGLONG start = 0;
        ASSERT_EQ(
            graph.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
            S_OK);
        sink->Clear();
        ASSERT_EQ(graph.RunAndWait(), S_OK);
        ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
        ExpectFrames(sink->Samples(), 0, 4, config.frameDuration);
        ASSERT_EQ(graph.control->Pause(), S_OK);
        ASSERT_EQ(graph.StopAndWait(), S_OK);
    }
    TransformRecord record = transform->Record();
    EXPECT_EQ(record.startStreaming, 50);
    EXPECT_EQ(record.stopStreaming, 50);
}

TEST_F(States, FiftyCyclesWithTheRuntimeRendererNeverHang) {
    SourceConfig config;
    config.frames = 25;
    BuildWithRuntimeRenderer(config);
    for (int cycle = 0; cycle < 50; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_EQ(graph.RunAndWait(), S_OK);
        // Stop in the middle of a stream, with the renderer holding a sample,
        // or right away.
        if (cycle % 2)
            Sleep(30);
        ASSERT_EQ(graph.control->Pause(), S_OK);
        OAFilterState state = State_Running;
        ASSERT_EQ(graph.SettledState(&state), S_OK);
        EXPECT_EQ(state, State_Paused);
        ASSERT_EQ(graph.StopAndWait(), S_OK);
    }
    TransformRecord record = transform->Record();
    EXPECT_EQ(record.startStreaming, 50);
    EXPECT_EQ(record.stopStreaming, 50);
    EXPECT_EQ(record.lockFaults, 0);
    EXPECT_GT(callback->SampleCount(), 0);
}

}  // namespace
}  // namespace dshowtest
