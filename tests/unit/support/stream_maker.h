// Whole MPEG-1/2 video elementary streams made in-process with libavcodec's
// encoders (so the tests need no files and run the same under Wine), with the
// I420 pictures a plain libavcodec decode of them gives, in display order:
// ElementaryStream and MakeElementaryStream. (umc/stream_maker.h makes streams
// cut into access units instead: AccessUnitStream.)
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace test {

// Input to MakeElementaryStream. The rate is frameRateNum / frameRateDen, and the encoder's time
// base is its inverse, so with the defaults one tick is 1/25 s and frame i has pts i.
// topFieldFirst is read only when interlaced is set.
struct ElementaryStreamOptions {
    bool mpeg1 = false;
    int width = 176;
    int height = 144;
    int frames = 12;
    int gop = 6;
    int bFrames = 2;
    bool interlaced = false;
    bool topFieldFirst = true;  // of interlaced frames
    bool closedGop = false;
    int64_t bitRate = 1500000;
    int frameRateNum = 25;
    int frameRateDen = 1;
};

// A decoded picture as I420 planes without padding, with libavcodec's view of
// how it is shown.
struct I420Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y, u, v;
    AVPictureType type = AV_PICTURE_TYPE_NONE;
    bool interlacedFrame = false;
    bool topFieldFirst = false;
    int repeatPict = 0;
    // Compares the plane bytes only. Size, picture type and field flags are left out, so a test
    // that cares about those must compare them itself.
    bool operator==(const I420Picture& o) const { return y == o.y && u == o.u && v == o.v; }
};

// When the encoder cannot be opened, bytes and pictures stay empty while width and height are
// already set, so test bytes, not the size, to see whether a stream was made.
struct ElementaryStream {
    std::vector<uint8_t> bytes;         // the elementary stream
    std::vector<I420Picture> pictures;  // a plain decode of it, display order
    int width = 0, height = 0;
};

// Gives each frame a different picture that depends only on index: luma moves by 5 a frame, and
// chroma stays within 104..135 for U (64 + 40 + 0..31) and 144..175 for V. The frame must already
// hold writable I420 buffers.
inline void FillPattern(AVFrame* f, int index) {
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x)
            f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(((x + index * 5) ^ (y * 3)) & 0xFF);
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < (f->height + 1) / 2; ++y)
            for (int x = 0; x < (f->width + 1) / 2; ++x)
                f->data[p][y * f->linesize[p] + x] = static_cast<uint8_t>(64 + p * 40 + ((x + y + index) & 31));
}

// Copies the planes out row by row, because linesize may be larger than the row. The result owns
// its bytes and outlives the frame, which the decode loop unreferences right after the callback.
inline I420Picture PictureOf(const AVFrame* f) {
    I420Picture p;
    p.width = f->width;
    p.height = f->height;
    p.type = f->pict_type;
    p.interlacedFrame = f->interlaced_frame != 0;
    p.topFieldFirst = f->top_field_first != 0;
    p.repeatPict = f->repeat_pict;
    // Odd sizes round up: a width of 175 gives 88 chroma samples a row.
    const int cw = (f->width + 1) / 2, ch = (f->height + 1) / 2;
    for (int y = 0; y < f->height; ++y)
        p.y.insert(p.y.end(), f->data[0] + y * f->linesize[0], f->data[0] + y * f->linesize[0] + f->width);
    for (int y = 0; y < ch; ++y) {
        p.u.insert(p.u.end(), f->data[1] + y * f->linesize[1], f->data[1] + y * f->linesize[1] + cw);
        p.v.insert(p.v.end(), f->data[2] + y * f->linesize[2], f->data[2] + y * f->linesize[2] + cw);
    }
    return p;
}

