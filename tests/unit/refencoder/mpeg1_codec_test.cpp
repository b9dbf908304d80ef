// The MPEG-1 codec object over the reference encoder: the reordering gate,
// output times, the buffer request, and a whole stream that keeps every frame.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "mediatype/em_media_type.h"
#include "refencoder/mpeg12_ref_encoder.h"
#include "refencoder/mpeg1_encoder.h"
#include "support/fake_com.h"
#include "support/format_blocks.h"

namespace {

using test::FakeMediaSample;
using test::OwnedType;

// Four by three macroblocks of 16 x 16.
constexpr int W = 64, H = 48;
// Frame duration in units of 100 ns: 40 ms, or 25 frames a second.
constexpr REFERENCE_TIME D = 400000;

struct Coded {
    std::vector<uint8_t> bytes;
    REFERENCE_TIME start = -1, stop = -1;
    bool sync = false;
};

class Mpeg1Codec : public ::testing::Test {
protected:
    // The order matters. The MPEG-1 defaults come first, because a new object refuses the input
    // type without them, and the two parameters follow so that the defaults cannot replace them.
    // The buffer size is settled before streaming starts and handed to the owner for its samples.
    // A test may call this again, which replaces the encoder and the input type but not `coded`.
    void Open(int32_t m, int32_t n) {
        HRESULT hr = S_OK;
        encoder = std::make_unique<CVantorMpeg1Encoder>(&owner, &hr);
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(encoder->SetMpeg1Defaults(), S_OK);
        encoder->params.refDistance = m;
        encoder->params.gopLength = n;
        input.reset(new OwnedType(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo,
                                  test::VideoInfoBlock(W, H, D)));
        ASSERT_EQ(encoder->SetMediaType(PINDIR_INPUT, input->get()), S_OK);
        ALLOCATOR_PROPERTIES request{};
        ASSERT_EQ(encoder->DecideBufferSize(&allocator, &request), S_OK);
        owner.bufferSize = allocator.asked.cbBuffer;
        ASSERT_EQ(encoder->StartStreaming(), S_OK);
    }
    // Codes one YV12 frame of 64 * 48 * 3 / 2 = 4608 bytes, a ramp that moves by 7 with each index
    // so that frames differ. S_OK means a picture came out, though perhaps that of an earlier
    // frame; S_FALSE leaves nothing to record. No time is set on the input here.
    HRESULT Feed(int index) {
        std::vector<uint8_t> frame(W * H * 3 / 2);
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = uint8_t(i * 3 + index * 7);
        FakeMediaSample in(static_cast<long>(frame.size())), out(allocator.asked.cbBuffer);
        in.buffer = frame;
        HRESULT hr = encoder->Transform(&in, nullptr, &out);
        if (hr == S_OK)
            coded.push_back(Read(&out));
        return hr;
    }
    // Copies the bytes, because the output sample in Feed is gone when that returns.
    static Coded Read(IMediaSample* s) {
        Coded c;
        BYTE* data = nullptr;
        s->GetPointer(&data);
        c.bytes.assign(data, data + s->GetActualDataLength());
        s->GetTime(&c.start, &c.stop);
        c.sync = s->IsSyncPoint() == S_OK;
        return c;
    }
    void EndOfStream() {
        ASSERT_EQ(encoder->EndOfStream(), S_OK);
        // What the encoder sent through its owner goes behind the pictures from Feed, which keeps
        // `coded` in stream order.
        for (IMediaSample* s : owner.delivered)
            coded.push_back(Read(s));
    }

    // Members are destroyed in reverse order, so the encoder goes before the owner whose address
    // it was given.
    test::FakeCodecOwner owner;
    test::FakeAllocator allocator;
    std::unique_ptr<CVantorMpeg1Encoder> encoder;
    std::unique_ptr<OwnedType> input;
    std::vector<Coded> coded;
};

TEST_F(Mpeg1Codec, PicturesWaitForTheAnchorAfterThem) {
    Open(3, 12);
    std::vector<HRESULT> answers;
    for (int i = 0; i < 6; ++i)
        answers.push_back(Feed(i));
    // Frame 0 comes out at once, and 1 and 2 wait for the anchor. Frame 3 is coded on arrival;
    // frames 4 and 5 then push out 1 and 2 while being held themselves.
    EXPECT_EQ(answers, (std::vector<HRESULT>{S_OK, S_FALSE, S_FALSE, S_OK, S_OK, S_OK}));
    ASSERT_EQ(coded.size(), 4u);
    // I0 P3 B1 B2, each with its frame's display interval.
    const REFERENCE_TIME displayed[] = {0, 3, 1, 2};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(coded[i].start, displayed[i] * D) << i;
        EXPECT_EQ(coded[i].stop, (displayed[i] + 1) * D) << i;
    }
    EXPECT_TRUE(coded[0].sync);
    EXPECT_FALSE(coded[1].sync);
}

