// Seeking through the graph's IMediaSeeking: it reaches our source pin through
// the renderer's and the transform's pass-throughs, and the source flushes
// and starts a new segment itself.
#include <evcode.h>

#include <algorithm>

#include "graph_fixture.h"

namespace dshowtest {
namespace {

using Seeking = GraphTest;

constexpr int kFrames = 50;
// In units of 100 ns, so 20 ms: the 50 frames last 10000000 (1 s) and the target, frame 30, lies
// at 6000000.
constexpr REFERENCE_TIME kFrame = 200000;
constexpr int kTarget = 30;

TEST_F(Seeking, SeekWhileRunningFlushesAndRestartsFromTheNewPosition) {
    SourceConfig config;
    config.frames = kFrames;
    // At 10 ms a sample the 50 frames take about half a second, so the seek after the fifth sample
    // finds the stream still running.
    BuildOurs(config, {}, 10);  // a slow sink keeps the stream going
    LONGLONG duration = 0;
    ASSERT_EQ(graph.seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, kFrames * kFrame);

    ASSERT_EQ(graph.RunAndWait(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return sink->SampleCount() >= 5; }));
    ASSERT_EQ(graph.SeekTo(kTarget * kFrame), S_OK);
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));

    // segment 0, frames 0..k, one flush, segment at the target, the rest, end.
    std::vector<SinkEntry> entries = sink->Entries();
    // The first flush divides the record: samples ahead of it belong to the old position, those
    // behind it to the new one. The entries are a local copy, so the iterator stays valid while
    // the stream's objects go on.
    auto flush =
        std::find_if(entries.begin(), entries.end(), [](const SinkEntry& e) { return e.event == SinkEvent::Flush; });
    ASSERT_NE(flush, entries.end());
    EXPECT_EQ(
        std::count_if(entries.begin(), entries.end(), [](const SinkEntry& e) { return e.event == SinkEvent::Flush; }),
        1)
        << "only the sink exposes seeking on a filter, so the graph seeks once";
    std::vector<Sample> before, after;
    for (auto e = entries.begin(); e != entries.end(); ++e) {
        if (e->event == SinkEvent::Sample)
            (e < flush ? before : after).push_back(e->sample);
    }
    ASSERT_GE(before.size(), 5u);
    ExpectFrames(before, 0, static_cast<int>(before.size()) - 1, kFrame);
    // Stamps start again at the target: frame 30 is due at 0 and frame 49 at 49 * 200000 - 6000000
    // = 3800000.
    ExpectFrames(after, kTarget, kFrames - 1, kFrame, kTarget * kFrame);
    ASSERT_EQ(entries.front().event, SinkEvent::Segment);
    EXPECT_EQ(entries.front().segmentStart, 0);
    // The segment must follow the flush directly; a sample in between would be one from before the
    // seek that got through.
    ASSERT_EQ((flush + 1)->event, SinkEvent::Segment);
    EXPECT_EQ((flush + 1)->segmentStart, kTarget * kFrame);
    EXPECT_EQ(entries.back().event, SinkEvent::EndOfStream);

    TransformRecord record = transform->Record();
    EXPECT_EQ(record.beginFlush, 1);
    EXPECT_EQ(record.endFlush, 1);
    EXPECT_EQ(record.segmentStarts, (std::vector<REFERENCE_TIME>{0, kTarget * kFrame}));
    EXPECT_EQ(record.lockFaults, 0);
}

TEST_F(Seeking, SeekReachesTheSourceThroughRuntimeFilters) {
    SourceConfig config;
    config.frames = kFrames;
    BuildWithRuntimeRenderer(config);
    LONGLONG duration = 0;
    ASSERT_EQ(graph.seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, kFrames * kFrame);

    ASSERT_EQ(graph.RunAndWait(), S_OK);
    // Waiting for samples makes sure that there is something before the seek to tell apart from
    // what follows it.
    ASSERT_TRUE(WaitUntil([&] { return callback->SampleCount() >= 3; }));
    ASSERT_EQ(graph.SeekTo(kTarget * kFrame), S_OK);
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));

    // The new segment's frames come last, stamped from its start.
    std::vector<Sample> samples = callback->Samples();
    // The callback records samples but no flushes or segments, so the target's index has to mark
    // the restart. The search runs from the back to find its last occurrence, in case the first
    // pass got that far too.
    auto restart = std::find_if(samples.rbegin(), samples.rend(), [](const Sample& s) { return s.index == kTarget; });
    ASSERT_NE(restart, samples.rend());
    // base() is one past the element found. For 0..5, 30..49 the 30 is at position 6 and base() at
    // 7, so `before` gets six samples and `after` begins with the 30.
    std::vector<Sample> before(samples.begin(), restart.base() - 1);
    std::vector<Sample> after(restart.base() - 1, samples.end());
    ASSERT_FALSE(before.empty());
    ExpectFrames(before, 0, static_cast<int>(before.size()) - 1, kFrame);
    ExpectFrames(after, kTarget, kFrames - 1, kFrame, kTarget * kFrame);
    TransformRecord record = transform->Record();
    EXPECT_EQ(record.beginFlush, 1);
    EXPECT_EQ(record.endFlush, 1);
    EXPECT_EQ(record.segmentStarts, (std::vector<REFERENCE_TIME>{0, kTarget * kFrame}));
}

TEST_F(Seeking, ASeekWhileStoppedOnlyMovesTheNextStart) {
    SourceConfig config;
    BuildOurs(config);
    ASSERT_EQ(graph.SeekTo(4 * config.frameDuration), S_OK);
    // While stopped there is no stream to flush and no worker to restart, so the seek must leave
    // both counts at zero.
    EXPECT_EQ(source->Pin()->Starts(), 0);
    EXPECT_EQ(transform->Record().beginFlush, 0);

    ASSERT_EQ(graph.RunAndWait(), S_OK);
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
    // Frame 4 comes first and carries the discontinuity but is no sync point; frame 5 is, since
    // sync points go by the frame's index and not by its place in the segment.
    ExpectFrames(sink->Samples(), 4, 9, config.frameDuration, 4 * config.frameDuration);
    EXPECT_EQ(transform->Record().segmentStarts, std::vector<REFERENCE_TIME>{4 * config.frameDuration});
}

// Seeks that land while the worker delivers the end of the stream (and the
// sink reports completion on that thread) must neither hang nor lose the end.
TEST_F(Seeking, SeeksRacingTheEndOfTheStreamNeverHang) {
    SourceConfig config;
    config.frames = 3;
    BuildOurs(config);
    for (int cycle = 0; cycle < 30; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_EQ(graph.SeekTo(0), S_OK);
        // A cycle can complete both before and after its seek. A completion left in the queue
        // would end the next cycle's wait too early.
        graph.DrainEvents();
        // Not RunAndWait: the seek may then land even before the graph has reached Running.
        ASSERT_EQ(graph.control->Run(), S_OK);
        // Varies the moment of the seek: cycle 3 does not sleep, cycle 4 sleeps 4 ms, cycle 5
        // calls Sleep(0).
        if (cycle % 3)
            Sleep(cycle % 5);
        ASSERT_EQ(graph.SeekTo(kFrame), S_OK);
        ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
        // Stop has to return as well, which it could not if a seek had left the worker blocked.
        ASSERT_EQ(graph.StopAndWait(), S_OK);
    }
}

}  // namespace
}  // namespace dshowtest
