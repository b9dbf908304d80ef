// Every picture of a stream leaves the decoder filter, counted by which of
// ffmpeg's pictures it is: under cuts of the input down to single bytes, after
// seeks (from the next key picture on), through pauses at random points and at
// end of stream; a stop ends a run without duplicating anything, and the next
// run starts clean.
#include <evcode.h>

#include "counting.h"

namespace countingtest {
namespace {

struct CutCase {
    const char* stream;
    int width, height;
    const char* cut;      // as --cut says it
    int pictures = 0;     // the first pictures only (a small stream), or all
    bool cutOff = false;  // the small stream stops without a sequence end code
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.stream << " cut " << c.cut;
    if (c.pictures)
        *os << ", first " << c.pictures << " pictures";
    if (c.cutOff)
        *os << ", no sequence end";
}

class DecoderCuts : public DecoderCountingTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(DecoderCuts, EveryPictureLeavesInOrder) {
    const CutCase& c = GetParam();
    if (c.pictures) {
        ASSERT_NO_FATAL_FAILURE(BuildPrefix(c.stream, c.width, c.height, c.pictures, c.cut, c.cutOff));
    } else {
        ASSERT_NO_FATAL_FAILURE(Build(c.stream, c.width, c.height, c.cut));
    }
    ASSERT_TRUE(graph.RunToCompletion());
    ExpectPictures(Pictures(), 0, stream.frames - 1);
    const std::vector<SinkEntry> entries = sink->Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().event, SinkEvent::EndOfStream) << "the last picture leaves before end of stream";
}

// Single bytes and every size up to a start code's length put a boundary at
// each place inside every start code and header (on the first pictures of a
// stream, which end before a P picture: a sample per byte is slow); random
// sizes mix them over whole streams.
INSTANTIATE_TEST_SUITE_P(Cuts, DecoderCuts,
                         ::testing::Values(CutCase{"mpeg1_352x288.m1v", 352, 288, "1", 4},
                                           CutCase{"mpeg2_720x576_nob.m2v", 720, 576, "2", 2},
                                           CutCase{"mpeg2_720x576_nogop.m2v", 720, 576, "3", 4},
                                           CutCase{"mpeg2_720x576_interlaced.m2v", 720, 576, "4", 4},
                                           // The last picture ends with the stream, no start code after it.
                                           CutCase{"mpeg2_720x576.m2v", 720, 576, "1000", 7, true},
                                           CutCase{"mpeg1_352x288.m1v", 352, 288, "1", 4, true},
                                           CutCase{"mpeg2_720x576_closed.m2v", 720, 576, "random:101"},
                                           CutCase{"mpeg2_720x576_nogop.m2v", 720, 576, "random:102"},
                                           CutCase{"mpeg2_720x576_interlaced.m2v", 720, 576, "random:103"},
                                           CutCase{"mpeg1_352x288.m1v", 352, 288, "random:104"}));

using DecoderCounting = DecoderCountingTest;

// The pictures of `segment` (the recording sink counts new segments), and
// nothing of an older segment after the flush that ended it.
std::vector<Picture> SegmentPictures(const std::vector<SinkEntry>& entries, int segment) {
    std::vector<Picture> pictures;
    bool flushed = false;
    for (const SinkEntry& e : entries) {
        if (e.event == SinkEvent::Flush)
            flushed = true;
        else if (e.event == SinkEvent::Segment)
            flushed = false;
        else if (e.event == SinkEvent::Sample) {
            EXPECT_FALSE(flushed) << "a picture between a flush and the new segment";
            if (e.sample.segment == segment)
                pictures.push_back(e.sample);
        }
    }
    return pictures;
}

bool EndedAfterLastSegment(const std::vector<SinkEntry>& entries) {
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
        if (e->event == SinkEvent::EndOfStream)
            return true;
        if (e->event == SinkEvent::Segment)
            return false;
    }
    return false;
}

