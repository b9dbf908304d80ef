// The MPEG-1/2 encoder codec object with its real engine: the output type it
// lists, its buffer request, and whole streams that decode to every frame given.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "encoder/mpeg12_encoder.h"
#include "mediatype/em_media_type.h"
#include "mpeg/sequence_header.h"
#include "platform/umc/processor_count.h"
#include "support/fake_com.h"
#include "support/format_blocks.h"

namespace {

using test::FakeMediaSample;
using test::OwnedType;

// The caller owns the returned object; the tests hold it in a unique_ptr.
OwnedType* Yv12Type(LONG width, LONG height, REFERENCE_TIME frame) {
    return new OwnedType(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo,
                         test::VideoInfoBlock(width, height, frame));
}

// Frames of a moving pattern in the YV12 layout (Y, V, U).
std::vector<uint8_t> Frame(int w, int h, int index) {
    // A full luma plane and two quarter-size chroma planes make 3/2 bytes a pixel; 176 x 144 gives
    // 38016.
    std::vector<uint8_t> f(size_t(w) * h * 3 / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f[size_t(y) * w + x] = uint8_t((x + 3 * index) ^ (y - index));
    // V and U are filled as one run. The mask keeps the values between 128 and 143, so the chroma
    // moves from frame to frame but stays close to neutral.
    for (size_t i = size_t(w) * h; i < f.size(); ++i)
        f[i] = uint8_t(128 + ((i / 7 + index) & 15));
    return f;
}

// Decodes an elementary stream with libavcodec: the number of pictures, and
// whether any error came up.
struct DecodeResult {
    int pictures = 0;
    int errors = 0;
};

// Access units: a picture with the sequence and group headers before it (the
// Windows builds carry no parsers of libavcodec's).
std::vector<std::vector<uint8_t>> Units(const std::vector<uint8_t>& es) {
    std::vector<size_t> starts;
    // A new unit opens at the first of these headers after a picture. For the codes B3, B8, 00,
    // 00, B8, 00 the units start at B3, at the second 00 and at the second B8, which makes three.
    bool pictureSeen = false;
    for (size_t i = 0; i + 4 <= es.size(); ++i) {
        if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1)
            continue;
        const uint8_t code = es[i + 3];
        // B3 is a sequence header, B8 a group header and 00 a picture header. Other start codes,
        // such as those of slices and extensions, stay inside the unit that is open.
        if (code != 0xB3 && code != 0xB8 && code != 0x00)
            continue;
        if (pictureSeen || starts.empty())
            starts.push_back(i);
        pictureSeen = code == 0x00;
    }
    std::vector<std::vector<uint8_t>> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        // The last unit runs to the end of the stream and so takes a closing sequence end code
        // with it.
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : es.size();
        units.emplace_back(es.begin() + static_cast<ptrdiff_t>(starts[k]), es.begin() + static_cast<ptrdiff_t>(end));
    }
    return units;
}

DecodeResult Decode(const std::vector<uint8_t>& es) {
    DecodeResult r;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    // As `ffmpeg -err_detect explode`: any decoding error fails the packet.
    ctx->err_recognition = AV_EF_EXPLODE;
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes out each picture that is ready. The loop ends when the decoder wants more input or has
    // been drained, as both give a nonzero result.
    auto receive = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            ++r.pictures;
            av_frame_unref(frame);
        }
    };
    for (const auto& unit : Units(es)) {
        // av_new_packet also allocates the padding that libavcodec may read beyond the data, which
        // a pointer into the vector would lack.
        av_new_packet(pkt, static_cast<int>(unit.size()));
        std::copy(unit.begin(), unit.end(), pkt->data);
        if (avcodec_send_packet(ctx, pkt) < 0)
            ++r.errors;
        av_packet_unref(pkt);
        receive();
    }
    // A null packet marks the end of input. Without it the pictures the decoder still holds for
    // reordering would be missing from the count.
    avcodec_send_packet(ctx, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return r;
}

