// Downstream's allocator is asked for a buffer only for a picture the decoder
// delivers: under a splitter's small pieces of a stream most samples complete
// no picture, and under Wine every allocator call is a round trip to the
// wine server.
#include <evcode.h>

#include <algorithm>
#include <mutex>

#include "decoder_fixture.h"
#include "recording_allocator.h"

namespace decodertest {
namespace {

using BufferCount = DecoderGraphTest;

// Where the input stood when each picture reached the sink.
class DeliveryPositions {
public:
    void Add(uint64_t position) {
        std::lock_guard<std::mutex> hold(lock_);
        positions_.push_back(position);
    }
    std::vector<uint64_t> Get() {
        std::lock_guard<std::mutex> hold(lock_);
        return positions_;
    }

private:
    std::mutex lock_;
    std::vector<uint64_t> positions_;
};

TEST_F(BufferCount, OneBufferPerDeliveredPictureAndNoneForSamplesThatCompleteNone) {
    const Stream stream = StreamInfo("mpeg2_720x576.m2v", 720, 576);
    const PictureIndex index(LoadReference(stream, Format::Yv12));
    constexpr size_t kPiece = 2048;
    // The input's position is the bytes the source has handed over: within a
    // Receive, the end of the sample being received.
    auto position = [this] { return source ? source->Pin()->BytesDelivered() : 0; };
    Ref<RecordingAllocator> allocator(RecordingAllocator::Create(position));
    ASSERT_TRUE(allocator);
    DeliveryPositions deliveries;
    SinkConfig config = PictureSink(Format::Yv12, {stream.width, stream.height, &index, false, 0}, allocator.Get());
    const Namer name = config.record.name;
    config.record.name = [&deliveries, name, position](const BYTE* data, const Layout& layout, Sample* sample) {
        name(data, layout, sample);
        deliveries.Add(position());
    };
    vantor::tool::CutOption cut;
    cut.bytes = kPiece;
    ASSERT_NO_FATAL_FAILURE(AddSourceAndDecoder({StreamPath(stream.name)}, cut));
    ASSERT_NO_FATAL_FAILURE(AddAndConnectSink(config));
    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
    std::vector<GraphEvent> events;
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE, nullptr, &events));
    ASSERT_EQ(graph.StopAndWait(), S_OK);
    // Samples that deliver nothing are skipped ones: the graph hears of it once.
    EXPECT_EQ(
        std::count_if(events.begin(), events.end(), [](const GraphEvent& e) { return e.code == EC_QUALITY_CHANGE; }),
        1);

    // Every picture equals the reference decode, and its buffer's leftovers
    // (times, marks, media time, video flags) were all replaced.
    const std::vector<Picture> pictures = sink->Samples();
    ExpectSegment(pictures, 0, stream.frames - 1);
    for (const Picture& p : pictures) {
        SCOPED_TRACE("picture " + std::to_string(p.index));
        EXPECT_EQ(p.mediaTimeResult, VFW_E_MEDIA_TIME_NOT_SET);
        EXPECT_EQ(p.typeSpecificFlags & RecordingAllocator::kStaleTypeFlags, 0u);
    }

    // Each buffer was taken while the sample whose picture it carries was
    // received (or at end of stream), so samples that delivered nothing took none.
    const std::vector<uint64_t> calls = allocator->Calls();
    EXPECT_EQ(static_cast<int>(calls.size()), stream.frames);
    EXPECT_EQ(calls, deliveries.Get());
    // The fixture is what a splitter makes: most samples complete no picture.
    const uint64_t bytes = source->Pin()->BytesDelivered();
    const uint64_t samples = (bytes + kPiece - 1) / kPiece;
    EXPECT_GT(samples, 4 * static_cast<uint64_t>(stream.frames));
}

}  // namespace
}  // namespace decodertest
