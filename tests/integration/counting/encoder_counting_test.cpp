// Every frame given to the encoder filter is coded exactly once, counted by
// the picture headers and times of its output and by libavcodec's decode, for
// both stream types: through pauses and seeks at random points and at end of
// stream. A stop ends the stream: what the engine held then is not owed, but
// nothing comes twice and the next run is a clean stream of its own.
#include <evcode.h>
#include <qedit.h>

#include <random>
#include <set>

#include "VantorMpeg2Codec.h"
#include "counting.h"
#include "encoder_fixture.h"

namespace countingtest {
namespace {

using encodertest::Bytes;
using encodertest::SampleRecord;
using encodertest::SinkEntry;
using encodertest::SinkEvent;
using encodertest::SourceConfig;

struct StreamKind {
    const char* name;
    LONG streamType;  // as SetStreamType takes it
    GUID subtype;
};

const StreamKind kKinds[] = {
    {"MPEG-2", 2, MEDIASUBTYPE_MPEG2_VIDEO},
    {"MPEG-1", 1, MEDIASUBTYPE_MPEG1Payload},
};

// The Sample Grabber's per-sample callback, keeping what the program's sink
// keeps of each coded sample.
class CodedRecorder : public ISampleGrabberCB {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ISampleGrabberCB))
            return E_NOINTERFACE;
        *object = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample* sample) override {
        SampleRecord r;
        BYTE* data = nullptr;
        const LONG length = sample->GetActualDataLength();
        if (SUCCEEDED(sample->GetPointer(&data)) && data && length > 0)
            r.bytes.assign(data, data + length);
        r.timeResult = sample->GetTime(&r.start, &r.stop);
        r.sync = sample->IsSyncPoint() == S_OK;
        r.discontinuity = sample->IsDiscontinuity() == S_OK;
        r.preroll = sample->IsPreroll() == S_OK;
        CAutoLock guard(&lock_);
        samples_.push_back(std::move(r));
        return S_OK;
    }
    std::vector<SampleRecord> Samples() {
        CAutoLock guard(&lock_);
        return samples_;
    }
    void Clear() {
        CAutoLock guard(&lock_);
        samples_.clear();
    }

private:
    CCritSec lock_;
    std::vector<SampleRecord> samples_;
};