TEST(Mpeg12Encoder, OutputTypeOf720x576At25) {
    test::FakeCodecOwner owner;
    HRESULT hr = S_OK;
    CVantorIUMCMpeg12Encoder encoder(&owner, &hr);
    ASSERT_EQ(hr, S_OK);
    std::unique_ptr<OwnedType> input(Yv12Type(720, 576, 400000));
    // The list of output types is read only after the input type is set, because its entry depends
    // on the picture size and frame rate.
    ASSERT_EQ(encoder.SetMediaType(PINDIR_INPUT, input->get()), S_OK);
    ASSERT_EQ(encoder.MediaTypes().Count(), 1u);
    const AM_MEDIA_TYPE& out = encoder.MediaTypes().At(0);
    EXPECT_TRUE(IsEqualGUID(out.subtype, MEDIASUBTYPE_MPEG2_VIDEO));
    const MPEG2VIDEOINFO* m2 = CEMMediaType::Mpeg2VideoInfoOf(out);
    ASSERT_NE(m2, nullptr);
    // In DirectShow's numbering these are Main profile and Main level, which 720x576 at 25 frames
    // a second fits.
    EXPECT_EQ(m2->dwProfile, 2u);
    EXPECT_EQ(m2->dwLevel, 2u);
    EXPECT_EQ(m2->hdr.dwBitRate, 5000000u);
    EXPECT_EQ(m2->hdr.bmiHeader.biBitCount, 24);
    EXPECT_EQ(m2->hdr.bmiHeader.biCompression, 0u);
    EXPECT_EQ(m2->hdr.AvgTimePerFrame, 400000);
    ASSERT_GT(m2->cbSequenceHeader, 8u);
    // 132 bytes come before dwSequenceHeader in MPEG2VIDEOINFO, so the block must end exactly
    // where the sequence header does.
    EXPECT_EQ(out.cbFormat, 132u + m2->cbSequenceHeader);
    const BYTE* header = reinterpret_cast<const BYTE*>(m2->dwSequenceHeader);
    EXPECT_EQ(header[3], 0xB3);
    // The width is the 12 bits after the start code: 720 is 0x2D0, stored as 0x2D in byte 4 and 0
    // in the upper half of byte 5.
    EXPECT_EQ((header[4] << 4) | (header[5] >> 4), 720);

    EXPECT_EQ(encoder.CheckTransform(input->get(), &out), S_OK);
    OwnedType mpeg1(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, FORMAT_MPEGVideo, test::Mpeg1Block(720, 576, 1, {}));
    EXPECT_EQ(encoder.CheckTransform(input->get(), mpeg1.get()), VFW_E_TYPE_NOT_ACCEPTED);

    test::FakeAllocator allocator;
    ALLOCATOR_PROPERTIES request{};
    ASSERT_EQ(encoder.DecideBufferSize(&allocator, &request), S_OK);
    EXPECT_GE(allocator.asked.cbBuffer, 224000) << "never below the VBV buffer";
    EXPECT_GE(allocator.asked.cBuffers, 2);
    // An allocator that grants even one byte less than was asked for must make the call fail.
    allocator.maxBufferSize = allocator.asked.cbBuffer - 1;
    EXPECT_EQ(encoder.DecideBufferSize(&allocator, &request), E_FAIL);
}

// The filter leaves the count to the engine (one thread per processor); a
// program that drives the codec object can ask for its own, and both survive
// the input type and a restart of the engine at streaming start.
// The engine, which only the codec object itself reaches.
class EngineProbe : public CVantorIUMCMpeg12Encoder {
public:
    using CVantorIUMCMpeg12Encoder::CVantorIUMCMpeg12Encoder;
    UMC::Status EngineInfo(UMC::MPEG2EncoderParams* info) { return engine->GetInfo(info); }
};

TEST(Mpeg12Encoder, EngineThreadsAreAutomaticUnlessAskedFor) {
    // The count expected without a request is the number of usable processors, at most 16.
    const int32_t automatic = static_cast<int32_t>(std::min(UMC::UsableProcessorCount(), 16u));
    // Here -1 means that SetThreadCount is not called at all. An explicit 0 must give the same
    // automatic count, while 1 and 5 must be kept as asked.
    for (int32_t asked : {-1, 0, 1, 5}) {
        SCOPED_TRACE(asked);
        test::FakeCodecOwner owner;
        HRESULT hr = S_OK;
        EngineProbe encoder(&owner, &hr);
        ASSERT_EQ(hr, S_OK);
        if (asked >= 0)
            encoder.SetThreadCount(asked);
        std::unique_ptr<OwnedType> input(Yv12Type(720, 576, 400000));
        ASSERT_EQ(encoder.SetMediaType(PINDIR_INPUT, input->get()), S_OK);
        // The count is read after StartStreaming, so a value lost when the engine restarts would
        // be seen.
        ASSERT_EQ(encoder.StartStreaming(), S_OK);
        UMC::MPEG2EncoderParams info;
        ASSERT_EQ(encoder.EngineInfo(&info), UMC::UMC_OK);
        EXPECT_EQ(info.threadCount, asked > 0 ? asked : automatic);
    }
}

