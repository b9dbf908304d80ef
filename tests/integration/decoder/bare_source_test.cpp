// A source that knows nothing of the stream: it sends the elementary stream as
// one sample, or in PES-sized samples, with neither times nor the sync-point
// flag, only the first sample discontinuous. The decoder finds where to start
// from the stream itself and delivers every picture, as ffmpeg decodes them.
#include "decoder_fixture.h"

namespace decodertest {
namespace {

struct BareCase {
    const char* stream;
    size_t sampleBytes;
};

void PrintTo(const BareCase& c, std::ostream* os) { *os << c.stream << " in samples of " << c.sampleBytes; }

class BareSource : public DecoderGraphTest, public ::testing::WithParamInterface<BareCase> {};

TEST_P(BareSource, DeliversEveryPictureFromTheStreamsOwnFirstIntraPicture) {
    const Stream stream = StreamInfo(GetParam().stream, 720, 576);
    const PictureIndex index(LoadReference(stream, Format::Yv12));
    vantor::tool::CutOption cut;
    cut.bytes = GetParam().sampleBytes;
    sourceMarking = SampleMarking::Bare;
    ASSERT_NO_FATAL_FAILURE(
        BuildWithSink({StreamPath(stream.name)}, Format::Yv12, {stream.width, stream.height, &index, false, 0}, cut));
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ASSERT_EQ(graph.StopAndWait(), S_OK);
    ExpectSegment(sink->Samples(), 0, stream.frames - 1);
}

INSTANTIATE_TEST_SUITE_P(Decoder, BareSource,
                         ::testing::Values(BareCase{"mpeg2_720x576.m2v", vantor::tool::kMaxCut},
                                           BareCase{"mpeg2_720x576.m2v", 2024},
                                           BareCase{"mpeg2_720x576_closed.m2v", 2024}));

}  // namespace
}  // namespace decodertest
