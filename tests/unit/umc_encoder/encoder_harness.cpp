/*
 * Runs synthetic frames through the MPEG-2 video engine and decodes the coded pictures with
 * libavcodec for comparison. A record from Mpeg2Record or Mpeg1Record configures the engine,
 * Encode paints and submits one SyntheticFrame after another, and each picture that comes out is
 * copied with its type and times. Decode turns those pictures into packed luma planes, and
 * LumaDistance repaints a frame from its index to measure the error. This works because frame
 * content depends on nothing but size, index and the noise flag.
 */
#include "encoder_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace test {

namespace {

// clang-format off
constexpr int16_t kDefaultIntraMatrix[64] = {
     8, 16, 19, 22, 26, 27, 29, 34,
    16, 16, 22, 24, 27, 29, 34, 37,
    19, 22, 26, 27, 29, 34, 34, 38,
    22, 22, 26, 27, 29, 34, 37, 40,
    22, 26, 27, 29, 32, 35, 40, 48,
    26, 27, 29, 32, 35, 40, 48, 58,
    26, 27, 29, 34, 38, 46, 56, 69,
    27, 29, 35, 38, 46, 56, 69, 83,
};
// clang-format on

void CommonRecord(UMC::MPEG2EncoderParams* p, int width, int height) {
    // Holds what both record makers share. Fields not assigned here or by the caller keep the
    // defaults of MPEG2EncoderParams.
    p->threadCount = 1;
    p->profile = 4;
    p->level = 8;
    p->width = width;
    p->height = height;
    p->chromaFormat = UMC::YUV420;
    p->aspectX = 4;
    p->aspectY = 3;
    p->frameRate = 25.0;
    p->encoderFlags = 4;
    p->refDistance = 3;
    for (int i = 0; i < 3; ++i)
        p->framePredFrameDct[i] = 1;
    // Copies raw bytes, so the record's matrix must keep 64 elements of 16 bits in the same order
    // as the table.
    std::memcpy(p->intraMatrix, kDefaultIntraMatrix, sizeof kDefaultIntraMatrix);
    for (int16_t& w : p->nonIntraMatrix)
        w = 16;
    p->rateControlMode = UMC::RateControlMode::ConstantBitRate;
}

// Saturates instead of wrapping: 300 becomes 255 and -5 becomes 0.
uint8_t Clip(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

UMC::MPEG2EncoderParams Mpeg2Record(int width, int height) {
    UMC::MPEG2EncoderParams p;
    CommonRecord(&p, width, height);
    p.bitRate = 5000000;
    p.gopLength = 15;
    p.vbvBufferSize = 112;
    for (int i = 0; i < 3; ++i)
        p.intraVlcFormat[i] = 1;
    return p;
}

UMC::MPEG2EncoderParams Mpeg1Record(int width, int height) {
    UMC::MPEG2EncoderParams p;
    CommonRecord(&p, width, height);
    // Mpeg2Record leaves streamType at its default, so the choice of MPEG-1 rests on this line.
    p.streamType = UMC::StreamType::Mpeg1;
    p.bitRate = 1152000;
    p.gopLength = 12;
    p.vbvBufferSize = 20;
    p.videoFormat = 1;
    p.colourPrimaries = p.transferCharacteristics = p.matrixCoefficients = 5;
    return p;
}

// The order matters: Init fixes the layout, GetFrameSize then gives the bytes needed, and the
// frame is pointed into bytes_. The vector must not be resized afterwards, or the plane pointers
// would dangle.
SyntheticFrame::SyntheticFrame(int width, int height) : width_(width), height_(height) {
    EXPECT_EQ(frame_.Init(width, height, UMC::YUV420), UMC::UMC_OK);
    bytes_.assign(frame_.GetFrameSize(), 0);
    EXPECT_EQ(frame_.SetBufferPointer(bytes_.data(), bytes_.size()), UMC::UMC_OK);
}

void SyntheticFrame::Fill(int index, bool noise) {
    // Each index gets its own seed, so any noise frame can be made without making the ones before
    // it. Unsigned arithmetic wraps by definition, which keeps the sequence equal on every
    // platform.
    uint32_t seed = 0x9E3779B9u * static_cast<uint32_t>(index + 1);
    for (int plane = 0; plane < 3; ++plane) {
        const UMC::PlaneInfo& p = frame_.GetPlane(plane);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                int v;
                if (noise) {
                    // A linear congruential step modulo 2^32. The top byte is used because the low
                    // bits of such a generator repeat after short periods. The seed runs on across
                    // rows and planes, so changing the loop order changes the picture.
                    seed = seed * 1664525u + 1013904223u;
                    v = static_cast<int>(seed >> 24);
                } else if (plane == 0) {
                    // Stripes moving right and down, a slow diagonal ramp, fine texture.
                    v = 128 + (((x + 3 * index) / 16) % 2 ? 36 : -36) + (((y + 2 * index) / 24) % 2 ? 24 : -24) +
                        ((x + y + index) % 64) - 32 + ((x * 7 + y * 13 + index * 5) % 11);
                } else {
                    // The two chroma planes carry opposite stripes. With index 0, x 8 and y 0,
                    // plane 1 gets 128 + 20 + 8 = 156 and plane 2 gets 128 - 20 + 8 = 116.
                    v = 128 + (plane == 1 ? 1 : -1) * ((((x + index) / 8) % 2) ? 20 : -20) + ((x + 2 * y) % 16);
                }
                // For non-negative indexes the luma pattern spans 36 to 229 and chroma 108 to 163,
                // so Clip changes a value only if the formulas grow. Rows are stepped by pitch,
                // which need not equal the width.
                p.data[y * p.pitch + x] = Clip(v);
            }
    }
    // The samples were written straight through the plane pointers, so the frame's data size has
    // to be set by hand.
    frame_.SetDataSize(frame_.GetFrameSize());
}

std::vector<CodedPicture> Encode(UMC::MPEG2VideoEncoder& engine, const UMC::MPEG2EncoderParams& record,
                                 const RunOptions& options) {
    std::vector<CodedPicture> out;
    // InitEngine takes a non-const pointer; the copy keeps the caller's record as it was.
    UMC::MPEG2EncoderParams params = record;
    EXPECT_EQ(engine.InitEngine(&params), UMC::UMC_OK);
    SyntheticFrame source(record.width, record.height);
    // Must follow InitEngine, since MaxPictureBytes is 0 before it. The one buffer serves every
    // call, so each picture is copied out before the next overwrites it.
    Bytes buffer(engine.MaxPictureBytes());
    // Returns true just when a picture was stored. "Not yet" and a failure both give false, and
    // the failure is recorded first, so the drain loop below ends in either case.
    auto take = [&](UMC::MediaData* input, int given) {
        UMC::MediaData coded;
        EXPECT_EQ(coded.SetBufferPointer(buffer.data(), buffer.size()), UMC::UMC_OK);
        const UMC::Status status = engine.EncodeFrame(input, &coded);
        if (status == UMC::UMC_ERR_NOT_ENOUGH_DATA)
            return false;
        EXPECT_EQ(status, UMC::UMC_OK);
        if (status != UMC::UMC_OK)
            return false;
        CodedPicture picture;
        picture.bytes.assign(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(coded.GetDataSize()));
        picture.type = coded.GetFrameType();
        coded.GetTime(picture.start, picture.end);
        picture.afterFrames = given;
        out.push_back(std::move(picture));
        return true;
    };
    for (int i = 0; i < options.frames; ++i) {
        source.Fill(i, options.noise);
        // Frame 0 starts at 1 / frameRate, 0.04 s at 25 frames per second, so a picture's display
        // index is its start times the rate, minus one.
        source.frame().SetTime((i + 1) / record.frameRate, 0.0);
        source.frame().SetPictureStructure(options.structure ? options.structure(i) : UMC::PS_FRAME);
        // The result is ignored here: while the engine waits for a later anchor picture, a frame
        // may bring nothing out.
        take(&source.frame(), i + 1);
    }
    // A null input asks for the held pictures, one per call.
    while (take(nullptr, options.frames)) {
    }
    return out;
}

// Changes one field of the engine's current tuning and keeps the rest, before the other overload
// initialises the engine. That overload does not look at options.bitExact; a caller with its own
// engine has to set the tuning itself.
std::vector<CodedPicture> Encode(const UMC::MPEG2EncoderParams& record, const RunOptions& options) {
    UMC::MPEG2VideoEncoder engine;
    UMC::MPEG2VideoEncoder::Tuning tuning = engine.GetTuning();
    tuning.bitExact = options.bitExact;
    engine.SetTuning(tuning);
    return Encode(engine, record, options);
}

// Keeps the order in which the engine gave the pictures, which is coding order and differs from
// display order once there are B pictures.
Bytes Concatenate(const std::vector<CodedPicture>& pictures) {
    Bytes all;
    for (const CodedPicture& p : pictures)
        all.insert(all.end(), p.bytes.begin(), p.bytes.end());
    return all;
}

// Sends each coded picture as one packet and collects frames as they become ready. The clean flag
// starts true and is only ever lowered, so one bad picture marks the whole stream.
DecodedStream Decode(const std::vector<CodedPicture>& pictures, bool mpeg1) {
    DecodedStream out;
    const AVCodec* codec = avcodec_find_decoder(mpeg1 ? AV_CODEC_ID_MPEG1VIDEO : AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    context->idct_algo = FF_IDCT_SIMPLE;
    // Not AV_EF_BITSTREAM: it takes the zero bytes that stuff a constant-rate
    // picture (allowed before any start code) for an error.
    context->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_CAREFUL | AV_EF_COMPLIANT;
    context->thread_count = 1;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        out.clean = false;
        return out;
    }
    auto receive = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            // A damaged picture can still be returned as a frame, so its error marks are checked
            // as well as the result of sending.
            if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT))
                out.clean = false;
            out.width = frame->width;
            out.height = frame->height;
            Bytes luma(static_cast<size_t>(frame->width) * frame->height);
            for (int y = 0; y < frame->height; ++y)
                std::memcpy(luma.data() + static_cast<size_t>(y) * frame->width,
                            frame->data[0] + y * frame->linesize[0], static_cast<size_t>(frame->width));
            out.luma.push_back(std::move(luma));
            out.types.push_back(frame->pict_type);
            av_frame_unref(frame);
        }
    };
    for (const CodedPicture& p : pictures) {
        if (av_new_packet(packet, static_cast<int>(p.bytes.size())) < 0) {
            out.clean = false;
            break;
        }
        std::memcpy(packet->data, p.bytes.data(), p.bytes.size());
        // Carries on after a refused packet, so later pictures are still decoded and the frame
        // count shows what was lost.
        if (avcodec_send_packet(context, packet) < 0)
            out.clean = false;
        av_packet_unref(packet);
        receive();
    }
    // Flushes the decoder, which keeps the last anchor picture back until it knows that nothing
    // precedes it in display order.
    avcodec_send_packet(context, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return out;
}

// Repaints source with frame index, so whatever it held before is gone. The content is always the
// pattern without noise. The decoded plane must be packed and have the source's size; if every
// sample is off by 2, the result is 2.0.
double LumaDistance(const Bytes& decoded, SyntheticFrame& source, int index) {
    source.Fill(index);
    const UMC::PlaneInfo& y = source.frame().GetPlane(0);
    // Kept in 64 bits so that large frames cannot overflow the sum.
    int64_t sum = 0;
    for (int row = 0; row < source.height(); ++row)
        for (int x = 0; x < source.width(); ++x)
            sum += std::abs(static_cast<int>(decoded[static_cast<size_t>(row) * source.width() + x]) -
                            y.data[row * y.pitch + x]);
    return static_cast<double>(sum) / (static_cast<double>(source.width()) * source.height());
}

}  // namespace test