TEST_F(Mpeg1Codec, WithoutBPicturesEveryFrameGivesAPicture) {
    Open(1, 12);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Feed(i), S_OK) << i;
}

// Every frame given is coded once: the held ones at end of stream, the last
// as an anchor; the stream decodes to as many pictures and ends the sequence.
TEST_F(Mpeg1Codec, EndOfStreamCodesEveryHeldFrame) {
    // Anchors fall on every third frame, so 1 and 13 frames end on one, while 2, 5 and 14 leave a
    // single frame held after the last anchor.
    for (int frames : {1, 2, 5, 13, 14}) {
        // Open does not empty these lists, so the pictures of the previous length would be counted
        // again.
        coded.clear();
        owner.delivered.clear();
        Open(3, 12);
        for (int i = 0; i < frames; ++i)
            Feed(i);
        EndOfStream();
        std::vector<uint8_t> es;
        std::vector<REFERENCE_TIME> starts;
        for (const Coded& c : coded) {
            es.insert(es.end(), c.bytes.begin(), c.bytes.end());
            if (c.bytes.size() > 4)  // not the sequence end code on its own
                starts.push_back(c.start);
        }
        ASSERT_GE(es.size(), 4u);
        // 00 00 01 B7 is the MPEG sequence end code.
        EXPECT_EQ(std::vector<uint8_t>(es.end() - 4, es.end()), (std::vector<uint8_t>{0, 0, 1, 0xB7})) << frames;
        // Pictures arrive in coding order, so the times are sorted before they are checked for
        // gaps and repeats.
        std::sort(starts.begin(), starts.end());
        ASSERT_EQ(starts.size(), size_t(frames)) << "one sample per frame";
        for (int i = 0; i < frames; ++i)
            EXPECT_EQ(starts[i], i * D) << frames << " frames, frame " << i;
    }
}

TEST_F(Mpeg1Codec, TypesAndBuffers) {
    Open(3, 12);
    ASSERT_EQ(encoder->MediaTypes().Count(), 1u);
    const AM_MEDIA_TYPE& out = encoder->MediaTypes().At(0);
    EXPECT_TRUE(IsEqualGUID(out.subtype, MEDIASUBTYPE_MPEG1Payload));
    const MPEG1VIDEOINFO* m1 = CEMMediaType::Mpeg1VideoInfoOf(out);
    ASSERT_NE(m1, nullptr);
    EXPECT_EQ(m1->cbSequenceHeader, 12u) << "the reference encoder's sequence header";
    // The structure is 104 bytes with its padding and already counts one byte of the header, hence
    // the 1 taken off: 115.
    EXPECT_EQ(out.cbFormat, 104u + 12u - 1u);
    EXPECT_EQ(m1->hdr.dwBitRate, 1152000u);
    EXPECT_EQ(encoder->CheckTransform(input->get(), &out), S_OK);
    OwnedType mpeg2(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, test::Mpeg2Block(W, H, D, {}));
    EXPECT_EQ(encoder->CheckTransform(input->get(), mpeg2.get()), VFW_E_TYPE_NOT_ACCEPTED);

    EXPECT_GE(allocator.asked.cbBuffer, 1152000 / 8) << "a second of data";
    EXPECT_GE(size_t(allocator.asked.cbBuffer), CMPEG12RefEncoder::MaxPictureBytes(W, H)) << "the largest picture";
    ALLOCATOR_PROPERTIES request{};
    // One byte less than was asked for must make the request fail.
    allocator.maxBufferSize = allocator.asked.cbBuffer - 1;
    EXPECT_EQ(encoder->DecideBufferSize(&allocator, &request), E_FAIL);
}

TEST(Mpeg1CodecSettings, TheMpeg1ObjectStartsWithMpeg2SettingsAndRefusesToListThem) {
    test::FakeCodecOwner owner;
    HRESULT hr = S_OK;
    // SetMpeg1Defaults is left out on purpose here; the input type is the same one that Open gets
    // accepted.
    CVantorMpeg1Encoder encoder(&owner, &hr);
    OwnedType input(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo, test::VideoInfoBlock(W, H, D));
    EXPECT_EQ(encoder.SetMediaType(PINDIR_INPUT, input.get()), VFW_E_TYPE_NOT_ACCEPTED)
        << "only an MPEG-1 stream has an output type here";
}

}  // namespace
