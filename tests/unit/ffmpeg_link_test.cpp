// The FFmpeg libraries this build links open libavcodec's MPEG-1/2 decoders and
// encoders, and pictures survive an encode and decode. Under Wine this proves
// the static cross-build links and runs on both Windows architectures.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// The size is a whole number of 16 x 16 macroblocks, 6 by 4, and each chroma plane is 48 x 32.
constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr int kFrames = 12;

// Luma wraps at 256 and shifts by 3 with each picture, so neighbouring pictures differ. Chroma
// stays between 107 and 195 and is the same in each picture. Rows step by linesize, which may
// exceed the width.
void FillPicture(AVFrame* frame, int index) {
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>((x * 2 + y + index * 3) & 0xFF);
    for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < kHeight / 2; ++y)
            for (int x = 0; x < kWidth / 2; ++x)
                frame->data[plane][y * frame->linesize[plane] + x] = static_cast<uint8_t>(128 + plane * 10 + x - y);
}

// Mean squared error on the decibel scale: an error of about 65 gives 10 * log10(65025 / 65) = 30
// dB. Equal pictures return 99, as the division by zero has no finite result.
double LumaPsnr(const AVFrame* a, const AVFrame* b) {
    double sum = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            int d = a->data[0][y * a->linesize[0] + x] - b->data[0][y * b->linesize[0] + x];
            sum += d * d;
        }
    double mse = sum / (kWidth * kHeight);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct CodecContext {
    AVCodecContext* context = nullptr;
    ~CodecContext() { avcodec_free_context(&context); }
};

// Holds a raw pointer that the destructor frees, so a copy would free the same frame twice. The
// test creates its vector at full size and passes it by reference.
struct Frame {
    AVFrame* frame = av_frame_alloc();
    ~Frame() { av_frame_free(&frame); }
};

struct Packet {
    AVPacket* packet = av_packet_alloc();
    ~Packet() { av_packet_free(&packet); }
};

// Returns one byte vector for each packet, in coded order. The inputs must hold at least kFrames
// filled frames; their pts is set here.
std::vector<std::vector<uint8_t>> Encode(AVCodecID id, std::vector<Frame>& inputs) {
    const AVCodec* encoder = avcodec_find_encoder(id);
    EXPECT_NE(encoder, nullptr);
    if (!encoder)
        return {};
    CodecContext enc;
    enc.context = avcodec_alloc_context3(encoder);
    enc.context->width = kWidth;
    enc.context->height = kHeight;
    enc.context->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, so the picture index can serve directly as its pts.
    enc.context->time_base = AVRational{1, 25};
    enc.context->framerate = AVRational{25, 1};
    enc.context->bit_rate = 2000000;
    enc.context->gop_size = 6;
    // With B pictures the encoder has to wait for later frames, so the first calls may yield no
    // packet and packets leave in an order other than display order.
    enc.context->max_b_frames = 2;
    // The decoder is set to the same inverse transform. Different ones would round differently,
    // and the error would build up across predicted pictures.
    enc.context->idct_algo = FF_IDCT_SIMPLE;
    enc.context->dct_algo = FF_DCT_FASTINT;
    enc.context->flags |= AV_CODEC_FLAG_BITEXACT;
    EXPECT_EQ(avcodec_open2(enc.context, encoder, nullptr), 0);

    std::vector<std::vector<uint8_t>> packets;
    Packet packet;
    auto drain = [&] {
        while (avcodec_receive_packet(enc.context, packet.packet) == 0) {
            packets.emplace_back(packet.packet->data, packet.packet->data + packet.packet->size);
            av_packet_unref(packet.packet);
        }
    };
    for (int i = 0; i < kFrames; ++i) {
        inputs[i].frame->pts = i;
        EXPECT_EQ(avcodec_send_frame(enc.context, inputs[i].frame), 0);
        drain();
    }
    // A null frame ends the input and releases the pictures held back for reordering.
    EXPECT_EQ(avcodec_send_frame(enc.context, nullptr), 0);
    drain();
    return packets;
}

