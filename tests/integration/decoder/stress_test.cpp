// Long runs of state changes and seeks: no step may hang (each runs under a
// watchdog), every run completes, and the process's private bytes and handles
// settle once the first cycles have warmed everything up.
#include <evcode.h>

#include <random>

#include "decoder_fixture.h"

namespace decodertest {
namespace {

using Stress = DecoderGraphTest;

// What may still grow between the 20th and the last step: the allocator's
// and the runtime's caches, never a per-step leak (which 180 steps multiply).
constexpr SIZE_T kPrivateBytesSlack = 4 << 20;
// Over 180 steps, a handle lost in one step out of twenty already makes 9 and fails.
constexpr DWORD kHandleSlack = 8;

// The comparison is one-sided, so usage may fall freely. Spread over 180 steps, 4 MiB allows about
// 23 KiB a step. Even a 352x288 YV12 picture takes 152064 bytes, so losing one picture in each
// step goes far over the limit.
void ExpectSettled(const ProcessUsage& early, const ProcessUsage& late) {
    EXPECT_LE(late.privateBytes, early.privateBytes + kPrivateBytesSlack)
        << "private bytes " << early.privateBytes << " -> " << late.privateBytes;
    EXPECT_LE(late.handles, early.handles + kHandleSlack) << "handles " << early.handles << " -> " << late.handles;
}

// Each cycle seeks to 0 first, because a stopped graph stays where the last run ended and would
// have nothing left to play. The sink and the event queue are emptied before Run, so that what is
// checked afterwards belongs to this cycle alone.
TEST_F(Stress, TwoHundredRunStopCyclesEachComplete) {
    const Stream stream = StreamInfo("mpeg1_352x288.m1v", 352, 288);
    const PictureIndex index(LoadReference(stream, Format::Yv12));
    ASSERT_NO_FATAL_FAILURE(
        BuildWithSink({StreamPath(stream.name)}, Format::Yv12, {stream.width, stream.height, &index, false, 0}));
    ProcessUsage early;
    for (int cycle = 0; cycle < 200; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        WithoutStalling("run/stop cycle " + std::to_string(cycle), [&] {
            ASSERT_EQ(graph.SeekTo(0), S_OK);
            sink->Clear();
            graph.DrainEvents();
            ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
            ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE)) << "the run did not complete";
            ASSERT_EQ(graph.StopAndWait(), S_OK);
        });
        // A failed ASSERT inside the lambda leaves the lambda, not the test. This check ends the
        // test, so that a broken cycle is not followed by more of them.
        ASSERT_FALSE(HasFatalFailure());
        const std::vector<Picture> pictures = sink->Samples();
        // Content is checked in each cycle, not just completion: a picture left over from the
        // previous stop would change the count or shift the indexes.
        ASSERT_EQ(static_cast<int>(pictures.size()), stream.frames);
        for (int k = 0; k < stream.frames; ++k)
            ASSERT_EQ(pictures[k].index, k);
        // Cycle 19 is the twentieth, which leaves 180 cycles between the two readings.
        if (cycle == 19)
            early = CurrentUsage();
    }
    ExpectSettled(early, CurrentUsage());
}

