// Whole runs through the runtime's Sample Grabber (set to one raw format, so
// it cannot take MPEG itself) and Null Renderer: with the decoder picked by
// intelligent connect from the registry, or connected directly. Every picture
// arrives in order, stamped by the decoder, and matches ffmpeg's decode.
#include <evcode.h>

#include "decoder_fixture.h"
#include "decoder_module.h"

namespace decodertest {
namespace {

struct RunCase {
    const char* stream;
    int width, height;
    Format format;
    bool intelligentConnect;
    const char* cut;  // as --cut says it
    vantor::tool::SourceOptions options = {};
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.stream << " " << NameOf(c.format) << (c.intelligentConnect ? " intelligent" : " direct") << " cut "
        << c.cut;
    if (c.options.bytes != vantor::tool::VideoBytes::Payload)
        *os << (c.options.bytes == vantor::tool::VideoBytes::Packets ? " packets" : " packets without PTS");
    if (!c.options.typeHasFrameRate)
        *os << ", no frame duration in the type";
}

class GraphRun : public DecoderGraphTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(GraphRun, DeliversEveryPictureInOrderAsFfmpegDecodesIt) {
    const RunCase& c = GetParam();
    const Stream stream = StreamInfo(c.stream, c.width, c.height);
    const std::vector<std::vector<uint8_t>> reference = LoadReference(stream, c.format);
    ASSERT_EQ(static_cast<int>(reference.size()), stream.frames) << "no reference for " << c.stream;

    vantor::tool::CutOption cut;
    std::string error;
    ASSERT_TRUE(vantor::tool::ParseCutOption(c.cut, &cut, &error)) << error;
    std::string why;
    *source.Out() = StreamSource::Create({StreamPath(c.stream)}, cut, &why, 0, SampleMarking::AsSplitter, c.options);
    ASSERT_TRUE(source) << why;
    Ref<GrabberRecorder> recorder(GrabberRecorder::Create(RecordPictures({c.width, c.height, nullptr, true})));
    Ref<IBaseFilter> grabber = MakeSampleGrabber(SubtypeOf(c.format), recorder.Get());
    Ref<IBaseFilter> renderer = MakeNullRenderer();
    ASSERT_TRUE(grabber && renderer);
    ASSERT_EQ(graph.builder->AddFilter(source->Filter(), L"source"), S_OK);
    ASSERT_EQ(graph.builder->AddFilter(grabber.Get(), L"grabber"), S_OK);
    ASSERT_EQ(graph.builder->AddFilter(renderer.Get(), L"renderer"), S_OK);
    Ref<IPin> grabberIn = PinOf(grabber.Get(), PINDIR_INPUT);
    if (c.intelligentConnect) {
        ASSERT_EQ(RegisterModule(), S_OK);
        ASSERT_EQ(graph.builder->Connect(source->Pin(), grabberIn.Get()), S_OK);
        // Wine tries filters of its own (registered for any video) first.
        decoder = PeerFilter(source->Pin());
        ASSERT_TRUE(decoder);
        EXPECT_TRUE(IsEqualGUID(ClassOf(decoder.Get()), vantor::tool::kVantorMpeg2DecoderClsid));
        Ref<IBaseFilter> feeding = PeerFilter(grabberIn.Get());
        EXPECT_EQ(feeding.Get(), decoder.Get()) << "more than the decoder was inserted";
    } else {
        decoder = MakeModuleDecoder();
        ASSERT_EQ(graph.builder->AddFilter(decoder.Get(), L"decoder"), S_OK);
        ASSERT_EQ(graph.builder->ConnectDirect(source->Pin(), PinOf(decoder.Get(), PINDIR_INPUT).Get(), nullptr), S_OK);
        ASSERT_EQ(graph.builder->ConnectDirect(PinOf(decoder.Get(), PINDIR_OUTPUT).Get(), grabberIn.Get(), nullptr),
                  S_OK);
    }
    ASSERT_EQ(graph.builder->ConnectDirect(PinOf(grabber.Get(), PINDIR_OUTPUT).Get(),
                                           PinOf(renderer.Get(), PINDIR_INPUT).Get(), nullptr),
              S_OK);
    AM_MEDIA_TYPE connected{};
    ASSERT_EQ(Query<ISampleGrabber>(grabber.Get(), IID_ISampleGrabber)->GetConnectedMediaType(&connected), S_OK);
    Layout layout;
    EXPECT_TRUE(LayoutOf(connected, &layout));
    recorder->SetType(connected);
    FreeMediaType(connected);
    EXPECT_TRUE(IsEqualGUID(layout.subtype, SubtypeOf(c.format)));

    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ASSERT_EQ(graph.StopAndWait(), S_OK);