class EncoderCounting : public encodertest::LeakCheckedTest {
protected:
    void SetUp() override {
        LeakCheckedTest::SetUp();
        graph = Graph::Make();
    }
    void ReleaseAll() override {
        if (graph.control)
            graph.control->Stop();
        graph = Graph{};
        renderer.Reset();
        grabber.Reset();
        sink.Reset();
        encoder.Reset();
        source.Reset();
    }
    void Rebuild(const StreamKind& kind, const SourceConfig& config, bool runtimeRenderer = false) {
        ReleaseAll();
        graph = Graph::Make();
        ASSERT_NO_FATAL_FAILURE(Build(kind, config, runtimeRenderer));
    }
    // source -> encoder (of `kind`, chosen before its pins connect) -> the
    // program's sink, or the runtime's Sample Grabber and Null Renderer
    // (which holds a sample while paused and renders on the clock).
    void Build(const StreamKind& kind, const SourceConfig& config, bool runtimeRenderer) {
        using encodertest::PinOf;
        *source.Out() = encodertest::RawSource::Create(config);
        encoder = encodertest::MakeEncoder();
        ASSERT_TRUE(encoder);
        Ref<IVantorMpeg2VideoEncoder> settings =
            encodertest::Query<IVantorMpeg2VideoEncoder>(encoder.Get(), IID_IVantorMpeg2VideoEncoder);
        ASSERT_TRUE(settings);
        ASSERT_EQ(settings->SetStreamType(kind.streamType), S_OK);
        ASSERT_EQ(graph.builder->AddFilter(source->Filter(), L"source"), S_OK);
        ASSERT_EQ(graph.builder->AddFilter(encoder.Get(), L"encoder"), S_OK);
        ASSERT_EQ(graph.builder->ConnectDirect(source->Pin(), PinOf(encoder.Get(), PINDIR_INPUT).Get(), nullptr), S_OK);
        Ref<IPin> encoderOut = PinOf(encoder.Get(), PINDIR_OUTPUT);
        if (!runtimeRenderer) {
            *sink.Out() = encodertest::RecordingSink::Create(kind.subtype);
            ASSERT_EQ(graph.builder->AddFilter(sink->Filter(), L"sink"), S_OK);
            ASSERT_EQ(graph.builder->ConnectDirect(encoderOut.Get(), sink->InputPin(), nullptr), S_OK);
            return;
        }
        ASSERT_EQ(
            CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, grabber.OutVoid()),
            S_OK);
        ASSERT_EQ(
            CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.OutVoid()),
            S_OK);
        Ref<ISampleGrabber> control = encodertest::Query<ISampleGrabber>(grabber.Get(), IID_ISampleGrabber);
        ASSERT_TRUE(control);
        AM_MEDIA_TYPE wanted{};
        wanted.majortype = MEDIATYPE_Video;
        wanted.subtype = kind.subtype;
        ASSERT_EQ(control->SetMediaType(&wanted), S_OK);
        recorder.Clear();
        ASSERT_EQ(control->SetCallback(&recorder, 0), S_OK);
        ASSERT_EQ(graph.builder->AddFilter(grabber.Get(), L"grabber"), S_OK);
        ASSERT_EQ(graph.builder->AddFilter(renderer.Get(), L"renderer"), S_OK);
        ASSERT_EQ(graph.builder->ConnectDirect(encoderOut.Get(), PinOf(grabber.Get(), PINDIR_INPUT).Get(), nullptr),
                  S_OK);
        ASSERT_EQ(graph.builder->ConnectDirect(PinOf(grabber.Get(), PINDIR_OUTPUT).Get(),
                                               PinOf(renderer.Get(), PINDIR_INPUT).Get(), nullptr),
                  S_OK);
    }
    std::vector<SampleRecord> Samples() { return sink ? sink->Samples() : recorder.Samples(); }
    void ClearSamples() {
        if (sink)
            sink->Clear();
        recorder.Clear();
    }

    Graph graph;
    Ref<encodertest::RawSource> source;
    Ref<IBaseFilter> encoder;
    Ref<encodertest::RecordingSink> sink;
    CodedRecorder recorder;  // outlives the grabber that calls it
    Ref<IBaseFilter> grabber;
    Ref<IBaseFilter> renderer;
};

// A whole stream of `frames` frames: it starts with a sequence header and a
// discontinuity and ends with a sequence end code, each sample holds one
// picture stamped with its display frame (which its temporal_reference
// agrees with), I pictures and only they are sync points, every frame comes
// exactly once, and libavcodec decodes them all. (Where the groups fall at
// the end of a stream is the engine's to choose.)
void ExpectWholeStream(const std::vector<SampleRecord>& samples, int frames) {
    ASSERT_FALSE(samples.empty()) << "no output";
    const Bytes all = encodertest::Concatenate(samples);
    EXPECT_TRUE(encodertest::StartsWithCode(samples[0].bytes, encodertest::kSequenceHeaderCode));
    EXPECT_TRUE(encodertest::EndsWithSequenceEnd(all));
    std::set<int> seen;
    int groupOffset = 0;
    for (size_t k = 0; k < samples.size(); ++k) {
        const SampleRecord& s = samples[k];
        SCOPED_TRACE("output sample " + std::to_string(k));
        EXPECT_EQ(s.discontinuity, k == 0);
        const std::vector<encodertest::PictureHeader> headers = encodertest::PictureHeaders(s.bytes);
        if (headers.empty()) {
            EXPECT_EQ(k + 1, samples.size()) << "a sample without a picture that is not the sequence end alone";
            continue;
        }
        ASSERT_EQ(headers.size(), 1u) << "one picture per sample";
        ASSERT_EQ(s.timeResult, S_OK);
        ASSERT_EQ(s.start % kFrame, 0);
        EXPECT_EQ(s.stop, s.start + kFrame);
        const int n = static_cast<int>(s.start / kFrame);
        EXPECT_TRUE(n >= 0 && n < frames) << "display frame " << n;
        EXPECT_TRUE(seen.insert(n).second) << "display frame " << n << " coded twice";
        EXPECT_EQ(s.sync, headers[0].codingType == 1);
        if (encodertest::CountCodes(s.bytes, encodertest::kGroupStartCode) > 0)
            groupOffset = n - headers[0].temporalReference;
        EXPECT_EQ(n - headers[0].temporalReference, groupOffset) << "temporal_reference disagrees with the time";
    }
    EXPECT_EQ(static_cast<int>(seen.size()), frames) << "frames coded";
    const encodertest::DecodedStream decoded = encodertest::Decode(all);
    EXPECT_EQ(decoded.refusedPackets + decoded.damagedPictures, 0);
    EXPECT_EQ(static_cast<int>(decoded.pictures.size()), frames) << "pictures libavcodec decodes";
}