// bit_rate in bit/s and vbv_buffer_size in 16 384 bits of the sequence header
// that `bytes` begin with; zeros when they do not parse.
struct StatedRate {
    uint32_t bitRate = 0;
    uint32_t vbvUnits = 0;
};

StatedRate StatedBy(const BYTE* bytes, size_t length) {
    vantor::mpeg::SequenceHeader h;
    if (vantor::mpeg::ParseSequenceHeader(bytes, length, &h).status != vantor::mpeg::SequenceHeaderStatus::kOk)
        return {};
    // The header codes the rate in steps of 400 bit/s, so 5000000 is stored as 12500.
    return {h.BitRate() * 400, h.VbvBufferSize()};
}

// A 1920x1080 picture needs the High level: a rate and buffer left at the
// reset's Main level values take its bounds, set ones stay, and the output
// type states what the stream itself says.
TEST(Mpeg12Encoder, HighLevelPictureStatesTheLevelsBufferUnlessOneIsSet) {
    const int w = 1920, h = 1080;
    // The buffer of 597 units is 597 x 16384 = 9781248 bits. The third case sets the rate to the
    // very value the reset leaves, so the encoder has to remember that it was set; comparing the
    // number with the default would raise it to 80000000.
    const struct {
        const char* name;
        uint32_t bitRate;  // 0: left at reset
        int32_t vbvUnits;  // 0: left at reset
        uint32_t expectedRate;
        uint32_t expectedVbv;
    } cases[] = {
        {"reset values", 0, 0, 80000000, 597},
        {"rate set", 15000000, 0, 15000000, 597},
        {"rate set to the reset value", 5000000, 0, 5000000, 597},
        {"rate and buffer set", 15000000, 112, 15000000, 112},
    };
    for (const auto& c : cases) {
        test::FakeCodecOwner owner;
        HRESULT hr = S_OK;
        CVantorIUMCMpeg12Encoder encoder(&owner, &hr);
        ASSERT_EQ(hr, S_OK);
        // Rate and buffer are set before the input type, since setting that type builds the output
        // type checked below.
        if (c.bitRate)
            encoder.SetBitRate(c.bitRate);
        if (c.vbvUnits)
            encoder.SetVbvBufferSize(c.vbvUnits);
        std::unique_ptr<OwnedType> input(Yv12Type(w, h, 400000));
        ASSERT_EQ(encoder.SetMediaType(PINDIR_INPUT, input->get()), S_OK) << c.name;
        ASSERT_EQ(encoder.MediaTypes().Count(), 1u);
        const MPEG2VIDEOINFO* m2 = CEMMediaType::Mpeg2VideoInfoOf(encoder.MediaTypes().At(0));
        ASSERT_NE(m2, nullptr);
        EXPECT_EQ(m2->dwLevel, 4u) << c.name;
        EXPECT_EQ(m2->dwProfile, 2u) << c.name;
        EXPECT_EQ(m2->hdr.dwBitRate, c.expectedRate) << c.name;
        const StatedRate typed = StatedBy(reinterpret_cast<const BYTE*>(m2->dwSequenceHeader), m2->cbSequenceHeader);
        EXPECT_EQ(typed.bitRate, c.expectedRate) << c.name;
        EXPECT_EQ(typed.vbvUnits, c.expectedVbv) << c.name;

        test::FakeAllocator allocator;
        ALLOCATOR_PROPERTIES request{};
        ASSERT_EQ(encoder.DecideBufferSize(&allocator, &request), S_OK);
        // The owner gets the agreed size before streaming starts, because coded pictures can also
        // arrive through its delivered list.
        owner.bufferSize = allocator.asked.cbBuffer;
        ASSERT_EQ(encoder.StartStreaming(), S_OK);
        std::vector<uint8_t> bytes = Frame(w, h, 0);
        FakeMediaSample in(static_cast<long>(bytes.size()));
        in.buffer = bytes;
        FakeMediaSample out(allocator.asked.cbBuffer);
        const HRESULT t = encoder.Transform(&in, nullptr, &out);
        // S_FALSE is a normal answer too: the frame was taken but the output sample holds no
        // picture yet.
        ASSERT_TRUE(t == S_OK || t == S_FALSE) << c.name;
        ASSERT_EQ(encoder.EndOfStream(), S_OK);
        // The first coded picture is in the output sample if Transform returned S_OK; otherwise it
        // is the first one delivered at the end of the stream.
        IMediaSample* first = t == S_OK ? &out : owner.delivered.empty() ? nullptr : owner.delivered[0];
        ASSERT_NE(first, nullptr) << c.name;
        BYTE* coded = nullptr;
        first->GetPointer(&coded);
        // Parsing starts at the first byte, so the coded stream must open with its sequence
        // header.
        const StatedRate streamed = StatedBy(coded, static_cast<size_t>(first->GetActualDataLength()));
        EXPECT_EQ(streamed.bitRate, c.expectedRate) << c.name;
        EXPECT_EQ(streamed.vbvUnits, c.expectedVbv) << c.name;
    }
}