// Decodes `packets` with libavcodec's MPEG-2 decoder (simple IDCT, one
// thread) and hands each picture to `take`, in display order. False when the
// decoder cannot be opened.
inline bool ForEachLibavcodecFrame(const std::vector<std::vector<uint8_t>>& packets,
                                   const std::function<void(const AVFrame*)>& take) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->idct_algo = FF_IDCT_SIMPLE;
    ctx->thread_count = 1;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return false;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto receive = [&] {
        // One packet can yield no picture or several, so this reads until the decoder asks for
        // more input or reports its end. The frame is valid only during `take`; a callback that
        // keeps the picture must copy it.
        while (avcodec_receive_frame(ctx, frame) == 0) {
            take(frame);
            av_frame_unref(frame);
        }
    };
    for (const auto& bytes : packets) {
        // av_new_packet also allocates the padding that libavcodec's bit reader needs after the
        // data, which the vector's own storage does not have.
        av_new_packet(pkt, static_cast<int>(bytes.size()));
        std::memcpy(pkt->data, bytes.data(), bytes.size());
        avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        receive();
    }
    // A null packet starts draining. Without it the pictures the decoder still holds back for
    // reordering would be missing from the end.
    avcodec_send_packet(ctx, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return true;
}

inline std::vector<I420Picture> DecodeWithLibavcodec(const std::vector<std::vector<uint8_t>>& packets) {
    std::vector<I420Picture> pictures;
    ForEachLibavcodecFrame(packets, [&](const AVFrame* frame) { pictures.push_back(PictureOf(frame)); });
    return pictures;
}

inline ElementaryStream MakeElementaryStream(const ElementaryStreamOptions& o) {
    ElementaryStream s;
    s.width = o.width;
    s.height = o.height;
    const AVCodec* codec = avcodec_find_encoder(o.mpeg1 ? AV_CODEC_ID_MPEG1VIDEO : AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = o.width;
    ctx->height = o.height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{o.frameRateDen, o.frameRateNum};
    ctx->framerate = AVRational{o.frameRateNum, o.frameRateDen};
    ctx->bit_rate = o.bitRate;
    ctx->gop_size = o.gop;
    ctx->max_b_frames = o.bFrames;
    // The same IDCT as in ForEachLibavcodecFrame, so the encoder predicts from the pictures that
    // the decoder will rebuild.
    ctx->idct_algo = FF_IDCT_SIMPLE;
    ctx->flags |= AV_CODEC_FLAG_BITEXACT;
    if (o.interlaced)
        ctx->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    if (o.closedGop)
        ctx->flags |= AV_CODEC_FLAG_CLOSED_GOP;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return s;
    }
    std::vector<std::vector<uint8_t>> packets;
    AVFrame* frame = av_frame_alloc();
    frame->width = o.width;
    frame->height = o.height;
    frame->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(frame, 0);
    AVPacket* pkt = av_packet_alloc();
    // Collects the packets that are ready, in coding order. With B frames some calls to send a
    // frame yield none, and the packets come out later.
    auto drain = [&] {
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            packets.emplace_back(pkt->data, pkt->data + pkt->size);
            av_packet_unref(pkt);
        }
    };
    for (int i = 0; i < o.frames; ++i) {
        // The encoder may still hold a reference to the buffer sent in the previous round. This
        // gives the frame a buffer of its own when it is shared, so that FillPattern cannot change
        // a picture waiting to be encoded.
        av_frame_make_writable(frame);
        FillPattern(frame, i);
        frame->pts = i;
        if (o.interlaced) {
            frame->interlaced_frame = 1;
            frame->top_field_first = o.topFieldFirst;
        }
        avcodec_send_frame(ctx, frame);
        drain();
    }
    // A null frame makes the encoder give up the pictures it has delayed; they must be drained
    // before the packets are joined.
    avcodec_send_frame(ctx, nullptr);
    drain();
    for (const auto& p : packets)
        s.bytes.insert(s.bytes.end(), p.begin(), p.end());
    // The sequence end code goes into bytes only. The reference decode takes the packets without
    // it and is flushed by its null packet instead.
    static const uint8_t kSequenceEnd[] = {0x00, 0x00, 0x01, 0xB7};
    s.bytes.insert(s.bytes.end(), kSequenceEnd, kSequenceEnd + 4);
    s.pictures = DecodeWithLibavcodec(packets);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return s;
}

}  // namespace test
