// Streams that change the picture size or aspect ratio in mid-flow, as DVB
// channel switches and DVD menus do: with a new sequence header in the stream,
// or with the type of the next file on its first sample. Downstream gets each
// picture once, in order, at its own size, the first of a new format carrying
// the new type and marked discontinuous, on one time line; a sink that takes no
// new type ends the stream with EC_ERRORABORT and never sees a clipped picture.
#include <evcode.h>

#include "decoder_fixture.h"

namespace decodertest {
namespace {

constexpr DWORD kAspect4x3[] = {4, 3};
constexpr DWORD kAspect16x9[] = {16, 9};

struct Piece {
    const char* name;
    int width, height;
    const DWORD* aspect;
};

const Piece k720 = {"switch_720x576.m2v", 720, 576, kAspect4x3};
const Piece k544 = {"switch_544x576.m2v", 544, 576, kAspect4x3};
const Piece k352 = {"switch_352x288.m2v", 352, 288, kAspect4x3};
const Piece k720Wide = {"switch_720x576_16x9.m2v", 720, 576, kAspect16x9};
const Piece k480 = {"switch_720x480.m2v", 720, 480, kAspect4x3};

// What the decoder should deliver of the pieces: ffmpeg's decode of each.
struct Expected {
    const Piece* piece;
    std::vector<uint8_t> pixels;
};

std::vector<Expected> ExpectedPictures(const std::vector<Piece>& pieces) {
    std::vector<Expected> out;
    for (const Piece& p : pieces) {
        const std::vector<std::vector<uint8_t>> reference =
            LoadReference(StreamInfo(p.name, p.width, p.height), Format::Yv12);
        EXPECT_FALSE(reference.empty()) << p.name;
        for (const auto& picture : reference)
            out.push_back({&p, picture});
    }
    return out;
}

// Keeps every picture whole, at the size of the layout in force for it.
RecordConfig RecordWholePictures() {
    RecordConfig config;
    config.name = [](const BYTE* data, const Layout& layout, Sample* sample) {
        const int height = layout.biHeight < 0 ? -layout.biHeight : layout.biHeight;
        sample->intact = ToReferenceForm(data, static_cast<size_t>(sample->length), layout, layout.biWidth, height,
                                         &sample->picture);
    };
    return config;
}

SinkConfig ChangingYv12Sink(bool acceptsChanges) {
    SinkConfig config;
    config.subtype = MEDIASUBTYPE_YV12;
    config.block = FormatBlock::VideoInfo2;
    config.acceptsChanges = acceptsChanges;
    config.record = RecordWholePictures();
    return config;
}

const VIDEOINFOHEADER2* VideoInfo2Of(const AM_MEDIA_TYPE& type) {
    if (!IsEqualGUID(type.formattype, FORMAT_VideoInfo2) || !type.pbFormat || type.cbFormat < sizeof(VIDEOINFOHEADER2))
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
}

// Every picture once, in order, equal to ffmpeg's, at its own size; a new
// format's first picture carries its type (with its aspect) and follows a
// discontinuity; the times go on without a gap.
void ExpectPictures(const std::vector<Picture>& got, const std::vector<Expected>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE("picture " + std::to_string(k) + " of " + expected[k].piece->name);
        const Picture& p = got[k];
        const Piece& piece = *expected[k].piece;
        EXPECT_EQ(p.layout.biWidth, piece.width);
        EXPECT_EQ(p.layout.biHeight, piece.height);
        EXPECT_TRUE(p.intact);
        EXPECT_TRUE(p.picture == expected[k].pixels) << "not ffmpeg's picture";
        EXPECT_EQ(p.start, static_cast<REFERENCE_TIME>(k) * kFrame);
        const bool firstOfFormat = k == 0 || expected[k - 1].piece != &piece;
        EXPECT_EQ(p.discontinuity, firstOfFormat);
        if (k > 0 && firstOfFormat) {
            ASSERT_TRUE(p.typed) << "the new format's first picture names its type";
            const VIDEOINFOHEADER2* info = VideoInfo2Of(p.carried);
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->dwPictAspectRatioX, piece.aspect[0]);
            EXPECT_EQ(info->dwPictAspectRatioY, piece.aspect[1]);
        } else if (k > 0) {
            EXPECT_FALSE(p.typed);
        }
    }
}

struct ChangeCase {
    const char* label;
    std::vector<std::string> files;  // in-stream changes: one joined file; sample-borne: the pieces
    std::vector<Piece> pieces;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.label; }

class FormatChange : public DecoderGraphTest, public ::testing::WithParamInterface<ChangeCase> {
protected:
    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (const std::string& f : GetParam().files)
            paths.push_back(StreamPath(f));
        return paths;
    }
};