// The graph runs throughout and is not stopped between seeks, so each seek has to flush a stream
// that may be in the middle of a picture. Every round then checks where the source restarted and
// that the first picture out belongs to that place.
TEST_F(Stress, TwoHundredSeeksInARow) {
    const Stream stream = StreamInfo("mpeg2_720x576_closed.m2v", 720, 576);
    const PictureIndex index(LoadReference(stream, Format::Yv12));
    ASSERT_NO_FATAL_FAILURE(
        BuildWithSink({StreamPath(stream.name)}, Format::Yv12, {stream.width, stream.height, &index, false, 2}));
    std::vector<vantor::tool::AccessPoint> points;
    std::string error;
    ASSERT_TRUE(source->Pin()->AccessPoints(&points, &error)) << error;
    ASSERT_GE(points.size(), 2u);
    // A fixed seed gives the same targets on each run, so a failing seek number can be reproduced.
    std::mt19937 random(7);
    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
    // The sink numbers segments from 1. Waiting for a picture of the first one makes sure the
    // opening seek interrupts real output.
    ASSERT_TRUE(WaitUntil([&] { return sink->SamplesInSegment(1) >= 1; }));
    ProcessUsage early;
    for (int seek = 0; seek < 200; ++seek) {
        SCOPED_TRACE("seek " + std::to_string(seek));
        // Targets lie between 0 and 20 * kFrame - 1 and mostly fall between two picture times.
        // With groups of ten pictures they resolve to picture 0 or picture 10.
        const REFERENCE_TIME target = static_cast<REFERENCE_TIME>(random() % (20 * kFrame));
        if (seek % 50 == 49)
            sink->Clear();  // keeps the record, and the test's own memory, small
        // Read after the possible Clear, so the expected number holds whether or not clearing
        // restarts the count. One seek must open exactly one segment, hence the plus one.
        const int segment = sink->Segments() + 1;
        WithoutStalling("seek " + std::to_string(seek), [&] {
            ASSERT_EQ(graph.SeekTo(target), S_OK);
            // Asking by segment number keeps pictures of the old segment, which may still arrive
            // while the seek is under way, from satisfying the wait.
            ASSERT_TRUE(WaitUntil([&] { return sink->SamplesInSegment(segment) >= 1; })) << "no picture after the seek";
        });
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(sink->Segments(), segment);
        // The new segment starts at the group at or before the target, at time 0.
        uint64_t group = 0;
        // The last point that qualifies wins, which relies on the points being in rising order.
        // For a target 14.5 frames in and groups at 0, 10 and 20, the first two qualify and
        // `group` ends as 10.
        for (const vantor::tool::AccessPoint& point : points) {
            if (point.picture * kFrame <= static_cast<uint64_t>(target))
                group = point.picture;
        }
        ASSERT_EQ(source->Pin()->SegmentStart().picture, group);
        std::vector<Picture> pictures = sink->Samples();
        // The record still holds pictures of earlier segments since the last Clear, so the first
        // picture is looked up by its segment.
        const auto first =
            std::find_if(pictures.begin(), pictures.end(), [&](const Picture& p) { return p.segment == segment; });
        ASSERT_NE(first, pictures.end());
        EXPECT_EQ(first->index, static_cast<int>(group));
        EXPECT_EQ(first->start, 0);
        EXPECT_TRUE(first->discontinuity);
        if (seek == 19)
            early = CurrentUsage();
    }
    // The last segment plays out to the end.
    WithoutStalling("the end after the seeks", [&] { ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE)); });
    ASSERT_FALSE(HasFatalFailure());
    const int last = sink->Segments();
    std::vector<Picture> pictures;
    // Segments cut short by a later seek may also be in the record. The last one was left to play
    // out, so it alone must run from its group to the end of the stream.
    for (const Picture& p : sink->Samples()) {
        if (p.segment == last)
            pictures.push_back(p);
    }
    const int group = static_cast<int>(source->Pin()->SegmentStart().picture);
    ExpectSegment(pictures, group, stream.frames - 1);
    ASSERT_EQ(graph.StopAndWait(), S_OK);
    ExpectSettled(early, CurrentUsage());
}

struct StopCase {
    bool runtimeRenderer;  // Sample Grabber and Null Renderer, else the recording sink
};

