// The decoder's closed-caption pin ("CC") in real graphs: a Line 21 byte-pair
// sink on it gets one pair per picture, stamped and flagged as the picture,
// with the video stream's flushes, segments and end of stream; the video
// pictures stay as ffmpeg decodes them; and an unconnected pin changes
// nothing.
#include <evcode.h>

#include <algorithm>

#include "decoder_fixture.h"
#include "decoder_module.h"
#include "support/line21_sink.h"

namespace decodertest {
namespace {

constexpr uint8_t kNull = 0x80;

Ref<IPin> CaptionPinOf(IBaseFilter* decoder) {
    Ref<IPin> pin;
    EXPECT_EQ(decoder->FindPin(L"CC", pin.Out()), S_OK);
    return pin;
}

std::vector<Sample> SamplesAfterLastFlush(const std::vector<SinkEntry>& entries) {
    auto flush =
        std::find_if(entries.rbegin(), entries.rend(), [](const SinkEntry& e) { return e.event == SinkEvent::Flush; });
    std::vector<Sample> samples;
    for (auto e = flush.base(); e != entries.end(); ++e)
        if (e->event == SinkEvent::Sample)
            samples.push_back(e->sample);
    return samples;
}

// Each picture's caption sample carries `pairs[k]` (null pairs past its end)
// and exactly the picture's times and discontinuity.
void ExpectCaptionsOfPictures(const std::vector<Sample>& captions, const std::vector<Picture>& pictures) {
    ASSERT_EQ(captions.size(), pictures.size());
    for (size_t k = 0; k < pictures.size(); ++k) {
        SCOPED_TRACE("picture " + std::to_string(k));
        const Sample& c = captions[k];
        EXPECT_EQ(c.bytes, (std::vector<uint8_t>{kNull, kNull}));
        EXPECT_EQ(c.timeResult, S_OK);
        EXPECT_EQ(c.start, pictures[k].start);
        EXPECT_EQ(c.stop, pictures[k].stop);
        EXPECT_EQ(c.discontinuity, pictures[k].discontinuity);
        EXPECT_FALSE(c.preroll);
    }
}

class CaptionPin : public DecoderGraphTest {
protected:
    void ReleaseAll() override {
        DecoderGraphTest::ReleaseAll();
        captions.Reset();
    }

    void ConnectCaptionSink(HRESULT answer = S_OK) {
        *captions.Out() = Line21Sink::Create(answer);
        ASSERT_EQ(graph.builder->AddFilter(captions->Filter(), L"captions"), S_OK);
        ASSERT_EQ(graph.builder->ConnectDirect(CaptionPinOf(decoder.Get()).Get(), captions->InputPin(), nullptr), S_OK);
    }