// A seek lands on the access point at or before its time; what is owed is
// every picture from the first I picture there on. An open group's leading B
// pictures may come too, but only whole (as ffmpeg decodes them).
TEST_F(DecoderCounting, AfterASeekEveryPictureFromTheNextKeyPictureOn) {
    std::mt19937 random(5);
    for (const char* name : {"mpeg2_720x576_closed.m2v", "mpeg2_720x576.m2v"}) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(Build(name, 720, 576, "random:17", false, 4));
        const std::vector<CodedPicture> coded = CodedPictures(Path(name));
        ASSERT_EQ(static_cast<int>(coded.size()), stream.frames);
        ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
        ASSERT_TRUE(WaitUntil([&] { return PictureCount() >= 2; }));
        for (int seek = 0; seek < 8; ++seek) {
            const int target = static_cast<int>(random() % stream.frames);
            const bool paused = seek % 2 == 1;
            SCOPED_TRACE("seek " + std::to_string(seek) + " to frame " + std::to_string(target) +
                         (paused ? " while paused" : " while running"));
            const int segment = sink->Segments() + 1;
            const bool last = seek == 7;
            WithoutStalling("a seek", [&] {
                if (paused) {
                    ASSERT_TRUE(SUCCEEDED(graph.control->Pause()));
                    ASSERT_TRUE(ReachesState(graph, State_Paused));
                }
                ASSERT_EQ(graph.SeekTo(target * kFrame), S_OK);
                if (paused) {
                    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
                }
                if (last) {
                    ASSERT_TRUE(WaitUntil([&] { return EndedAfterLastSegment(sink->Entries()); }));
                } else {
                    ASSERT_TRUE(WaitUntil([&] { return sink->SamplesInSegment(segment) >= 2; }));
                }
            });
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_EQ(sink->Segments(), segment) << "one new segment per seek";
            const int from = static_cast<int>(source->Pin()->SegmentStart().picture);
            const int key = NextKeyPicture(coded, from);
            ASSERT_GE(key, 0);
            const std::vector<Picture> pictures = SegmentPictures(sink->Entries(), segment);
            ASSERT_FALSE(pictures.empty());
            const int first = pictures.front().index;
            EXPECT_TRUE(first >= from && first <= key)
                << "the segment starts at picture " << first << ", access point " << from << ", key " << key;
            if (last) {
                ExpectPictures(pictures, first, stream.frames - 1);
            } else {
                ExpectPictures(pictures, first, first + static_cast<int>(pictures.size()) - 1);
            }
        }
        ASSERT_EQ(graph.StopAndWait(), S_OK);
        ReleaseAll();
        graph = Graph::Make();
    }
}

// The same through the runtime's renderer, which holds a picture inside the
// decoder's delivery while paused and renders on the clock: the flush must
// free it, and after the last seek the pictures from the key picture on
// arrive whole, each new segment's first marked as a discontinuity.
TEST_F(DecoderCounting, ASeekThroughTheRuntimeRendererFlushesAndLosesNothingAfter) {
    std::mt19937 random(13);
    const char* name = "mpeg2_720x576.m2v";
    ASSERT_NO_FATAL_FAILURE(Build(name, 720, 576, "random:19", true));
    const std::vector<CodedPicture> coded = CodedPictures(Path(name));
    ASSERT_EQ(static_cast<int>(coded.size()), stream.frames);
    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
    int target = 0;
    for (int seek = 0; seek < 4; ++seek) {
        Sleep(100 + random() % 200);
        target = static_cast<int>(random() % (stream.frames - 8));
        const bool paused = seek % 2 == 0;
        SCOPED_TRACE("seek " + std::to_string(seek) + " to frame " + std::to_string(target) +
                     (paused ? " while paused" : " while running"));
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
    // The renderer takes the new segment in real time: no completion of it
    // can be queued yet.
    DrainEvents(graph);
    WithoutStalling("the last segment", [&] { ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE)); });
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<Picture> all = Pictures();
    auto start = all.end();
    for (auto p = all.begin(); p != all.end(); ++p) {
        if (p->discontinuity)
            start = p;
    }
    ASSERT_NE(start, all.end());
    const std::vector<Picture> last(start, all.end());
    const int from = static_cast<int>(source->Pin()->SegmentStart().picture);
    const int key = NextKeyPicture(coded, from);
    const int first = last.front().index;
    EXPECT_TRUE(first >= from && first <= key)
        << "the segment starts at picture " << first << ", access point " << from << ", key " << key;
    ExpectPictures(last, first, stream.frames - 1);
    ASSERT_EQ(graph.StopAndWait(), S_OK);
}

