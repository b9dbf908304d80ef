// Every frame given to the encoder filter is coded exactly once, counted by
// the picture headers and times of its output and by libavcodec's decode, for
// both stream types: through pauses and seeks at random points and at end of
// stream. A stop ends the stream: what the engine held then is not owed, but
// nothing comes twice and the next run is a clean stream of its own.
#include <evcode.h>

#include <random>
#include <set>

#include "VantorMpeg2Codec.h"
#include "counting.h"
#include "support/encoder_graph.h"

namespace countingtest {
namespace {

struct StreamKind {
    const char* name;
    LONG streamType;  // as SetStreamType takes it
    GUID subtype;
};

const StreamKind kKinds[] = {
    {"MPEG-2", 2, MEDIASUBTYPE_MPEG2_VIDEO},
    {"MPEG-1", 1, MEDIASUBTYPE_MPEG1Payload},
};

class EncoderCounting : public LeakCheckedTest {
protected:
    void SetUp() override {
        LeakCheckedTest::SetUp();
        graph = Graph::Make();
    }
    void ReleaseAll() override {
        graph.Teardown();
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
    // recording sink, or the runtime's Sample Grabber and Null Renderer
    // (which holds a sample while paused and renders on the clock).
    void Build(const StreamKind& kind, const SourceConfig& config, bool runtimeRenderer) {
        *source.Out() = FrameSource::Create(config);
        encoder = MakeEncoder();
        ASSERT_TRUE(encoder);
        Ref<IVantorMpeg2VideoEncoder> settings =
            Query<IVantorMpeg2VideoEncoder>(encoder.Get(), IID_IVantorMpeg2VideoEncoder);
        ASSERT_TRUE(settings);
        ASSERT_EQ(settings->SetStreamType(kind.streamType), S_OK);
        ASSERT_EQ(graph.builder->AddFilter(source->Filter(), L"source"), S_OK);
        ASSERT_EQ(graph.builder->AddFilter(encoder.Get(), L"encoder"), S_OK);
        ASSERT_EQ(graph.builder->ConnectDirect(source->Pin(), PinOf(encoder.Get(), PINDIR_INPUT).Get(), nullptr), S_OK);
        Ref<IPin> encoderOut = PinOf(encoder.Get(), PINDIR_OUTPUT);
        if (!runtimeRenderer) {
            *sink.Out() = RecordingSink::Create(SinkKeepingBytes(kind.subtype));
            ASSERT_EQ(graph.builder->AddFilter(sink->Filter(), L"sink"), S_OK);
            ASSERT_EQ(graph.builder->ConnectDirect(encoderOut.Get(), sink->InputPin(), nullptr), S_OK);
            return;
        }
        recorder->Clear();
        grabber = MakeSampleGrabber(kind.subtype, recorder.Get());
        renderer = MakeNullRenderer();
        ASSERT_TRUE(grabber && renderer);
        ASSERT_EQ(graph.builder->AddFilter(grabber.Get(), L"grabber"), S_OK);
        ASSERT_EQ(graph.builder->AddFilter(renderer.Get(), L"renderer"), S_OK);
        ASSERT_EQ(graph.builder->ConnectDirect(encoderOut.Get(), PinOf(grabber.Get(), PINDIR_INPUT).Get(), nullptr),
                  S_OK);
        ASSERT_EQ(graph.builder->ConnectDirect(PinOf(grabber.Get(), PINDIR_OUTPUT).Get(),
                                               PinOf(renderer.Get(), PINDIR_INPUT).Get(), nullptr),
                  S_OK);
    }
    std::vector<Sample> Samples() { return sink ? sink->Samples() : recorder->Samples(); }
    void ClearSamples() {
        if (sink)
            sink->Clear();
        recorder->Clear();
    }

    Graph graph;
    Ref<FrameSource> source;
    Ref<IBaseFilter> encoder;
    Ref<RecordingSink> sink;
    // Keeps what the recording sink keeps of each coded sample.
    Ref<GrabberRecorder> recorder{GrabberRecorder::Create(SinkKeepingBytes(GUID_NULL).record)};
    Ref<IBaseFilter> grabber;
    Ref<IBaseFilter> renderer;
};

// A whole stream of `frames` frames: it starts with a sequence header and a
// discontinuity and ends with a sequence end code, each sample holds one
// picture stamped with its display frame (which its temporal_reference
// agrees with), I pictures and only they are sync points, every frame comes
// exactly once, and libavcodec decodes them all. (Where the groups fall at
// the end of a stream is the engine's to choose.)
void ExpectWholeStream(const std::vector<Sample>& samples, int frames) {
    ASSERT_FALSE(samples.empty()) << "no output";
    const Bytes all = Concatenate(samples);
    EXPECT_TRUE(StartsWithCode(samples[0].bytes, kSequenceHeaderCode));
    EXPECT_TRUE(EndsWithSequenceEnd(all));
    std::set<int> seen;
    int groupOffset = 0;
    for (size_t k = 0; k < samples.size(); ++k) {
        const Sample& s = samples[k];
        SCOPED_TRACE("output sample " + std::to_string(k));
        EXPECT_EQ(s.discontinuity, k == 0);
        const std::vector<PictureHeader> headers = PictureHeaders(s.bytes);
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
        if (CountCodes(s.bytes, kGroupStartCode) > 0)
            groupOffset = n - headers[0].temporalReference;
        EXPECT_EQ(n - headers[0].temporalReference, groupOffset) << "temporal_reference disagrees with the time";
    }
    EXPECT_EQ(static_cast<int>(seen.size()), frames) << "frames coded";
    const DecodedStream decoded = Decode(all);
    EXPECT_EQ(decoded.refusedPackets + decoded.damagedPictures, 0);
    EXPECT_EQ(static_cast<int>(decoded.pictures.size()), frames) << "pictures libavcodec decodes";
}

// A stream cut short by a stop: it starts as a stream does, and no display
// frame is coded twice or is one the source never gave.
void ExpectStreamCutShort(const std::vector<Sample>& samples, int framesGiven) {
    if (samples.empty())
        return;
    EXPECT_TRUE(samples[0].discontinuity);
    EXPECT_TRUE(StartsWithCode(samples[0].bytes, kSequenceHeaderCode));
    std::set<int> seen;
    for (size_t k = 0; k < samples.size(); ++k) {
        const std::vector<PictureHeader> headers = PictureHeaders(samples[k].bytes);
        if (headers.empty())
            continue;
        ASSERT_EQ(headers.size(), 1u) << "sample " << k;
        ASSERT_EQ(samples[k].timeResult, S_OK) << "sample " << k;
        const int n = static_cast<int>(samples[k].start / kFrame);
        EXPECT_TRUE(n >= 0 && n < framesGiven) << "sample " << k << " is display frame " << n;
        EXPECT_TRUE(seen.insert(n).second) << "display frame " << n << " coded twice";
    }
}

struct RunCase {
    const StreamKind* kind;
    bool runtimeRenderer;
    int frames;
};

const char* RendererName(bool runtimeRenderer) { return runtimeRenderer ? "runtime renderer" : "recording sink"; }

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
        WithoutStalling("pauses", [&] {
            ASSERT_TRUE(PauseAndRunUntil(graph, random, c.runtimeRenderer ? 60 : 15,
                                         [&] { return complete = complete || graph.TakeEvent(EC_COMPLETE); }))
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
            WithoutStalling("a stop", [&] {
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
            WithoutStalling("a seek", [&] {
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
        ASSERT_TRUE(WaitUntil([&] {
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
        std::vector<Sample> last;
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