    Ref<Line21Sink> captions;
};

TEST_F(CaptionPin, IsTheThirdPinAndOffersLine21BytePairsOnceTheInputIsConnected) {
    decoder = MakeModuleDecoder();
    ASSERT_TRUE(decoder);
    Ref<IPin> pin = CaptionPinOf(decoder.Get());
    ASSERT_TRUE(pin);
    PIN_DIRECTION direction;
    ASSERT_EQ(pin->QueryDirection(&direction), S_OK);
    EXPECT_EQ(direction, PINDIR_OUTPUT);
    LPWSTR id = nullptr;
    ASSERT_EQ(pin->QueryId(&id), S_OK);
    EXPECT_STREQ(id, L"CC");
    CoTaskMemFree(id);

    Ref<IEnumPins> pins;
    ASSERT_EQ(decoder->EnumPins(pins.Out()), S_OK);
    IPin* all[4] = {};
    ULONG fetched = 0;
    pins->Next(4, all, &fetched);
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(fetched >= 3 ? all[2] : nullptr, pin.Get());
    for (ULONG i = 0; i < fetched; ++i)
        all[i]->Release();

    auto offered = [&] {
        Ref<IEnumMediaTypes> types;
        EXPECT_EQ(pin->EnumMediaTypes(types.Out()), S_OK);
        std::vector<CMediaType> list;
        AM_MEDIA_TYPE* type = nullptr;
        while (types && types->Next(1, &type, nullptr) == S_OK) {
            list.emplace_back(*type);
            DeleteMediaType(type);
        }
        return list;
    };
    EXPECT_TRUE(offered().empty());
    Ref<Line21Sink> early(Line21Sink::Create());
    EXPECT_TRUE(FAILED(pin->Connect(early->InputPin(), nullptr)));
    early.Reset();

    pin.Reset();
    decoder.Reset();
    ASSERT_NO_FATAL_FAILURE(AddSourceAndDecoder({StreamPath("mpeg2_720x576.m2v")}));
    pin = CaptionPinOf(decoder.Get());
    ASSERT_TRUE(pin);
    const std::vector<CMediaType> types = offered();
    ASSERT_EQ(types.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(types[0].majortype, MEDIATYPE_AUXLine21Data));
    EXPECT_TRUE(IsEqualGUID(types[0].subtype, MEDIASUBTYPE_Line21_BytePair));
    EXPECT_TRUE(IsEqualGUID(types[0].formattype, FORMAT_None));
    CMediaType video;
    video.majortype = MEDIATYPE_Video;
    video.subtype = MEDIASUBTYPE_YV12;
    EXPECT_EQ(pin->QueryAccept(&video), S_FALSE);
    EXPECT_EQ(pin->QueryAccept(&types[0]), S_OK);
}

// Without caption data in the stream every picture gets the null pair; the
// pictures themselves are ffmpeg's, and both sinks see one end of stream.
TEST_F(CaptionPin, SendsOnePairPerPictureWithThePicturesTimes) {
    const Stream stream = StreamInfo("mpeg2_720x576.m2v", 720, 576);
    const PictureIndex index(LoadReference(stream, Format::Yv12));
    ASSERT_NO_FATAL_FAILURE(
        BuildWithSink({StreamPath(stream.name)}, Format::Yv12, {stream.width, stream.height, &index, false, 0}));
    ASSERT_NO_FATAL_FAILURE(ConnectCaptionSink());
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ASSERT_EQ(graph.StopAndWait(), S_OK);

    const std::vector<Picture> pictures = sink->Samples();
    ExpectSegment(pictures, 0, stream.frames - 1);
    ExpectCaptionsOfPictures(captions->Samples(), pictures);
    const std::vector<SinkEntry> entries = captions->Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().event, SinkEvent::EndOfStream);
}

// A caption consumer whose Receive never blocks is delivered to on the
// streaming thread, each picture's pair before the picture itself, and gets
// every pair of a stream longer than the pin's buffers hold.
TEST_F(CaptionPin, ANonBlockingCaptionSinkGetsEveryPairBeforeItsPicture) {
    const Stream stream = StreamInfo("mpeg2_720x576.m2v", 720, 576);
    const std::vector<std::string> paths(6, StreamPath(stream.name));
    const int pictures = 6 * stream.frames;
    ASSERT_NO_FATAL_FAILURE(BuildWithSink(paths, Format::Yv12, {stream.width, stream.height}));
    ASSERT_NO_FATAL_FAILURE(ConnectCaptionSink());
    std::vector<int> picturesBefore;  // written on the streaming thread only
    captions->NeverBlock([&] { picturesBefore.push_back(sink->SampleCount()); });
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ASSERT_EQ(graph.StopAndWait(), S_OK);

    const std::vector<Picture> shown = sink->Samples();
    ASSERT_EQ(static_cast<int>(shown.size()), pictures);
    ExpectCaptionsOfPictures(captions->Samples(), shown);
    ASSERT_EQ(static_cast<int>(picturesBefore.size()), pictures);
    for (int k = 0; k < pictures; ++k)
        ASSERT_EQ(picturesBefore[k], k) << "caption " << k;
}

// A caption consumer that refuses every sample costs the video nothing: every
// picture arrives, and the run completes.
TEST_F(CaptionPin, AFailingCaptionSinkLeavesThePicturesAlone) {
    const Stream stream = StreamInfo("mpeg2_720x576.m2v", 720, 576);
    const PictureIndex index(LoadReference(stream, Format::Yv12));
    ASSERT_NO_FATAL_FAILURE(
        BuildWithSink({StreamPath(stream.name)}, Format::Yv12, {stream.width, stream.height, &index, false, 0}));
    ASSERT_NO_FATAL_FAILURE(ConnectCaptionSink(E_FAIL));
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ASSERT_EQ(graph.StopAndWait(), S_OK);
    ExpectSegment(sink->Samples(), 0, stream.frames - 1);
    EXPECT_EQ(captions->SampleCount(), stream.frames);
}

// A second run of the same graph starts the caption stream afresh, as the
// video stream: nothing held over from the first.
TEST_F(CaptionPin, StartsAfreshOnEveryRun) {
    const Stream stream = StreamInfo("mpeg2_720x576.m2v", 720, 576);
    ASSERT_NO_FATAL_FAILURE(BuildWithSink({StreamPath(stream.name)}, Format::Yv12, {stream.width, stream.height}));
    ASSERT_NO_FATAL_FAILURE(ConnectCaptionSink());
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        sink->Clear();
        captions->Clear();
        ASSERT_NO_FATAL_FAILURE(RunToCompletion());
        ASSERT_EQ(graph.StopAndWait(), S_OK);
        ExpectCaptionsOfPictures(captions->Samples(), sink->Samples());
        EXPECT_EQ(captions->SampleCount(), stream.frames);
    }
}

