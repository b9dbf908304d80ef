// A source that knows nothing of the stream: it sends the elementary stream as
// one sample, or in PES-sized samples, with neither times nor the sync-point
// flag, only the first sample discontinuous. The decoder finds where to start
// from the stream itself and delivers every picture, as ffmpeg decodes them.
#include <cstdio>

#include "decoder_fixture.h"
#include "support/mpeg_stream.h"
#include "support/test_data.h"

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

std::vector<size_t> CodesAt(const Bytes& bytes, uint8_t code) {
    std::vector<size_t> at;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == code)
            at.push_back(i);
    return at;
}

// The stream's sequence header, then its bytes from the first P picture of the
// first group on: the P and B pictures before the second group predict from
// pictures that never came. Delivery starts at the second group's I picture
// (its open group's leading B pictures predict from them too).
class BareStart : public DecoderGraphTest {};

TEST_F(BareStart, StreamStartingMidGroupIsDeliveredFromTheNextIntraPicture) {
    const Stream stream = StreamInfo("mpeg2_720x576.m2v", 720, 576);
    const PictureIndex index(LoadReference(stream, Format::Yv12));
    const Bytes whole = test::ReadFile(StreamPath(stream.name));
    const std::vector<size_t> groups = CodesAt(whole, kGroupStartCode), pictures = CodesAt(whole, kPictureStartCode);
    const std::vector<PictureHeader> headers = PictureHeaders(whole);
    ASSERT_GE(groups.size(), 2u);
    ASSERT_EQ(headers.size(), pictures.size());
    ASSERT_EQ(headers[1].codingType, 2) << "I P B B: the group's second picture is a P picture";
    size_t second = 0;  // the second group's I picture, in coding order
    while (pictures[second] < groups[1])
        ++second;
    ASSERT_EQ(headers[second].codingType, 1);
    const int resumeAt = static_cast<int>(second) + headers[second].temporalReference;

    Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(groups[0]));
    cut.insert(cut.end(), whole.begin() + static_cast<std::ptrdiff_t>(pictures[1]), whole.end());
    char directory[MAX_PATH];
    GetTempPathA(sizeof directory, directory);
    const std::string path =
        std::string(directory) + "vantor_mid_group_" + std::to_string(GetCurrentProcessId()) + ".m2v";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    ASSERT_EQ(std::fwrite(cut.data(), 1, cut.size(), file), cut.size());
    std::fclose(file);

    sourceMarking = SampleMarking::Bare;
    vantor::tool::CutOption pes;
    pes.bytes = 2024;
    ASSERT_NO_FATAL_FAILURE(BuildWithSink({path}, Format::Yv12, {stream.width, stream.height, &index, false, 0}, pes));
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ASSERT_EQ(graph.StopAndWait(), S_OK);
    ExpectSegment(sink->Samples(), resumeAt, stream.frames - 1);
    ReleaseAll();
    std::remove(path.c_str());
}

}  // namespace
}  // namespace decodertest