// Returns how many pictures came out. The decoder gives them in display order, so the count so far
// is also the index of the matching input.
int DecodeAndCompare(AVCodecID id, const std::vector<std::vector<uint8_t>>& packets, std::vector<Frame>& inputs) {
    const AVCodec* decoder = avcodec_find_decoder(id);
    EXPECT_NE(decoder, nullptr);
    if (!decoder)
        return 0;
    CodecContext dec;
    dec.context = avcodec_alloc_context3(decoder);
    dec.context->idct_algo = FF_IDCT_SIMPLE;
    dec.context->thread_count = 2;
    // Slice threads share the work within a picture, so they add no delay of whole frames.
    dec.context->thread_type = FF_THREAD_SLICE;
    EXPECT_EQ(avcodec_open2(dec.context, decoder, nullptr), 0);

    int decoded = 0;
    Frame picture;
    Packet packet;
    auto receive = [&] {
        while (avcodec_receive_frame(dec.context, picture.frame) == 0) {
            EXPECT_EQ(picture.frame->width, kWidth);
            EXPECT_EQ(picture.frame->height, kHeight);
            // Surplus pictures are counted but not compared. This keeps the index inside the
            // inputs, and the caller's check of the count still fails.
            if (decoded < kFrames) {
                EXPECT_GT(LumaPsnr(picture.frame, inputs[decoded].frame), 30.0) << "picture " << decoded;
            }
            ++decoded;
            av_frame_unref(picture.frame);
        }
    };
    for (const auto& bytes : packets) {
        av_new_packet(packet.packet, static_cast<int>(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), packet.packet->data);
        EXPECT_EQ(avcodec_send_packet(dec.context, packet.packet), 0);
        // The decoder keeps its own reference to the data it needs, so the packet can be released
        // and used again.
        av_packet_unref(packet.packet);
        receive();
    }
    EXPECT_EQ(avcodec_send_packet(dec.context, nullptr), 0);
    receive();
    return decoded;
}

class FfmpegRoundTrip : public ::testing::TestWithParam<AVCodecID> {};

TEST_P(FfmpegRoundTrip, EveryPictureDecodesCloseToTheInput) {
    std::vector<Frame> inputs(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        AVFrame* f = inputs[i].frame;
        f->width = kWidth;
        f->height = kHeight;
        f->format = AV_PIX_FMT_YUV420P;
        // Size and format must be set before this call, which derives the plane sizes from them.
        // Alignment 0 lets libavutil choose, so rows may be padded.
        ASSERT_EQ(av_frame_get_buffer(f, 0), 0);
        FillPicture(f, i);
    }
    auto packets = Encode(GetParam(), inputs);
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(DecodeAndCompare(GetParam(), packets, inputs), kFrames);
}

INSTANTIATE_TEST_SUITE_P(Mpeg12, FfmpegRoundTrip, ::testing::Values(AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO),
                         [](const auto& info) { return info.param == AV_CODEC_ID_MPEG1VIDEO ? "Mpeg1" : "Mpeg2"; });

TEST(Swscale, ConvertsYuv420ToRgb32) {
    SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_BGRA,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    // Luma 235 with both chroma values at 128 is white in studio range; the check on the first
    // pixel leaves a margin of 5 for rounding.
    std::vector<uint8_t> y(kWidth * kHeight, 235), u(kWidth * kHeight / 4, 128), v(kWidth * kHeight / 4, 128);
    std::vector<uint8_t> rgb(kWidth * kHeight * 4);
    const uint8_t* src[4] = {y.data(), u.data(), v.data(), nullptr};
    int srcStride[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
    uint8_t* dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {kWidth * 4, 0, 0, 0};
    // The return value is the number of rows written, so a partial conversion fails here.
    EXPECT_EQ(sws_scale(sws, src, srcStride, 0, kHeight, dst, dstStride), kHeight);
    sws_freeContext(sws);
    // Studio-range white is full white.
    EXPECT_GE(rgb[0], 250);
    EXPECT_GE(rgb[1], 250);
    EXPECT_GE(rgb[2], 250);
}

}  // namespace