// A stream cut short by a stop: it starts as a stream does, and no display
// frame is coded twice or is one the source never gave.
void ExpectStreamCutShort(const std::vector<SampleRecord>& samples, int framesGiven) {
    if (samples.empty())
        return;
    EXPECT_TRUE(samples[0].discontinuity);
    EXPECT_TRUE(encodertest::StartsWithCode(samples[0].bytes, encodertest::kSequenceHeaderCode));
    std::set<int> seen;
    for (size_t k = 0; k < samples.size(); ++k) {
        const std::vector<encodertest::PictureHeader> headers = encodertest::PictureHeaders(samples[k].bytes);
        if (headers.empty())
            continue;
        ASSERT_EQ(headers.size(), 1u) << "sample " << k;
        ASSERT_EQ(samples[k].timeResult, S_OK) << "sample " << k;
        const int n = static_cast<int>(samples[k].start / kFrame);
        EXPECT_TRUE(n >= 0 && n < framesGiven) << "sample " << k << " is display frame " << n;
        EXPECT_TRUE(seen.insert(n).second) << "display frame " << n << " coded twice";
    }
}

bool TakeComplete(Graph& graph) {
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    bool complete = false;
    while (!complete && graph.events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        graph.events->FreeEventParams(code, p1, p2);
        complete = code == EC_COMPLETE;
    }
    return complete;
}

struct RunCase {
    const StreamKind* kind;
    bool runtimeRenderer;
    int frames;
};

const char* RendererName(bool runtimeRenderer) { return runtimeRenderer ? "runtime renderer" : "program's sink"; }

// The frame counts end in the middle of a group: the engine holds frames at
// the end. With the runtime's renderer (real time) the streams are short.
TEST_F(EncoderCounting, EveryFrameIsCodedOnceThroughPausesAtRandomPoints) {
    std::mt19937 random(41);
    const RunCase cases[] = {
        {&kKinds[0], false, 97}, {&kKinds[1], false, 97}, {&kKinds[0], true, 29}, {&kKinds[1], true, 29}};
    for (const RunCase& c : cases) {
        SCOPED_TRACE(std::string(c.kind->name) + ", " + RendererName(c.runtimeRenderer));
        SourceConfig config;
        config.clip.width = 352;
        config.clip.height = 288;
        config.frames = c.frames;
        ASSERT_NO_FATAL_FAILURE(Rebuild(*c.kind, config, c.runtimeRenderer));
        ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
        bool complete = false;
        encodertest::WithinTimeout(encodertest::kTimeout, "pauses", [&] {
            ASSERT_TRUE(PauseAndRunUntil(
                graph, random, c.runtimeRenderer ? 60 : 15, [&] { return complete = complete || TakeComplete(graph); },
                30000))
                << Samples().size() << " samples, " << source->Pin()->FramesFilled() << " frames filled";
        });
        ASSERT_FALSE(HasFatalFailure());
        ExpectWholeStream(Samples(), config.frames);
        ASSERT_EQ(graph.StopAndWait(), S_OK);
    }
}