// The stream has ended and its EC_COMPLETE is queued when the graph pauses;
// the graph drops queued completions when it runs again, so the sink must
// complete the stream once more or the run never ends.
TEST_F(DecoderCounting, APauseAfterTheEndOfStreamStillCompletesTheRun) {
    ASSERT_NO_FATAL_FAILURE(BuildPrefix("mpeg1_352x288.m1v", 352, 288, 4, "65536"));
    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
    ASSERT_TRUE(WaitUntil([&] { return EndedAfterLastSegment(sink->Entries()); }));
    Sleep(50);  // the end reaches the graph
    ASSERT_TRUE(SUCCEEDED(graph.control->Pause()));
    ASSERT_TRUE(ReachesState(graph, State_Paused));
    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
    EXPECT_TRUE(graph.WaitForEvent(EC_COMPLETE)) << "the run after the pause never completes";
    ExpectPictures(Pictures(), 0, stream.frames - 1);
}

// With the runtime's renderer a pause holds the stream inside the decoder's
// delivery; with the recording sink pictures keep coming while paused.
TEST_F(DecoderCounting, PausesAtRandomPointsLoseNothing) {
    std::mt19937 random(23);
    for (const bool runtimeRenderer : {false, true}) {
        SCOPED_TRACE(runtimeRenderer ? "runtime renderer" : "recording sink");
        ASSERT_NO_FATAL_FAILURE(Build("mpeg2_720x576.m2v", 720, 576, "random:29", runtimeRenderer, 6));
        ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
        bool complete = false;
        auto done = [&] { return complete = complete || graph.TakeEvent(EC_COMPLETE); };
        WithoutStalling("pauses", [&] { ASSERT_TRUE(PauseAndRunUntil(graph, random, 40, done)); });
        ASSERT_FALSE(HasFatalFailure());
        ExpectPictures(Pictures(), 0, stream.frames - 1);
        ASSERT_EQ(graph.StopAndWait(), S_OK);
        ReleaseAll();
        graph = Graph::Make();
    }
}

// Each round stops at a random point (a paused stop included): the pictures
// of that round are a clean start of the stream, and the whole stream comes
// again at the next run, nothing of the stopped run in it.
TEST_F(DecoderCounting, AStopEndsTheRunAndTheNextStartsClean) {
    std::mt19937 random(31);
    for (const bool runtimeRenderer : {false, true}) {
        SCOPED_TRACE(runtimeRenderer ? "runtime renderer" : "recording sink");
        ASSERT_NO_FATAL_FAILURE(Build("mpeg2_720x576_nob.m2v", 720, 576, "random:37", runtimeRenderer, 2));
        for (int round = 0; round < 8; ++round) {
            const DWORD delay = random() % (runtimeRenderer ? 600 : 120);
            SCOPED_TRACE("round " + std::to_string(round) + ", stop after " + std::to_string(delay) + " ms");
            ClearPictures();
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
            ExpectPrefix(Pictures(), stream.frames);
            if (!Pictures().empty()) {
                EXPECT_TRUE(Pictures().front().discontinuity);
            }
        }
        ClearPictures();
        DrainEvents(graph);
        ASSERT_EQ(graph.SeekTo(0), S_OK);
        ASSERT_TRUE(graph.RunToCompletion());
        ExpectPictures(Pictures(), 0, stream.frames - 1);
        ASSERT_EQ(graph.StopAndWait(), S_OK);
        ReleaseAll();
        graph = Graph::Make();
    }
}

}  // namespace
}  // namespace countingtest