TEST(Mpeg12Encoder, AWholeStreamDecodesToEveryFrameAndEndsTheSequence) {
    const int w = 176, h = 144, frames = 20;
    test::FakeCodecOwner owner;
    HRESULT hr = S_OK;
    CVantorIUMCMpeg12Encoder encoder(&owner, &hr);
    std::unique_ptr<OwnedType> input(Yv12Type(w, h, 400000));
    ASSERT_EQ(encoder.SetMediaType(PINDIR_INPUT, input->get()), S_OK);
    test::FakeAllocator allocator;
    ALLOCATOR_PROPERTIES request{};
    ASSERT_EQ(encoder.DecideBufferSize(&allocator, &request), S_OK);
    owner.bufferSize = allocator.asked.cbBuffer;
    ASSERT_EQ(encoder.StartStreaming(), S_OK);

    std::vector<uint8_t> es;
    int syncPoints = 0;
    auto take = [&](IMediaSample* s) {
        BYTE* data = nullptr;
        s->GetPointer(&data);
        es.insert(es.end(), data, data + s->GetActualDataLength());
        syncPoints += s->IsSyncPoint() == S_OK;
    };
    FakeMediaSample out(allocator.asked.cbBuffer);
    for (int i = 0; i < frames; ++i) {
        std::vector<uint8_t> bytes = Frame(w, h, i);
        FakeMediaSample in(static_cast<long>(bytes.size()));
        in.buffer = bytes;
        // One output sample serves all calls. Flags left over from an earlier picture would be
        // counted again as sync points.
        out.discontinuity = out.syncPoint = false;
        HRESULT t = encoder.Transform(&in, nullptr, &out);
        ASSERT_TRUE(t == S_OK || t == S_FALSE) << i;
        if (t == S_OK)
            take(&out);
    }
    ASSERT_EQ(encoder.EndOfStream(), S_OK);
    // These samples are appended after the ones from Transform. The order matters, as the bytes
    // are decoded as one stream and its last four are checked.
    for (IMediaSample* s : owner.delivered)
        take(s);
    ASSERT_GE(es.size(), 8u);
    // B7 is the sequence end code, which must be the very last thing in the stream; B3 opens it.
    EXPECT_EQ(std::vector<uint8_t>(es.end() - 4, es.end()), (std::vector<uint8_t>{0, 0, 1, 0xB7}));
    EXPECT_EQ(std::vector<uint8_t>(es.begin(), es.begin() + 4), (std::vector<uint8_t>{0, 0, 1, 0xB3}));
    const DecodeResult decoded = Decode(es);
    EXPECT_EQ(decoded.errors, 0);
    EXPECT_EQ(decoded.pictures, frames) << "no frame lost at end of stream";
    EXPECT_EQ(syncPoints, 2) << "I pictures at 0 and 15 (N 15)";
}

}  // namespace