// A seek while running: the flush reaches the caption sink, and what follows
// it belongs to the pictures of the new segment only.
TEST_F(CaptionPin, SeekWhileRunningFlushesTheCaptionsWithThePictures) {
    const Stream stream = StreamInfo("mpeg2_720x576.m2v", 720, 576);
    sourceOptions.picturesAsSamples = true;
    ASSERT_NO_FATAL_FAILURE(
        BuildWithSink({StreamPath(stream.name)}, Format::Yv12, {stream.width, stream.height, nullptr, false, 20}));
    ASSERT_NO_FATAL_FAILURE(ConnectCaptionSink());
    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
    ASSERT_TRUE(WaitUntil([&] { return sink->SampleCount() >= 3; }));
    ASSERT_EQ(graph.SeekTo(17 * kFrame), S_OK);
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
    ASSERT_EQ(graph.StopAndWait(), S_OK);

    const std::vector<SinkEntry> entries = captions->Entries();
    ASSERT_TRUE(
        std::any_of(entries.begin(), entries.end(), [](const SinkEntry& e) { return e.event == SinkEvent::Flush; }));
    ASSERT_TRUE(
        std::any_of(entries.begin(), entries.end(), [](const SinkEntry& e) { return e.event == SinkEvent::Segment; }));
    const std::vector<Picture> pictures = SamplesAfterLastFlush(sink->Entries());
    EXPECT_EQ(static_cast<int>(pictures.size()), stream.frames - 17);
    ExpectCaptionsOfPictures(SamplesAfterLastFlush(entries), pictures);
}

// Each caption belongs to a later picture than the one before it (captions of
// a held-up consumer are dropped, never reordered), with that picture's times,
// and says so by a discontinuity when pictures were skipped.
void ExpectCaptionsOfSomePictures(const std::vector<Sample>& captions, const std::vector<Picture>& pictures,
                                  int* gaps) {
    size_t next = 0;
    *gaps = 0;
    for (size_t i = 0; i < captions.size(); ++i) {
        SCOPED_TRACE("caption " + std::to_string(i));
        const Sample& c = captions[i];
        size_t k = next;
        while (k < pictures.size() && pictures[k].start != c.start)
            ++k;
        ASSERT_LT(k, pictures.size()) << "no picture at " << c.start;
        EXPECT_EQ(c.bytes, (std::vector<uint8_t>{kNull, kNull}));
        EXPECT_EQ(c.stop, pictures[k].stop);
        EXPECT_EQ(c.discontinuity, pictures[k].discontinuity || k > next);
        *gaps += k > next ? 1 : 0;
        next = k + 1;
    }
}

bool EndedStream(const std::vector<SinkEntry>& entries) {
    return !entries.empty() && entries.back().event == SinkEvent::EndOfStream;
}

