// Seeks as a splitter makes them: the source goes back to the last I picture
// shown at or before the seek point and sends one picture a sample, those
// shown before the seek point marked preroll and stamped before the segment
// start. The decoder shows no picture before the seek point and every picture
// from it, as ffmpeg decodes them, in open and closed groups.
#include <evcode.h>

#include <algorithm>

#include "decoder_fixture.h"

namespace decodertest {
namespace {

struct SeekCase {
    const char* stream;
    int seekTo;  // display index of the seek point
};

void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.stream << " from picture " << c.seekTo; }

class PrerollSeek : public DecoderGraphTest, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(PrerollSeek, ShowsEveryPictureFromTheSeekPointAndNoneBefore) {
    const SeekCase& c = GetParam();
    const Stream stream = StreamInfo(c.stream, 720, 576);
    const PictureIndex index(LoadReference(stream, Format::Yv12));
    sourceOptions.picturesAsSamples = true;
    ASSERT_NO_FATAL_FAILURE(
        BuildWithSink({StreamPath(stream.name)}, Format::Yv12, {stream.width, stream.height, &index, false, 0}));
    ASSERT_EQ(graph.SeekTo(c.seekTo * kFrame), S_OK);
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ASSERT_EQ(graph.StopAndWait(), S_OK);
    ExpectSegment(sink->Samples(), c.seekTo, stream.frames - 1);
}

// mpeg2_720x576.m2v: open groups of 12, the second group coded I12 B10 B11 P15
// B13 B14 ...: a seek to its I picture (its leading B pictures, which predict
// from the first group, are preroll), to a leading B picture (the segment
// starts at the first group), and into the group. The closed stream's groups
// need nothing before them.
INSTANTIATE_TEST_SUITE_P(Decoder, PrerollSeek,
                         ::testing::Values(SeekCase{"mpeg2_720x576.m2v", 0}, SeekCase{"mpeg2_720x576.m2v", 12},
                                           SeekCase{"mpeg2_720x576.m2v", 10}, SeekCase{"mpeg2_720x576.m2v", 16},
                                           SeekCase{"mpeg2_720x576.m2v", 24}, SeekCase{"mpeg2_720x576_closed.m2v", 10},
                                           SeekCase{"mpeg2_720x576_closed.m2v", 15},
                                           SeekCase{"mpeg2_720x576_closed.m2v", 21}));

// A seek while the graph runs: the flush drops what the old segment had, and
// the new segment shows the pictures from the seek point on.
TEST_F(PrerollSeek, WhileRunningFlushesAndShowsThePicturesFromTheSeekPoint) {
    const Stream stream = StreamInfo("mpeg2_720x576.m2v", 720, 576);
    const PictureIndex index(LoadReference(stream, Format::Yv12));
    sourceOptions.picturesAsSamples = true;
    ASSERT_NO_FATAL_FAILURE(
        BuildWithSink({StreamPath(stream.name)}, Format::Yv12, {stream.width, stream.height, &index, false, 20}));
    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
    ASSERT_TRUE(WaitUntil([&] { return sink->SampleCount() >= 3; }));
    ASSERT_EQ(graph.SeekTo(17 * kFrame), S_OK);
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
    ASSERT_EQ(graph.StopAndWait(), S_OK);

    const std::vector<SinkEntry> entries = sink->Entries();
    const auto flush =
        std::find_if(entries.begin(), entries.end(), [](const SinkEntry& e) { return e.event == SinkEvent::Flush; });
    ASSERT_NE(flush, entries.end());
    std::vector<Picture> after;
    for (auto e = flush; e != entries.end(); ++e) {
        if (e->event == SinkEvent::Sample)
            after.push_back(e->sample);
    }
    ExpectSegment(after, 17, stream.frames - 1);
}

}  // namespace
}  // namespace decodertest
