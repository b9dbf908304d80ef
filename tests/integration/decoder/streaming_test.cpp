// The decoder in the runtime's graph across state changes, seeks, format
// changes carried by samples in both directions, and disconnection.
#include <evcode.h>

#include <algorithm>

#include "decoder_fixture.h"

namespace decodertest {
namespace {

using Streaming = DecoderGraphTest;

// One graph and one sink record serve both passes. The first run is paused in mid-stream and
// resumed, the second starts from a stopped graph. Both have to deliver pictures 0 to frames - 1,
// so a picture lost or repeated around the pause or the stop shows up.
TEST_F(Streaming, RunPauseRunStopAndRunAgainEachComplete) {
    const Stream stream = StreamInfo("mpeg2_720x576.m2v", 720, 576);
    const PictureIndex index(LoadReference(stream, Format::Yv12));
    ASSERT_NO_FATAL_FAILURE(
        BuildWithSink({StreamPath(stream.name)}, Format::Yv12, {stream.width, stream.height, &index, false, 10}));

    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
    // Waits for five samples so that the pause meets a graph that is streaming, not one still
    // starting up. If nothing is delivered, WaitUntil gives up after kTimeout and the test fails
    // here.
    ASSERT_TRUE(WaitUntil([&] { return sink->SampleCount() >= 5; }));
    ASSERT_TRUE(SUCCEEDED(graph.control->Pause()));
    // Starts as State_Running, so a call that left it untouched could not pass for a paused graph.
    OAFilterState state = State_Running;
    ASSERT_EQ(graph.SettledState(&state), S_OK);
    EXPECT_EQ(state, State_Paused);
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    // Nothing here clears the sink between the pause and the resumed run, so the record holds both
    // halves and must read as one unbroken segment.
    ExpectSegment(sink->Samples(), 0, stream.frames - 1);

    ASSERT_TRUE(SUCCEEDED(graph.control->Pause()));
    ASSERT_EQ(graph.StopAndWait(), S_OK);
    // A stop leaves the position where the stream ended: start it over.
    ASSERT_EQ(graph.SeekTo(0), S_OK);
    // Samples of the first pass would be counted with those of the second, and a leftover event
    // could be taken for one of the new run.
    sink->Clear();
    graph.DrainEvents();
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ExpectSegment(sink->Samples(), 0, stream.frames - 1);
}

// Closed groups (of 10 pictures): a seek lands on the group at or before its time.
TEST_F(Streaming, SeekFlushesAndRestartsTheOutputClockAtTheNewSegment) {
    const Stream stream = StreamInfo("mpeg2_720x576_closed.m2v", 720, 576);
    const PictureIndex index(LoadReference(stream, Format::Yv12));
    ASSERT_NO_FATAL_FAILURE(
        BuildWithSink({StreamPath(stream.name)}, Format::Yv12, {stream.width, stream.height, &index, false, 20}));
    // The source's length has to come out as the picture count times the frame time. The seek
    // below is expressed on the same scale.
    LONGLONG duration = 0;
    ASSERT_EQ(graph.seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, stream.frames * kFrame);

    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
    // Three pictures must be out before the seek, so that there is an old segment for the flush to
    // cut off.
    ASSERT_TRUE(WaitUntil([&] { return sink->SampleCount() >= 3; }));
    ASSERT_EQ(graph.SeekTo(15 * kFrame), S_OK);
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
    // Picture 15 lies in the group of pictures 10 to 19, so the source restarts at 10.
    EXPECT_EQ(source->Pin()->SegmentStart().picture, 10u);

    // segment, pictures 0..k, one flush, segment at the seek, pictures 10.., end.
    const std::vector<SinkEntry> entries = sink->Entries();
    const auto flush =
        std::find_if(entries.begin(), entries.end(), [](const SinkEntry& e) { return e.event == SinkEvent::Flush; });
    ASSERT_NE(flush, entries.end());
    // Exactly one flush: a filter that passed the flush on and also sent one of its own would be
    // caught here.
    EXPECT_EQ(
        std::count_if(entries.begin(), entries.end(), [](const SinkEntry& e) { return e.event == SinkEvent::Flush; }),
        1);
    std::vector<Picture> before, after;
    // Entries stand in order of arrival, so a sample's place relative to the flush decides its
    // list. A late picture of the old segment would land in `after` and break its expected start
    // at 10.
    for (auto e = entries.begin(); e != entries.end(); ++e) {
        if (e->event == SinkEvent::Sample)
            (e < flush ? before : after).push_back(e->sample);
    }
    ASSERT_GE(before.size(), 3u);
    // A first segment holding the whole stream would mean that the seek interrupted nothing, and
    // the checks on the flush would prove little.
    ASSERT_LT(before.size(), static_cast<size_t>(stream.frames));
    ExpectSegment(before, 0, static_cast<int>(before.size()) - 1);
    ASSERT_EQ((flush + 1)->event, SinkEvent::Segment);
    // The segment carries the time that was asked for, 15 frames, although decoding restarts five
    // pictures earlier at the group's start.
    EXPECT_EQ((flush + 1)->segmentStart, 15 * kFrame);
    // Nothing of the old segment comes after the flush.
    ExpectSegment(after, 10, stream.frames - 1);
    EXPECT_EQ(entries.back().event, SinkEvent::EndOfStream);
}

// Two streams one after the other; the second's first sample carries its type.
TEST_F(Streaming, SampleBorneInputTypeChangeKeepsOrderAndTimeLine) {
    const Stream first = StreamInfo("mpeg2_720x576.m2v", 720, 576);
    const Stream second = StreamInfo("mpeg2_720x576_interlaced.m2v", 720, 576);
    // Both streams' reference pictures are joined in playing order, so picture n of the second
    // stream has index first.frames + n. This lets one index check the order across the change.
    std::vector<std::vector<uint8_t>> reference = LoadReference(first, Format::Yv12);
    for (auto& picture : LoadReference(second, Format::Yv12))
        reference.push_back(std::move(picture));
    const PictureIndex index(reference);
    ASSERT_NO_FATAL_FAILURE(BuildWithSink({StreamPath(first.name), StreamPath(second.name)}, Format::Yv12,
                                          {first.width, first.height, &index, false, 0}));
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());