    const std::vector<Picture> pictures = recorder->Samples();
    ASSERT_EQ(static_cast<int>(pictures.size()), stream.frames);
    const int tolerance = AllowedDifference(c.format);
    for (int k = 0; k < stream.frames; ++k) {
        const Picture& p = pictures[k];
        SCOPED_TRACE("picture " + std::to_string(k));
        ASSERT_TRUE(p.intact) << "a sample of " << p.length << " bytes holds no whole picture";
        const int difference = MaxDifference(p.picture, reference[k], c.format);
        EXPECT_GE(difference, 0);
        EXPECT_LE(difference, tolerance);
        EXPECT_EQ(p.timeResult, S_OK);
        EXPECT_EQ(p.start, k * kFrame);
        EXPECT_EQ(p.stop, (k + 1) * kFrame);
        EXPECT_TRUE(p.sync);
        EXPECT_FALSE(p.preroll);
        EXPECT_EQ(p.discontinuity, k == 0);
    }
    grabber.Reset();
    renderer.Reset();
}

// Every output format, both ways of connecting; a width that is no multiple
// of 4 pads the packed rows, and odd chroma widths (361, 175) round up; random
// cuts split start codes and headers; a 4:2:2 stream into every layout.
INSTANTIATE_TEST_SUITE_P(Formats, GraphRun,
                         ::testing::Values(RunCase{"mpeg2_720x576.m2v", 720, 576, Format::Yv12, true, "65536"},
                                           RunCase{"mpeg2_720x576.m2v", 720, 576, Format::Yv12, false, "random:3"},
                                           RunCase{"mpeg2_720x576.m2v", 720, 576, Format::Yuy2, true, "65536"},
                                           RunCase{"mpeg2_720x576.m2v", 720, 576, Format::Rgb24, false, "65536"},
                                           RunCase{"mpeg2_720x576.m2v", 720, 576, Format::Rgb32, true, "random:4"},
                                           RunCase{"mpeg2_722x480.m2v", 722, 480, Format::Yv12, false, "7"},
                                           RunCase{"mpeg2_722x480.m2v", 722, 480, Format::Yuy2, false, "random:5"},
                                           RunCase{"mpeg2_722x480.m2v", 722, 480, Format::Rgb24, true, "65536"},
                                           RunCase{"mpeg2_722x480.m2v", 722, 480, Format::Rgb32, false, "65536"},
                                           RunCase{"mpeg2_720x576.m2v", 720, 576, Format::Nv12, false, "65536"},
                                           RunCase{"mpeg2_722x480.m2v", 722, 480, Format::Uyvy, true, "65536"},
                                           RunCase{"mpeg2_350x288.m2v", 350, 288, Format::Nv12, true, "random:6"},
                                           RunCase{"mpeg2_350x288.m2v", 350, 288, Format::Uyvy, false, "65536"},
                                           RunCase{"mpeg2_720x576_422.m2v", 720, 576, Format::Yv12, false, "65536"},
                                           RunCase{"mpeg2_720x576_422.m2v", 720, 576, Format::Yuy2, true, "65536"},
                                           RunCase{"mpeg2_720x576_422.m2v", 720, 576, Format::Uyvy, false, "65536"},
                                           RunCase{"mpeg2_720x576_422.m2v", 720, 576, Format::Nv12, false, "65536"},
                                           RunCase{"mpeg2_720x576_422.m2v", 720, 576, Format::Rgb32, false, "7"}));

// MPEG1Packet samples as a splitter of a system stream sends them: whole video
// packets, several to a sample or one split across samples as the cut falls,
// with or without their PTS, with or without AvgTimePerFrame in the type (the
// sequence header's rate times the pictures then). The pictures are those of
// the payload path.
constexpr vantor::tool::SourceOptions kPackets{vantor::tool::VideoBytes::Packets, true};
constexpr vantor::tool::SourceOptions kPacketsNoPts{vantor::tool::VideoBytes::PacketsWithoutTimeStamps, true};
constexpr vantor::tool::SourceOptions kPacketsNoDuration{vantor::tool::VideoBytes::Packets, false};
INSTANTIATE_TEST_SUITE_P(
    Packets, GraphRun,
    ::testing::Values(RunCase{"mpeg1_352x288.mpg", 352, 288, Format::Yv12, true, "65536", kPackets},
                      RunCase{"mpeg1_352x288.mpg", 352, 288, Format::Yv12, false, "random:8", kPackets},
                      RunCase{"mpeg1_352x288.mpg", 352, 288, Format::Yv12, false, "97", kPackets},
                      RunCase{"mpeg1_352x288.mpg", 352, 288, Format::Yv12, false, "random:9", kPacketsNoPts},
                      RunCase{"mpeg1_352x288.mpg", 352, 288, Format::Yv12, true, "random:10", kPacketsNoDuration},
                      RunCase{"mpeg1_352x288.mpg", 352, 288, Format::Yv12, false, "1000", kPacketsNoDuration}));

// Samples with no time of their own and a type without AvgTimePerFrame: the
// packets' PTS time the pictures, from 0 at the first, in display order (the
// samples come in coding order); without PTS the sequence header's rate does.
struct TimelessCase {
    bool pts;
    const char* cut;  // packets of 2 KiB: 2048 gives about one to a sample; random up to 64 KiB gives many
};

void PrintTo(const TimelessCase& c, std::ostream* os) { *os << (c.pts ? "PTS" : "no PTS") << ", cut " << c.cut; }

class TimelessPackets : public DecoderGraphTest, public ::testing::WithParamInterface<TimelessCase> {};

TEST_P(TimelessPackets, AreTimedByTheirPtsOrTheStreamsRate) {
    const TimelessCase& c = GetParam();
    const Stream stream = StreamInfo("mpeg1_352x288.mpg", 352, 288);
    const PictureIndex index(LoadReference(stream, Format::Yv12));
    sourceMarking = SampleMarking::Bare;
    sourceOptions = {c.pts ? vantor::tool::VideoBytes::Packets : vantor::tool::VideoBytes::PacketsWithoutTimeStamps,
                     false};
    vantor::tool::CutOption cut;
    std::string error;
    ASSERT_TRUE(vantor::tool::ParseCutOption(c.cut, &cut, &error)) << error;
    ASSERT_NO_FATAL_FAILURE(
        BuildWithSink({StreamPath(stream.name)}, Format::Yv12, {stream.width, stream.height, &index, false, 0}, cut));
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ASSERT_EQ(graph.StopAndWait(), S_OK);
    ExpectSegment(sink->Samples(), 0, stream.frames - 1);
}

INSTANTIATE_TEST_SUITE_P(Decoder, TimelessPackets,
                         ::testing::Values(TimelessCase{true, "2048"}, TimelessCase{true, "random:11"},
                                           TimelessCase{true, "333"}, TimelessCase{true, "97"},
                                           TimelessCase{true, "random:12"}, TimelessCase{true, "4096"},
                                           TimelessCase{false, "2048"}));

}  // namespace
}  // namespace decodertest