// A caption consumer that blocks in Receive, as a renderer does while it is
// paused, holds up no picture: the stream (longer than the caption pin's
// two seconds of buffers) reaches the video sink while the caption sink is
// held. Captions made meanwhile beyond those buffers are lost; the rest come
// once it lets go, and the run completes.
TEST_F(CaptionPin, AHeldCaptionSinkHoldsUpNoPicture) {
    const Stream stream = StreamInfo("mpeg2_720x576.m2v", 720, 576);
    const std::vector<std::string> paths(6, StreamPath(stream.name));
    const int pictures = 6 * stream.frames;
    ASSERT_NO_FATAL_FAILURE(BuildWithSink(paths, Format::Yv12, {stream.width, stream.height}));
    ASSERT_NO_FATAL_FAILURE(ConnectCaptionSink());
    captions->HoldSamples();
    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
    ASSERT_TRUE(WaitUntil([&] { return captions->Holding() && sink->SampleCount() >= pictures - 20; }));
    captions->ReleaseSamples();
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
    ASSERT_EQ(graph.StopAndWait(), S_OK);

    const std::vector<Picture> shown = sink->Samples();
    EXPECT_EQ(static_cast<int>(shown.size()), pictures);
    int gaps = 0;
    ASSERT_NO_FATAL_FAILURE(ExpectCaptionsOfSomePictures(captions->Samples(), shown, &gaps));
    EXPECT_GE(gaps, 1);
    EXPECT_TRUE(EndedStream(captions->Entries()));
}

// A stop while the caption sink holds a sample does not hang (the graph
// stops the sink first, which lets go), and the next run starts afresh with
// nothing of the first left in the caption pin.
TEST_F(CaptionPin, StopsWhileTheCaptionSinkHoldsAndRunsAfreshAfter) {
    const Stream stream = StreamInfo("mpeg2_720x576.m2v", 720, 576);
    ASSERT_NO_FATAL_FAILURE(BuildWithSink({StreamPath(stream.name)}, Format::Yv12, {stream.width, stream.height}));
    ASSERT_NO_FATAL_FAILURE(ConnectCaptionSink());
    captions->HoldSamples();
    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
    ASSERT_TRUE(WaitUntil([&] { return captions->Holding() && EndedStream(sink->Entries()); }));
    WithoutStalling("stop with a held caption sink", [&] { EXPECT_EQ(graph.StopAndWait(), S_OK); });

    sink->Clear();
    captions->Clear();
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ASSERT_EQ(graph.StopAndWait(), S_OK);
    ExpectCaptionsOfPictures(captions->Samples(), sink->Samples());
    EXPECT_EQ(captions->SampleCount(), stream.frames);
}

// A seek while the caption sink holds a sample: the flush reaches it at once
// (it lets go), and after it come the captions of the new segment's pictures
// only, none queued from before.
TEST_F(CaptionPin, SeekWhileTheCaptionSinkHoldsLeavesNoStaleCaptions) {
    const Stream stream = StreamInfo("mpeg2_720x576.m2v", 720, 576);
    sourceOptions.picturesAsSamples = true;
    ASSERT_NO_FATAL_FAILURE(
        BuildWithSink({StreamPath(stream.name)}, Format::Yv12, {stream.width, stream.height, nullptr, false, 20}));
    ASSERT_NO_FATAL_FAILURE(ConnectCaptionSink());
    captions->HoldSamples();
    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
    ASSERT_TRUE(WaitUntil([&] { return captions->Holding() && sink->SampleCount() >= 3; }));
    ASSERT_EQ(graph.SeekTo(17 * kFrame), S_OK);
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
    ASSERT_EQ(graph.StopAndWait(), S_OK);

    const std::vector<Picture> pictures = SamplesAfterLastFlush(sink->Entries());
    EXPECT_EQ(static_cast<int>(pictures.size()), stream.frames - 17);
    ExpectCaptionsOfPictures(SamplesAfterLastFlush(captions->Entries()), pictures);
}

// Mid-stream size changes renegotiate the video pin only: the caption pin
// stays connected with its type and goes on with one pair a picture, timed
// as the pictures of every size.
TEST_F(CaptionPin, StaysConnectedAndInStepThroughFormatChanges) {
    SinkConfig config;
    config.subtype = MEDIASUBTYPE_YV12;
    config.block = FormatBlock::VideoInfo2;
    ASSERT_NO_FATAL_FAILURE(BuildWithSinkConfig({StreamPath("mpeg2_size_switches.m2v")}, config));
    ASSERT_NO_FATAL_FAILURE(ConnectCaptionSink());
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ASSERT_EQ(graph.StopAndWait(), S_OK);

    const std::vector<Picture> pictures = sink->Samples();
    ASSERT_GT(std::count_if(pictures.begin(), pictures.end(), [](const Picture& p) { return p.typed; }), 1);
    ExpectCaptionsOfPictures(captions->Samples(), pictures);
    Ref<IPin> pin = CaptionPinOf(decoder.Get());
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(pin->ConnectionMediaType(&type), S_OK);
    EXPECT_TRUE(IsEqualGUID(type.subtype, MEDIASUBTYPE_Line21_BytePair));
    FreeMediaType(type);
}