TEST_P(FormatChange, DeliversEveryPictureAtItsOwnSizeWithASinkThatFollows) {
    const std::vector<Expected> expected = ExpectedPictures(GetParam().pieces);
    ASSERT_NO_FATAL_FAILURE(BuildWithSinkConfig(Paths(), ChangingYv12Sink(true)));
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ASSERT_EQ(graph.StopAndWait(), S_OK);
    ExpectPictures(sink->Samples(), expected);
    // Both pins answer for the last format now.
    const Piece& last = GetParam().pieces.back();
    CMediaType connected = sink->ConnectionType();
    Layout layout;
    ASSERT_TRUE(LayoutOf(connected, &layout));
    EXPECT_EQ(layout.biWidth, last.width);
    EXPECT_EQ(layout.biHeight, last.height);
    Ref<IPin> out = PinOf(decoder.Get(), PINDIR_OUTPUT);
    EXPECT_EQ(out->QueryAccept(&connected), S_OK);
}

TEST_P(FormatChange, EndsWithAnAbortAndNothingClippedWhenTheSinkTakesNoNewType) {
    const std::vector<Expected> all = ExpectedPictures(GetParam().pieces);
    std::vector<Expected> firstPiece;
    for (const Expected& e : all)
        if (e.piece == &GetParam().pieces.front())
            firstPiece.push_back(e);
    ASSERT_NO_FATAL_FAILURE(BuildWithSinkConfig(Paths(), ChangingYv12Sink(false)));
    ASSERT_EQ(graph.RunAndWait(), S_OK);
    LONG_PTR param = 0;
    ASSERT_TRUE(graph.WaitForEvent(EC_ERRORABORT, &param));
    EXPECT_EQ(static_cast<HRESULT>(param), VFW_E_CHANGING_FORMAT);
    ASSERT_EQ(graph.StopAndWait(), S_OK);
    ExpectPictures(sink->Samples(), firstPiece);
}

// The runtime's Sample Grabber takes the new types too (it compares only the
// major type and subtype) and hands the samples on to its renderer.
TEST_P(FormatChange, TheSampleGrabberSeesEveryPictureAtItsOwnSize) {
    const std::vector<Expected> expected = ExpectedPictures(GetParam().pieces);
    std::string why;
    *source.Out() = StreamSource::Create(Paths(), {}, &why);
    ASSERT_TRUE(source) << why;
    Ref<GrabberRecorder> recorder(GrabberRecorder::Create(RecordWholePictures()));
    Ref<IBaseFilter> grabber = MakeSampleGrabber(MEDIASUBTYPE_YV12, recorder.Get());
    Ref<IBaseFilter> renderer = MakeNullRenderer();
    ASSERT_TRUE(grabber && renderer);
    decoder = MakeModuleDecoder();
    ASSERT_EQ(graph.builder->AddFilter(source->Filter(), L"source"), S_OK);
    ASSERT_EQ(graph.builder->AddFilter(decoder.Get(), L"decoder"), S_OK);
    ASSERT_EQ(graph.builder->AddFilter(grabber.Get(), L"grabber"), S_OK);
    ASSERT_EQ(graph.builder->AddFilter(renderer.Get(), L"renderer"), S_OK);
    ASSERT_EQ(graph.builder->ConnectDirect(source->Pin(), PinOf(decoder.Get(), PINDIR_INPUT).Get(), nullptr), S_OK);
    ASSERT_EQ(graph.builder->ConnectDirect(PinOf(decoder.Get(), PINDIR_OUTPUT).Get(),
                                           PinOf(grabber.Get(), PINDIR_INPUT).Get(), nullptr),
              S_OK);
    ASSERT_EQ(graph.builder->ConnectDirect(PinOf(grabber.Get(), PINDIR_OUTPUT).Get(),
                                           PinOf(renderer.Get(), PINDIR_INPUT).Get(), nullptr),
              S_OK);
    AM_MEDIA_TYPE connected{};
    ASSERT_EQ(Query<ISampleGrabber>(grabber.Get(), IID_ISampleGrabber)->GetConnectedMediaType(&connected), S_OK);
    recorder->SetType(connected);
    FreeMediaType(connected);
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ASSERT_EQ(graph.StopAndWait(), S_OK);
    ExpectPictures(recorder->Samples(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Decoder, FormatChange,
    ::testing::Values(
        ChangeCase{"InStream", {"mpeg2_size_switches.m2v"}, {k720, k544, k352, k720Wide, k480}},
        ChangeCase{"InStreamGrowing", {"mpeg2_size_grows.m2v"}, {k352, k720Wide}},
        ChangeCase{"SampleBorne", {k352.name, k720Wide.name, k544.name, k480.name}, {k352, k720Wide, k544, k480}},
        ChangeCase{"InStreamAspectOnly", {"mpeg2_aspect_switch.m2v"}, {k720, k720Wide}},
        ChangeCase{"SampleBorneAspectOnly", {k720.name, k720Wide.name}, {k720, k720Wide}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace decodertest