// The application stops while the streaming thread is inside a format change
// carried by a sample (one every other sample of 2 KiB): the stop waits for
// the streaming thread, which must not wait for the stop's filter lock.
TEST_F(Stress, StopDuringSampleBorneFormatChangesNeverDeadlocks) {
    const Stream stream = StreamInfo("mpeg2_720x576.m2v", 720, 576);
    std::mt19937 random(11);
    for (const StopCase c : {StopCase{false}, StopCase{true}}) {
        SCOPED_TRACE(c.runtimeRenderer ? "runtime renderer" : "recording sink");
        // Samples of 2048 bytes split the stream finely. With a type on every other one, changes
        // follow each other closely and a stop at a random moment has a good chance of meeting
        // one.
        vantor::tool::CutOption cut;
        cut.bytes = 2048;
        std::string error;
        *source.Out() = StreamSource::Create({StreamPath(stream.name)}, cut, &error, 2);
        ASSERT_TRUE(source) << error;
        decoder = MakeModuleDecoder();
        // Filters have to be in the graph before ConnectDirect, which refuses pins of filters that
        // the graph does not hold.
        ASSERT_EQ(graph.builder->AddFilter(source->Filter(), L"source"), S_OK);
        ASSERT_EQ(graph.builder->AddFilter(decoder.Get(), L"decoder"), S_OK);
        ASSERT_EQ(graph.builder->ConnectDirect(source->Pin(), PinOf(decoder.Get(), PINDIR_INPUT).Get(), nullptr), S_OK);
        Ref<GrabberRecorder> recorder(GrabberRecorder::Create(RecordPictures({stream.width, stream.height})));
        Ref<IBaseFilter> grabber, renderer;
        Ref<IPin> decoderOut = PinOf(decoder.Get(), PINDIR_OUTPUT);
        // The Sample Grabber passes its samples on, so the Null Renderer has to end the chain.
        // Without a renderer nothing would report the end of the stream, and the last run below
        // would wait in vain.
        if (c.runtimeRenderer) {
            grabber = MakeSampleGrabber(SubtypeOf(Format::Yv12), recorder.Get());
            renderer = MakeNullRenderer();
            ASSERT_EQ(graph.builder->AddFilter(grabber.Get(), L"grabber"), S_OK);
            ASSERT_EQ(graph.builder->AddFilter(renderer.Get(), L"renderer"), S_OK);
            ASSERT_EQ(graph.builder->ConnectDirect(decoderOut.Get(), PinOf(grabber.Get(), PINDIR_INPUT).Get(), nullptr),
                      S_OK);
            ASSERT_EQ(graph.builder->ConnectDirect(PinOf(grabber.Get(), PINDIR_OUTPUT).Get(),
                                                   PinOf(renderer.Get(), PINDIR_INPUT).Get(), nullptr),
                      S_OK);
        } else {
            *sink.Out() = RecordingSink::Create(PictureSink(Format::Yv12, {stream.width, stream.height}));
            ASSERT_EQ(graph.builder->AddFilter(sink->Filter(), L"sink"), S_OK);
            ASSERT_EQ(graph.builder->ConnectDirect(decoderOut.Get(), sink->InputPin(), nullptr), S_OK);
        }
        for (int round = 0; round < 25; ++round) {
            // A delay of 0 to 39 ms spreads the stops over start-up and streaming. It is drawn
            // outside the lambda so that the watchdog's message can name it.
            const DWORD delay = random() % 40;
            WithoutStalling("stop " + std::to_string(round) + " after " + std::to_string(delay) + " ms", [&] {
                ASSERT_EQ(graph.SeekTo(0), S_OK);
                ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
                Sleep(delay);
                ASSERT_EQ(graph.StopAndWait(), S_OK);
            });
            ASSERT_FALSE(HasFatalFailure());
        }
        // The graph still plays the whole stream.
        graph.DrainEvents();
        // The rounds above do not read their events. One of them may have reached the end of the
        // stream, and its EC_COMPLETE would end this wait too early had the queue not been
        // drained.
        WithoutStalling("a last run", [&] {
            ASSERT_EQ(graph.SeekTo(0), S_OK);
            ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
            ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
            ASSERT_EQ(graph.StopAndWait(), S_OK);
        });
        ASSERT_FALSE(HasFatalFailure());
        // These references are local and out of ReleaseAll's reach. Held any longer, they would
        // keep this pass's pin and filters alive after their graph is gone.
        decoderOut.Reset();
        grabber.Reset();
        renderer.Reset();
        ReleaseAll();
        graph = Graph::Make();
    }
}

}  // namespace
}  // namespace decodertest
