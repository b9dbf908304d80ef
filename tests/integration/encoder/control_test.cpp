// The encoder filter under the graph's control: its settings interfaces while
// the graph runs, pauses and stops; a seek in mid-stream; and what its pins
// allow before and after the input is connected.
#include <evcode.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "VantorMpeg2Codec.h"
#include "mpeg_encoder_filter.h"
#include "support/encoder_graph.h"

namespace encodertest {

using namespace graphtest;

namespace {

// REFERENCE_TIME counts units of 100 ns, so a frame lasts 40 ms (25 frames a second) and frame 30
// starts at 12,000,000, or 1.2 s.
constexpr REFERENCE_TIME kFrame = 400000;

// The closure binds the arguments, so setters of different shapes can run in one loop; the name is
// there for failure messages.
struct Call {
    const char* name;
    std::function<HRESULT()> call;
};

// Every setter of IVantorMpeg2VideoEncoder, with the values the filter starts
// with (a setter that gets through while stopped changes nothing).
std::vector<Call> Setters(IVantorMpeg2VideoEncoder* s, BSTR label) {
    // The closures copy the raw interface pointer and the BSTR and take no reference, so a list
    // may only be used while its caller keeps both alive.
    return {
        {"SetStreamType", [=] { return s->SetStreamType(2); }},
        {"SetReserved1", [=] { return s->SetReserved1(0); }},
        {"SetReserved2", [=] { return s->SetReserved2(0); }},
        {"SetBitRate", [=] { return s->SetBitRate(5000000); }},
        {"SetReferenceDistance", [=] { return s->SetReferenceDistance(3); }},
        {"SetGopLength", [=] { return s->SetGopLength(15); }},
        {"SetReserved3", [=] { return s->SetReserved3(0); }},
        {"SetReserved4", [=] { return s->SetReserved4(0); }},
        {"SetReserved5", [=] { return s->SetReserved5(0); }},
        {"SetReserved6", [=] { return s->SetReserved6(0); }},
        {"SetRateControlMode", [=] { return s->SetRateControlMode(1); }},
        {"SetReserved7", [=] { return s->SetReserved7(0, 0, 0); }},
        {"SetReserved8", [=] { return s->SetReserved8(0, 0, 0); }},
        {"SetReserved9", [=] { return s->SetReserved9(0, 0, 0); }},
        {"SetReserved10", [=] { return s->SetReserved10(0, 0, 0); }},
        {"SetReserved11", [=] { return s->SetReserved11(0, 0, 0); }},
        {"SetReserved12", [=] { return s->SetReserved12(0, 0, 0); }},
        {"SetReserved13", [=] { return s->SetReserved13(0); }},
        {"SetLabel", [=] { return s->SetLabel(label); }},
        {"SetReserved14", [=] { return s->SetReserved14(0); }},
        {"SetReserved15", [=] { return s->SetReserved15(0); }},
        {"SetReserved16", [=] { return s->SetReserved16(0); }},
        {"SetReserved17", [=] { return s->SetReserved17(0); }},
        {"SetReserved18", [=] { return s->SetReserved18(0); }},
        {"SetReserved19", [=] { return s->SetReserved19(0); }},
        {"SetReserved20", [=] { return s->SetReserved20(0); }},
        {"SetReserved21", [=] { return s->SetReserved21(0); }},
        {"SetReserved22", [=] { return s->SetReserved22(0, 0); }},
    };
}

// Each getter carries its own expected answer because one of them, GetQualityLevel, must say
// E_NOTIMPL while the rest say S_OK.
struct Getter {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT expected;
};

// Every getter of both interfaces and what it answers in any state.
std::vector<Getter> Getters(IVantorMpeg2VideoEncoder* s, IVantorBaseRateControlInfo* r) {
    // Turns a getter with one LONG result into a call without arguments. The result is dropped,
    // since only the HRESULT is compared, and it lives on the stack of each call, so threads
    // sharing a list would not share storage.
    auto one = [](auto method) {
        return [method] {
            LONG value = 0;
            return method(&value);
        };
    };
    // The same for getters with three LONG results.
    auto three = [](auto method) {
        return [method] {
            LONG a = 0, b = 0, c = 0;
            return method(&a, &b, &c);
        };
    };
    // clang-format off
    return {
        {"GetStreamType", one([=](LONG* v) { return s->GetStreamType(v); }), S_OK},
        {"GetReserved1", one([=](LONG* v) { return s->GetReserved1(v); }), S_OK},
        {"GetReserved2", one([=](LONG* v) { return s->GetReserved2(v); }), S_OK},
        {"GetBitRate", one([=](LONG* v) { return s->GetBitRate(v); }), S_OK},
        {"GetReferenceDistance", one([=](LONG* v) { return s->GetReferenceDistance(v); }), S_OK},
        {"GetGopLength", one([=](LONG* v) { return s->GetGopLength(v); }), S_OK},
        {"GetReserved3", one([=](LONG* v) { return s->GetReserved3(v); }), S_OK},
        {"GetReserved4", one([=](LONG* v) { return s->GetReserved4(v); }), S_OK},
        {"GetReserved5", one([=](LONG* v) { return s->GetReserved5(v); }), S_OK},
        {"GetReserved6", one([=](LONG* v) { return s->GetReserved6(v); }), S_OK},
        {"GetRateControlMode", one([=](LONG* v) { return s->GetRateControlMode(v); }), S_OK},
        {"GetReserved7", three([=](LONG* a, LONG* b, LONG* c) { return s->GetReserved7(a, b, c); }), S_OK},
        {"GetReserved8", three([=](LONG* a, LONG* b, LONG* c) { return s->GetReserved8(a, b, c); }), S_OK},
        {"GetReserved9", three([=](LONG* a, LONG* b, LONG* c) { return s->GetReserved9(a, b, c); }), S_OK},
        {"GetReserved10", three([=](LONG* a, LONG* b, LONG* c) { return s->GetReserved10(a, b, c); }), S_OK},
        {"GetReserved11", three([=](LONG* a, LONG* b, LONG* c) { return s->GetReserved11(a, b, c); }), S_OK},
        {"GetReserved12", three([=](LONG* a, LONG* b, LONG* c) { return s->GetReserved12(a, b, c); }), S_OK},
        {"GetReserved13", one([=](LONG* v) { return s->GetReserved13(v); }), S_OK},
        {"GetLabel", [=] {
             // The caller owns the returned BSTR. It is freed on every call because the threads
             // below call this in a tight loop, and SysFreeString accepts null, so a failed call
             // needs no branch.
             BSTR text = nullptr;
             HRESULT hr = s->GetLabel(&text);
             SysFreeString(text);
             return hr;
         }, S_OK},
        {"GetReserved14", one([=](LONG* v) { return s->GetReserved14(v); }), S_OK},
        {"GetReserved15", one([=](LONG* v) { return s->GetReserved15(v); }), S_OK},
        {"GetReserved16", one([=](LONG* v) { return s->GetReserved16(v); }), S_OK},
        {"GetReserved17", one([=](LONG* v) { return s->GetReserved17(v); }), S_OK},
        {"GetReserved18", one([=](LONG* v) { return s->GetReserved18(v); }), S_OK},
        {"GetReserved19", one([=](LONG* v) { return s->GetReserved19(v); }), S_OK},
        {"GetReserved20", one([=](LONG* v) { return s->GetReserved20(v); }), S_OK},
        {"GetReserved21", one([=](LONG* v) { return s->GetReserved21(v); }), S_OK},
        {"GetReserved22", [=] { LONG a = 0, b = 0; return s->GetReserved22(&a, &b); }, S_OK},
        {"GetControlMode", one([=](LONG* v) { return r->GetControlMode(v); }), S_OK},
        {"GetQualityLevel", one([=](LONG* v) { return r->GetQualityLevel(v); }), E_NOTIMPL},
        {"GetTargetBitRate", one([=](LONG* v) { return r->GetTargetBitRate(v); }), S_OK},
        {"GetMaxBitRate", one([=](LONG* v) { return r->GetMaxBitRate(v); }), S_OK},
        {"GetKeyFrameInterval", one([=](LONG* v) { return r->GetKeyFrameInterval(v); }), S_OK},
    };
    // clang-format on
}

// Adds to the graph fixture a label for SetLabel and the encoder's two settings interfaces. A test
// calls Build, then TakeInterfaces; the references are dropped in ReleaseAll, and the label stays
// until the end of TearDown.
class EncoderSettingsInGraph : public EncoderGraphTest {
protected:
    void SetUp() override {
        EncoderGraphTest::SetUp();
        label_ = SysAllocString(L"graph test");
    }
    // The interfaces taken here go before the base class releases its own objects; a reference
    // left over would keep the encoder alive past that point.
    void ReleaseAll() override {
        settings_.Reset();
        rate_.Reset();
        EncoderGraphTest::ReleaseAll();
    }
    // The label is freed last, after the base class has taken the graph down, so no setter list
    // can outlive the string while the graph still exists.
    void TearDown() override {
        EncoderGraphTest::TearDown();
        SysFreeString(label_);
    }
    // Needs the encoder to exist, so it comes after Build. The ASSERT leaves only this function,
    // which is why the tests wrap the call in ASSERT_NO_FATAL_FAILURE.
    void TakeInterfaces() {
        settings_ = EncoderInterface<IVantorMpeg2VideoEncoder>(IID_IVantorMpeg2VideoEncoder);
        rate_ = EncoderInterface<IVantorBaseRateControlInfo>(IID_IVantorBaseRateControlInfo);
        ASSERT_TRUE(settings_ && rate_);
    }
    // The timeout of 0 makes this a poll that does not wait for a pending change; WaitUntil does
    // the waiting.
    FILTER_STATE EncoderState() {
        FILTER_STATE state = State_Stopped;
        encoder->GetState(0, &state);
        return state;
    }
    // From a thread of its own, as an application's user interface calls.
    void ExpectSettersRefusedElsewhere(const char* state) {
        SCOPED_TRACE(state);
        // A call that hangs stops the count.
        std::atomic<uint64_t> calls{0};
        // The counter moves only after a call has returned, so a call blocked on a lock leaves it
        // standing. A full pass takes it to 61: 28 setters and 33 getters.
        WithoutStalling(
            "settings calls",
            [&] {
                for (const Call& c : Setters(settings_.Get(), label_)) {
                    EXPECT_EQ(c.call(), E_ACCESSDENIED) << c.name;
                    ++calls;
                }
                // The getters run after the refused setters and have the same expected answers in
                // both states: only writing depends on the state.
                for (const Getter& g : Getters(settings_.Get(), rate_.Get())) {
                    EXPECT_EQ(g.call(), g.expected) << g.name;
                    ++calls;
                }
            },
            [&] { return calls.load(); });
    }