    const std::vector<Picture> pictures = sink->Samples();
    const int total = first.frames + second.frames;
    // Ends the test on a wrong count, because the loop below reads `pictures` up to `total`.
    ASSERT_EQ(static_cast<int>(pictures.size()), total);
    for (int k = 0; k < total; ++k) {
        SCOPED_TRACE("picture " + std::to_string(k));
        // The pictures held at the change come first; the clock goes on.
        EXPECT_EQ(pictures[k].index, k);
        EXPECT_EQ(pictures[k].start, k * kFrame);
        EXPECT_EQ(pictures[k].stop, (k + 1) * kFrame);
        // The flag is expected at the first picture of each stream and nowhere else. With 30
        // pictures in the first stream that would be k = 0 and k = 30, although the times run on
        // without a gap.
        EXPECT_EQ(pictures[k].discontinuity, k == 0 || k == first.frames);
        EXPECT_TRUE(pictures[k].sync);
    }
}

// A sink of its own allocator asks for a wider stride through the sample it
// hands out, at one of the first buffers (so both the buffer the filter takes
// for an input sample and the buffers of further pictures are tried).
TEST_F(Streaming, DownstreamTypeOnAnOutputSampleChangesTheLayout) {
    const Stream stream = StreamInfo("mpeg2_720x576.m2v", 720, 576);
    const PictureIndex index(LoadReference(stream, Format::Yv12));
    // The picture is 720 wide, so each luma row gains 48 bytes of padding and each row of the two
    // half-width chroma planes gains 24.
    constexpr LONG kStride = 768;
    VIDEOINFOHEADER wide{};
    // The rectangles keep the picture's 720x576 while biWidth names the stride. That difference is
    // what marks the extra columns as padding and not as picture.
    wide.rcSource = wide.rcTarget = RECT{0, 0, stream.width, stream.height};
    wide.AvgTimePerFrame = kFrame;
    wide.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    wide.bmiHeader.biWidth = kStride;
    wide.bmiHeader.biHeight = stream.height;
    wide.bmiHeader.biPlanes = 1;
    wide.bmiHeader.biBitCount = 12;
    wide.bmiHeader.biCompression = MAKEFOURCC('Y', 'V', '1', '2');
    // YV12 takes 12 bits a pixel: 768 * 576 * 3 / 2 = 663552 bytes, against 622080 for the layout
    // without padding.
    wide.bmiHeader.biSizeImage = kStride * stream.height * 3 / 2;
    CMediaType type(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_YV12);
    type.SetFormatType(&FORMAT_VideoInfo);
    type.SetSampleSize(wide.bmiHeader.biSizeImage);
    type.SetFormat(reinterpret_cast<const BYTE*>(&wide), sizeof wide);

    for (int changeAt = 1; changeAt <= 6; ++changeAt) {
        SCOPED_TRACE("type on buffer " + std::to_string(changeAt));
        Ref<TypeChangingAllocator> allocator(
            TypeChangingAllocator::Create(type, changeAt, static_cast<LONG>(wide.bmiHeader.biSizeImage)));
        ASSERT_TRUE(allocator);
        ASSERT_NO_FATAL_FAILURE(BuildWithSink({StreamPath(stream.name)}, Format::Yv12,
                                              {stream.width, stream.height, &index, false, 0}, {}, allocator.Get()));
        ASSERT_NO_FATAL_FAILURE(RunToCompletion());
        ASSERT_EQ(graph.StopAndWait(), S_OK);

        const std::vector<Picture> pictures = sink->Samples();
        ASSERT_EQ(static_cast<int>(pictures.size()), stream.frames);
        bool widened = false;
        for (int k = 0; k < stream.frames; ++k) {
            SCOPED_TRACE("picture " + std::to_string(k));
            // Latches at the first picture that carries a type. A sample carries one when the
            // format changes, not on the pictures that follow, so those must keep the new layout
            // with `typed` false. If picture 3 is the first one typed, pictures 0 to 2 are 720
            // wide and those from 3 on are 768.
            widened = widened || pictures[k].typed;
            EXPECT_EQ(pictures[k].index, k)
                << "laid out at biWidth " << pictures[k].layout.biWidth << " typed " << pictures[k].typed << " len "
                << pictures[k].length << " conv " << pictures[k].intact;
            EXPECT_EQ(pictures[k].layout.biWidth, widened ? kStride : stream.width);
            if (widened) {
                EXPECT_EQ(pictures[k].length, static_cast<LONG>(wide.bmiHeader.biSizeImage));
            }
        }
        // Without this check a decoder that ignored the request would pass, since its pictures
        // would all be correct at the old width.
        EXPECT_TRUE(widened) << "no delivered picture announced the new layout";
        // The next position needs filters that have not yet seen the wide layout, so what this
        // pass built is released and a new graph made.
        ReleaseAll();
        graph = Graph::Make();
    }
}

TEST_F(Streaming, DisconnectingTheInputTearsDownTheOutputConnection) {
    const Stream stream = StreamInfo("mpeg2_720x576.m2v", 720, 576);
    ASSERT_NO_FATAL_FAILURE(BuildWithSink({StreamPath(stream.name)}, Format::Yv12, {stream.width, stream.height}));
    Ref<IPin> decoderIn = PinOf(decoder.Get(), PINDIR_INPUT);
    Ref<IPin> decoderOut = PinOf(decoder.Get(), PINDIR_OUTPUT);
    // Disconnect on the graph acts on one pin at a time, so both ends of the input connection are
    // named. The test does not touch the output connection: breaking it is left to the decoder.
    ASSERT_EQ(graph.builder->Disconnect(source->Pin()), S_OK);
    ASSERT_EQ(graph.builder->Disconnect(decoderIn.Get()), S_OK);

    Ref<IPin> peer;
    // Both ends are asked, because a pin that forgot its peer without telling it would leave the
    // sink believing that it is still connected.
    EXPECT_EQ(decoderOut->ConnectedTo(peer.Out()), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(sink->InputPin()->ConnectedTo(peer.Out()), VFW_E_NOT_CONNECTED);
    // And it connects and runs again.
    ASSERT_EQ(graph.builder->ConnectDirect(source->Pin(), decoderIn.Get(), nullptr), S_OK);
    // The input goes first, so the decoder knows what it will decode before it has to agree on an
    // output type.
    ASSERT_EQ(graph.builder->ConnectDirect(decoderOut.Get(), sink->InputPin(), nullptr), S_OK);
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    EXPECT_EQ(sink->SampleCount(), stream.frames);
}

// The last picture leaves in the drain at end of stream (the engine holds the
// last anchor until then); downstream refuses it.
TEST_F(Streaming, ADeliveryThatFailsInTheDrainIsReportedOnceAndEndsTheStream) {
    const Stream stream = StreamInfo("mpeg2_720x576.m2v", 720, 576);
    SinkConfig refusing;
    refusing.subtype = MEDIASUBTYPE_YV12;
    // Pictures count from 0, so with N of them the refusals begin at N - 1, the last one, and the
    // samples before it are accepted.
    refusing.failSamplesFrom = stream.frames - 1;
    refusing.sampleFailure = E_UNEXPECTED;
    ASSERT_NO_FATAL_FAILURE(BuildWithSinkConfig({StreamPath(stream.name)}, refusing));
    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
    std::vector<GraphEvent> seen;
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE, nullptr, &seen, OnAbort::Continue))
        << "end of stream must still reach the renderer";

    const std::vector<GraphEvent> aborts = EventsWithCode(seen, EC_ERRORABORT);
    ASSERT_EQ(aborts.size(), 1u) << "one failure, one report";
    EXPECT_EQ(static_cast<HRESULT>(aborts[0].param1), E_UNEXPECTED) << "the report names downstream's answer";
    // The count includes the refused sample: all pictures were offered downstream, and the failure
    // did not cost an earlier one.
    EXPECT_EQ(sink->SampleCount(), stream.frames);
    const std::vector<SinkEntry> entries = sink->Entries();
    ASSERT_FALSE(entries.empty());
    // The end of stream has to follow the refused sample, otherwise a renderer would wait for
    // more.
    EXPECT_EQ(entries.back().event, SinkEvent::EndOfStream);
}

}  // namespace
}  // namespace decodertest