TEST_F(EncoderCounting, AStopEndsTheStreamAndTheNextRunStartsClean) {
    std::mt19937 random(43);
    const RunCase cases[] = {
        {&kKinds[0], false, 60}, {&kKinds[1], false, 60}, {&kKinds[0], true, 20}, {&kKinds[1], true, 20}};
    for (const RunCase& c : cases) {
        SCOPED_TRACE(std::string(c.kind->name) + ", " + RendererName(c.runtimeRenderer));
        SourceConfig config;
        config.clip.width = 352;
        config.clip.height = 288;
        config.frames = c.frames;
        ASSERT_NO_FATAL_FAILURE(Rebuild(*c.kind, config, c.runtimeRenderer));
        for (int round = 0; round < (c.runtimeRenderer ? 5 : 8); ++round) {
            const DWORD delay = random() % (c.runtimeRenderer ? 700 : 80);
            SCOPED_TRACE("round " + std::to_string(round) + ", stop after " + std::to_string(delay) + " ms");
            ClearSamples();
            const int filledBefore = source->Pin()->FramesFilled();
            encodertest::WithinTimeout(encodertest::kTimeout, "a stop", [&] {
                ASSERT_EQ(graph.SeekTo(0), S_OK);
                ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
                Sleep(delay);
                if (round % 3 == 2) {
                    ASSERT_TRUE(SUCCEEDED(graph.control->Pause()));
                }
                ASSERT_EQ(graph.StopAndWait(), S_OK);
            });
            ASSERT_FALSE(HasFatalFailure());
            ExpectStreamCutShort(Samples(), source->Pin()->FramesFilled() - filledBefore);
        }
        ClearSamples();
        DrainEvents(graph);
        ASSERT_EQ(graph.SeekTo(0), S_OK);
        ASSERT_TRUE(graph.RunToCompletion());
        ExpectWholeStream(Samples(), config.frames);
        ASSERT_EQ(graph.StopAndWait(), S_OK);
    }
}

// Seeks to random frames, running and paused: each seek flushes what the
// engine held, nothing of the old position comes after the flush, and the
// last position plays out to a whole stream of the frames from there on.
TEST_F(EncoderCounting, AfterASeekEveryFrameFromThereOnOnce) {
    std::mt19937 random(47);
    for (const StreamKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        SourceConfig config;
        config.clip.width = 352;
        config.clip.height = 288;
        config.frames = 80;
        ASSERT_NO_FATAL_FAILURE(Rebuild(kind, config));
        ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
        int target = 0;
        for (int seek = 0; seek < 6; ++seek) {
            target = static_cast<int>(random() % 60);
            const bool paused = seek % 2 == 1;
            SCOPED_TRACE("seek " + std::to_string(seek) + " to frame " + std::to_string(target) +
                         (paused ? " while paused" : " while running"));
            Sleep(random() % 30);
            encodertest::WithinTimeout(encodertest::kTimeout, "a seek", [&] {
                if (paused) {
                    ASSERT_TRUE(SUCCEEDED(graph.control->Pause()));
                    ASSERT_TRUE(ReachesState(graph, State_Paused));
                }
                ASSERT_EQ(graph.SeekTo(target * kFrame), S_OK);
                if (paused) {
                    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
                }
            });
            ASSERT_FALSE(HasFatalFailure());
        }
        ASSERT_TRUE(encodertest::WaitUntil([&] {
            const std::vector<SinkEntry> entries = sink->Entries();
            for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
                if (e->event == SinkEvent::EndOfStream)
                    return true;
                if (e->event == SinkEvent::Segment)
                    return false;
            }
            return false;
        })) << "the last position did not play out";
        const std::vector<SinkEntry> entries = sink->Entries();
        std::vector<SampleRecord> last;
        bool betweenFlushAndSegment = false;
        for (const SinkEntry& e : entries) {
            if (e.event == SinkEvent::Flush) {
                betweenFlushAndSegment = true;
                last.clear();
            } else if (e.event == SinkEvent::Segment) {
                betweenFlushAndSegment = false;
            } else if (e.event == SinkEvent::Sample) {
                EXPECT_FALSE(betweenFlushAndSegment) << "a sample between a flush and the new segment";
                last.push_back(e.sample);
            }
        }
        ExpectWholeStream(last, config.frames - target);
        ASSERT_EQ(graph.StopAndWait(), S_OK);
    }
}

}  // namespace
}  // namespace countingtest