    BSTR label_ = nullptr;
    // Both stay null until TakeInterfaces, and the setter and getter lists call through them
    // without a check.
    Ref<IVantorMpeg2VideoEncoder> settings_;
    Ref<IVantorBaseRateControlInfo> rate_;
};

// First checks the rule state by state, refused while paused and running and accepted once
// stopped, then puts it under load from two threads during state changes.
TEST_F(EncoderSettingsInGraph, SettersAreRefusedUnlessStoppedAndNothingDeadlocks) {
    SourceConfig config;
    config.frames = 1000000;  // runs until stopped
    ASSERT_NO_FATAL_FAILURE(Build(config));
    ASSERT_NO_FATAL_FAILURE(TakeInterfaces());

    // Pause and Run may answer S_FALSE while the change is still under way, so any success code
    // will do and the encoder's own state is polled afterwards.
    ASSERT_TRUE(SUCCEEDED(graph.control->Pause()));
    ASSERT_TRUE(WaitUntil([&] { return EncoderState() == State_Paused; }));
    ExpectSettersRefusedElsewhere("paused");
    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
    ASSERT_TRUE(WaitUntil([&] { return EncoderState() == State_Running; }));
    // Waiting for more than 20 samples makes sure that the setters are refused while pictures are
    // really being coded, not just after the state has changed.
    ASSERT_TRUE(WaitUntil([&] { return sink->SampleCount() > 20; })) << "the stream flows";
    ExpectSettersRefusedElsewhere("running");
    ASSERT_EQ(graph.StopAndWait(), S_OK);
    // The same calls that were refused must now succeed. They write the starting values, so the
    // load phase below runs with an unchanged configuration.
    for (const Call& c : Setters(settings_.Get(), label_))
        EXPECT_EQ(c.call(), S_OK) << c.name << " once stopped";

    // Two threads call everything as fast as they can while the graph goes
    // through its states again and again.
    std::atomic<bool> stop{false};
    // Failures are counted here and judged once after the join, so a rule broken in the tight loop
    // gives one message and not thousands.
    std::atomic<int> wrong{0}, calls{0};
    // Stays -1 if no setter gave a wrong answer, or if a getter was the first to do so.
    std::atomic<int> firstWrong{-1};
    auto hammer = [&] {
        // COM is initialised per thread, so each of the two enters the multithreaded apartment
        // itself and leaves it with CoUninitialize at the end.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        const std::vector<Call> setters = Setters(settings_.Get(), label_);
        const std::vector<Getter> getters = Getters(settings_.Get(), rate_.Get());
        while (!stop) {
            for (size_t i = 0; i < setters.size(); ++i) {
                const HRESULT hr = setters[i].call();
                // The state can change between any two calls, so both S_OK and E_ACCESSDENIED are
                // right here. The increment comes last in the condition, so it runs only for a
                // wrong answer, and only the thread that takes the count from 0 records the
                // setter's index.
                if (hr != S_OK && hr != E_ACCESSDENIED && wrong++ == 0)
                    firstWrong = static_cast<int>(i);
            }
            for (const Getter& g : getters)
                if (g.call() != g.expected)
                    ++wrong;
            // Counts whole passes over both lists, not single calls.
            ++calls;
        }
        CoUninitialize();
    };
    // Both threads use this function's locals by reference, so they must be joined before it
    // returns; a std::thread destroyed while still joinable ends the process.
    std::thread first(hammer), second(hammer);
    // The sink already holds samples from the first half of the test, so streaming during the
    // cycles shows only as growth over this number.
    const int before = sink->SampleCount();
    // Each state change counts as a step: a change that hangs stops the count.
    std::atomic<uint64_t> steps{0};
    WithoutStalling(
        "run, pause and stop with settings calls",
        [&] {
            // Each cycle adds three steps, so 30 cycles bring the count to 90.
            for (int cycle = 0; cycle < 30; ++cycle) {
                OAFilterState state = State_Stopped;
                EXPECT_TRUE(SUCCEEDED(graph.control->Run()));
                EXPECT_EQ(graph.SettledState(&state), S_OK);
                ++steps;
                // Sleeps 0, 5 and 10 ms in turn (cycle 4 gives 4 % 3 * 5 = 5), so that the pause
                // meets the stream at different points.
                Sleep(cycle % 3 * 5);
                EXPECT_TRUE(SUCCEEDED(graph.control->Pause()));
                EXPECT_EQ(graph.SettledState(&state), S_OK);
                ++steps;
                EXPECT_EQ(graph.StopAndWait(), S_OK);
                ++steps;
            }
        },
        [&] { return steps.load(); });
    // Set only after the last cycle, so the settings calls overlap every state change; after the
    // joins the counters no longer move.
    stop = true;
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0) << "answers other than the rules', first by setter " << firstWrong.load();
    // Without this check the test could pass with threads that hardly ran. The number covers both
    // threads together.
    EXPECT_GT(calls.load(), 30);
    EXPECT_GT(sink->SampleCount(), before) << "the graph streamed in between";
}

// Runs the same clip twice, with the starting values and then with a new bit rate and GOP length,
// and reads both from the coded stream rather than from the getters.
TEST_F(EncoderSettingsInGraph, ValuesSetWhileStoppedReachTheNextRunsStream) {
    SourceConfig config;
    config.frames = 40;
    ASSERT_NO_FATAL_FAILURE(Build(config));
    ASSERT_NO_FATAL_FAILURE(TakeInterfaces());
    ASSERT_TRUE(graph.RunToCompletion());
    Bytes stream = Concatenate(sink->Samples());
    EXPECT_EQ(FirstSequenceHeader(stream).bitRate, 5000000);
    ExpectCodedStream(sink->Samples(), config.frames, kFrame, 15);

    // Reaching the end of the clip does not stop the graph, and the setters below would be refused
    // until it is stopped.
    ASSERT_EQ(graph.StopAndWait(), S_OK);
    // The setter takes a small number like this as kilobits: 3000 becomes 3000000 in the sequence
    // header checked below, while the starting value 5000000 stands for bits.
    ASSERT_EQ(settings_->SetBitRate(3000), S_OK);
    ASSERT_EQ(settings_->SetGopLength(6), S_OK);
    // Stop left the source at the end of the clip.
    ASSERT_EQ(graph.SeekTo(0), S_OK);
    // Without this the first run's samples would come first, and FirstSequenceHeader would find
    // the old rate.
    sink->Clear();
    ASSERT_TRUE(graph.RunToCompletion());

    const std::vector<Sample> samples = sink->Samples();
    stream = Concatenate(samples);
    EXPECT_EQ(FirstSequenceHeader(stream).bitRate, 3000000) << "bit_rate of the second run's sequence header";
    ExpectCodedStream(samples, config.frames, kFrame, 6);
    // Decoding proves more than the headers do: no packet refused, no picture damaged, and all 40
    // frames back, including those the encoder still held when the input ended.
    const DecodedStream decoded = Decode(stream);
    EXPECT_EQ(decoded.refusedPackets + decoded.damagedPictures, 0);
    EXPECT_EQ(static_cast<int>(decoded.pictures.size()), config.frames);
}

class EncoderSeeking : public EncoderGraphTest {};

// The source holds frame 20 back until the graph seeks to frame 30; the
// frames the engine held then belong to the old position.
TEST_F(EncoderSeeking, ASeekStartsANewStreamWithoutTheFramesHeldBeforeIt) {
    // The seek position is 30 * 400000 = 12,000,000, the start of a frame, so the first picture
    // afterwards can be named exactly.
    constexpr int kSeekFrame = 30;
    SourceConfig config;
    config.frames = 60;
    config.holdAt = 20;
    ASSERT_NO_FATAL_FAILURE(Build(config));
    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
    // The zero timeout only looks at the event. Waiting for it before the seek puts the seek in
    // mid-stream; otherwise the source might already have sent all 60 frames.
    ASSERT_TRUE(WaitUntil([&] { return WaitForSingleObject(source->Pin()->HoldReached(), 0) == WAIT_OBJECT_0; }));
    ASSERT_EQ(graph.SeekTo(kSeekFrame * kFrame), S_OK);
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));

    const std::vector<SinkEntry> entries = sink->Entries();
    // The sink's entries are walked in order, and the flush divides them: samples go to `before`
    // until the first flush and to `after` from then on.
    std::vector<Sample> before, after;
    int flushes = 0;
    bool segmentAfterFlush = false;
    for (const SinkEntry& e : entries) {
        // A segment counts only once the flush has been seen, so the one that opened the first
        // stream, before the seek, cannot satisfy the check.
        if (e.event == SinkEvent::Flush)
            ++flushes;
        else if (e.event == SinkEvent::Segment && flushes == 1)
            segmentAfterFlush = e.segmentStart == kSeekFrame * kFrame;
        else if (e.event == SinkEvent::Sample)
            (flushes ? after : before).push_back(e.sample);
    }
    // Fatal, because with no flush or several the split into before and after would mean nothing.
    ASSERT_EQ(flushes, 1);
    EXPECT_TRUE(segmentAfterFlush) << "the new segment starts at the seek position";
    // Frames 0 to 19 were sent and frame 20 was held back, so even if that one got through there
    // can be at most 21 pictures.
    EXPECT_LE(before.size(), 21u) << "no more pictures than frames given before the seek";

    // The new stream has frames 30..59 only, times from 0.
    ExpectCodedStream(after, config.frames - kSeekFrame, kFrame, 15);
    const DecodedStream decoded = Decode(Concatenate(after));
    EXPECT_EQ(decoded.refusedPackets + decoded.damagedPictures, 0);
    // Fatal, since the picture comparison below needs the full set of 60 - 30 = 30.
    ASSERT_EQ(static_cast<int>(decoded.pictures.size()), config.frames - kSeekFrame);
    // Decoded picture 0 must show frame 30 of the clip. A frame left over from before the seek
    // would come out first and shift the rest.
    ExpectPicturesOf(decoded, config.clip, config.format, kSeekFrame, 30.0);
}