// The filter mapper lists the pin and its type, so a graph builder knows it
// is there; it is optional and not rendered.
TEST_F(CaptionPin, RegistrationListsThePinAndItsType) {
    ASSERT_EQ(RegisterModule(), S_OK);
    Ref<IFilterMapper2> mapper;
    ASSERT_EQ(
        CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2, mapper.OutVoid()),
        S_OK);
    Ref<IEnumMoniker> found;
    GUID wanted[2] = {MEDIATYPE_AUXLine21Data, MEDIASUBTYPE_Line21_BytePair};
    ASSERT_EQ(mapper->EnumMatchingFilters(found.Out(), 0, FALSE, MERIT_DO_NOT_USE, FALSE, 0, nullptr, nullptr, nullptr,
                                          FALSE, TRUE, 1, wanted, nullptr, nullptr),
              S_OK);
    bool listed = false;
    for (;;) {
        Ref<IMoniker> moniker;
        if (found->Next(1, moniker.Out(), nullptr) != S_OK)
            break;
        Ref<IBaseFilter> filter;
        if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.OutVoid())))
            listed = listed || IsEqualGUID(ClassOf(filter.Get()), vantor::tool::kVantorMpeg2DecoderClsid);
    }
    EXPECT_TRUE(listed);
}

// Rendering the source builds the video path as before and leaves the caption
// pin alone, also with a caption renderer at hand (the pin's name starts with
// a tilde); a caption pin handed to Render itself is rendered. Measured with
// the name "CC": the first RenderEx answered VFW_S_PARTIAL_RENDER, and the
// second connected the caption sink.
TEST_F(CaptionPin, RenderOfTheSourceLeavesItAloneAndRenderOfThePinConnectsIt) {
    ASSERT_EQ(RegisterModule(), S_OK);
    for (const bool withCaptionSink : {false, true}) {
        SCOPED_TRACE(withCaptionSink ? "with a caption sink" : "without a caption sink");
        std::string why;
        *source.Out() =
            StreamSource::Create({StreamPath("mpeg2_720x576.m2v")}, {}, &why, 0, SampleMarking::AsSplitter, {});
        ASSERT_TRUE(source) << why;
        ASSERT_EQ(graph.builder->AddFilter(source->Filter(), L"source"), S_OK);
        *sink.Out() = RecordingSink::Create(PictureSink(Format::Yv12, {720, 576}));
        ASSERT_EQ(graph.builder->AddFilter(sink->Filter(), L"sink"), S_OK);
        if (withCaptionSink) {
            *captions.Out() = Line21Sink::Create();
            ASSERT_EQ(graph.builder->AddFilter(captions->Filter(), L"captions"), S_OK);
        }
        Ref<IFilterGraph2> builder;
        ASSERT_EQ(graph.builder->QueryInterface(IID_IFilterGraph2, builder.OutVoid()), S_OK);
        EXPECT_EQ(builder->RenderEx(source->Pin(), AM_RENDEREX_RENDERTOEXISTINGRENDERERS, nullptr), S_OK);
        decoder = PeerFilter(source->Pin());
        ASSERT_TRUE(decoder);
        EXPECT_EQ(PeerFilter(PinOf(decoder.Get(), PINDIR_OUTPUT).Get()).Get(), sink->Filter());
        Ref<IPin> pin = CaptionPinOf(decoder.Get());
        Ref<IPin> peer;
        EXPECT_EQ(pin->ConnectedTo(peer.Out()), VFW_E_NOT_CONNECTED);
        if (withCaptionSink) {
            EXPECT_EQ(builder->RenderEx(pin.Get(), AM_RENDEREX_RENDERTOEXISTINGRENDERERS, nullptr), S_OK);
            EXPECT_EQ(PeerFilter(pin.Get()).Get(), captions->Filter());
        }
        builder.Reset();
        pin.Reset();
        ReleaseAll();
        graph = Graph::Make();
    }
}

}  // namespace
}  // namespace decodertest