class EncoderConnections : public EncoderGraphTest {};

// Puts the graph together by hand instead of with Build, because it needs the state in which the
// encoder is in the graph but its input is open.
TEST_F(EncoderConnections, TheOutputWaitsForTheInputAndGoesWithIt) {
    encoder = MakeEncoder();
    ASSERT_TRUE(encoder);
    *sink.Out() = RecordingSink::Create(SinkKeepingBytes(MEDIASUBTYPE_MPEG2_VIDEO));
    ASSERT_EQ(graph.builder->AddFilter(encoder.Get(), L"encoder"), S_OK);
    ASSERT_EQ(graph.builder->AddFilter(sink->Filter(), L"sink"), S_OK);
    Ref<IPin> in = PinOf(encoder.Get(), PINDIR_INPUT), out = PinOf(encoder.Get(), PINDIR_OUTPUT);

    // No buffer size can be decided before the input type is known.
    Ref<IMemAllocator> allocator;
    // An allocator of the test's own lets DecideBufferSize be called directly, before any pin is
    // connected.
    ASSERT_EQ(
        CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator, allocator.OutVoid()),
        S_OK);
    // DecideBufferSize belongs to the filter class and to no COM interface, hence the cast; it
    // holds only while MakeEncoder creates exactly this class in the same process.
    auto* filter = static_cast<VantorMpeg2VideoEncoder*>(encoder.Get());
    ALLOCATOR_PROPERTIES request{};
    // An allocator needs an alignment of at least 1, so the zero left by the initialiser would not
    // do.
    request.cbAlign = 1;
    EXPECT_EQ(filter->DecideBufferSize(allocator.Get(), &request), E_UNEXPECTED);
    MPEG2VIDEOINFO block{};
    AM_MEDIA_TYPE mpeg2{};
    mpeg2.majortype = MEDIATYPE_Video;
    mpeg2.subtype = MEDIASUBTYPE_MPEG2_VIDEO;
    mpeg2.formattype = FORMAT_MPEG2Video;
    // The format block is a local variable that the media type only points to, so it must not be
    // released with FreeMediaType.
    mpeg2.cbFormat = sizeof block;
    mpeg2.pbFormat = reinterpret_cast<BYTE*>(&block);
    // Null leaves the type to the pins; the second offer names the type the sink was created for.
    // Neither may get round the missing input.
    const AM_MEDIA_TYPE* offers[] = {nullptr, &mpeg2};
    for (const AM_MEDIA_TYPE* offered : offers) {
        SCOPED_TRACE(offered ? "MPEG-2 type" : "any type");
        EXPECT_TRUE(FAILED(out->Connect(sink->InputPin(), offered)));
        // A refused connection must leave both ends open, or the connection made later in the test
        // would fail.
        EXPECT_FALSE(IsConnected(out.Get()));
        EXPECT_FALSE(IsConnected(sink->InputPin()));
    }

    SourceConfig config;
    config.frames = 10;
    *source.Out() = FrameSource::Create(config);
    ASSERT_EQ(graph.builder->AddFilter(source->Filter(), L"source"), S_OK);
    // From here the input type is known, and the very request refused above must succeed.
    ASSERT_EQ(graph.builder->ConnectDirect(source->Pin(), in.Get(), nullptr), S_OK);
    EXPECT_EQ(filter->DecideBufferSize(allocator.Get(), &request), S_OK) << "once the input is connected";
    ASSERT_EQ(graph.builder->ConnectDirect(out.Get(), sink->InputPin(), nullptr), S_OK);

    // Only the encoder's input is disconnected, yet the output must drop its connection on both
    // ends, since its type was derived from the input.
    ASSERT_EQ(graph.builder->Disconnect(in.Get()), S_OK);
    EXPECT_FALSE(IsConnected(out.Get())) << "the output went with the input";
    EXPECT_FALSE(IsConnected(sink->InputPin()));
    // Disconnect works on one pin only, so the source's end has to be released separately before
    // it can be connected again.
    ASSERT_EQ(graph.builder->Disconnect(source->Pin()), S_OK);

    // Connected again, the filter streams as before.
    ASSERT_EQ(graph.builder->ConnectDirect(source->Pin(), in.Get(), nullptr), S_OK);
    // The order matters here as well: input first, then output.
    ASSERT_EQ(graph.builder->ConnectDirect(out.Get(), sink->InputPin(), nullptr), S_OK);
    ASSERT_TRUE(graph.RunToCompletion());
    ExpectCodedStream(sink->Samples(), config.frames, kFrame, 15);
}

}  // namespace
}  // namespace encodertest
