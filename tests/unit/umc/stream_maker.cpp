/*
 * Encodes moving test pictures with libavcodec, cuts the result at start codes, and decodes such
 * pieces back into packed planes. MakeAccessUnitStream paints each frame with PatternSample,
 * collects the packets in one byte vector, copies the leading headers out of it and hands the
 * whole to SplitAccessUnits. ReferenceDecode takes headers and units as separate arguments, so a
 * test can change the units in between. Small owning structs release the libavcodec objects at
 * scope exit.
 */
#include "stream_maker.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace test {

namespace {

// The tests damage streams on purpose; libavcodec would describe every damaged
// slice on stderr.
const bool kQuiet = [] {
    // Runs during static initialisation, as the initialiser of kQuiet. The level is global to
    // libavutil, so it covers every codec context in the process.
    av_log_set_level(AV_LOG_QUIET);
    return true;
}();

// Owns the context and, through avcodec_free_context, its extradata. Keep it a plain local: a copy
// would share the pointer and free it twice.
struct CodecContext {
    AVCodecContext* context = nullptr;
    ~CodecContext() { avcodec_free_context(&context); }
};

struct FramePtr {
    AVFrame* frame = av_frame_alloc();
    ~FramePtr() { av_frame_free(&frame); }
};

struct PacketPtr {
    AVPacket* packet = av_packet_alloc();
    ~PacketPtr() { av_packet_free(&packet); }
};

// The bound also demands a byte after the 00 00 01 prefix, so callers may read b[p + 3] once this
// returns true. A prefix in the last three bytes does not count.
bool IsStartCode(const Bytes& b, size_t p) { return p + 3 < b.size() && b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 1; }

// Copies the picture out of the decoder's frame, so the result outlives the caller's
// av_frame_unref. Width, height and format have to be set before the plane loop, because
// chromaWidth() and chromaHeight() compute from them: 160 x 96 in 4:2:0 gives 80 x 48 chroma
// planes.
ReferencePicture Capture(const AVFrame* frame) {
    ReferencePicture p;
    p.width = frame->width;
    p.height = frame->height;
    p.format = static_cast<AVPixelFormat>(frame->format);
    p.type = frame->pict_type;
    p.interlacedFrame = frame->interlaced_frame != 0;
    p.topFieldFirst = frame->top_field_first != 0;
    p.repeatPict = frame->repeat_pict;
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? p.width : p.chromaWidth();
        const int h = plane == 0 ? p.height : p.chromaHeight();
        p.planes[plane].resize(static_cast<size_t>(w) * h);
        // Goes row by row because linesize may be larger than the width; the padding is left
        // behind.
        for (int y = 0; y < h; ++y)
            std::memcpy(&p.planes[plane][static_cast<size_t>(y) * w], frame->data[plane] + y * frame->linesize[plane],
                        static_cast<size_t>(w));
    }
    return p;
}

}  // namespace

// For non-negative arguments luma stays within 40 to 209, plane 1 within 116 to 146 and plane 2
// within 110 to 134, so the casts never wrap. Luma at x 8, y 0, index 1 is 40 + (30 + 5 + 60) %
// 170 = 135. The 8 x 8 checkerboard term ignores index and stands still while the rest moves.
uint8_t PatternSample(int plane, int x, int y, int index) {
    if (plane == 0)
        return static_cast<uint8_t>(40 + ((x + 2 * index) * 3 + (y + index) * 5 + ((x / 8 + y / 8) & 1) * 60) % 170);
    if (plane == 1)
        return static_cast<uint8_t>(128 + ((x + index) % 24) - 12 + (y % 8));
    return static_cast<uint8_t>(110 + ((y + index) % 20) + (x % 6));
}

AccessUnitStream MakeAccessUnitStream(const AccessUnitStreamOptions& o) {
    AccessUnitStream stream;
    const AVCodec* encoder = avcodec_find_encoder(o.codec);
    EXPECT_NE(encoder, nullptr);
    // EXPECT_NE records the failure but does not return, so a missing encoder leaves here with an
    // empty stream.
    if (!encoder)
        return stream;
    CodecContext enc;
    enc.context = avcodec_alloc_context3(encoder);
    AVCodecContext* c = enc.context;
    c->width = o.width;
    c->height = o.height;
    c->pix_fmt = o.pixelFormat;
    c->time_base = AVRational{1, 25};
    c->framerate = AVRational{25, 1};
    c->bit_rate = 1500000;
    c->gop_size = o.gopSize;
    c->max_b_frames = o.maxBFrames;
    // ReferenceDecode selects the same inverse transform, which keeps the encoder's reference
    // pictures in step with the decoder's.
    c->idct_algo = FF_IDCT_SIMPLE;
    c->dct_algo = FF_DCT_FASTINT;
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    if (o.interlaced)
        c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    if (o.closedGop) {
        c->flags |= AV_CODEC_FLAG_CLOSED_GOP;
        // libavcodec refuses closed groups with scene-change detection on.
        av_opt_set_int(c, "sc_threshold", 1000000000, AV_OPT_SEARCH_CHILDREN);
    }
    if (avcodec_open2(c, encoder, nullptr) < 0) {
        // Every test that asks for a stream needs it: stop here, not in its indexing.
        std::fprintf(stderr, "cannot open the %s encoder\n", encoder->name);
        std::abort();
    }

    FramePtr input;
    input.frame->width = o.width;
    input.frame->height = o.height;
    input.frame->format = o.pixelFormat;
    EXPECT_EQ(av_frame_get_buffer(input.frame, 0), 0);
    PacketPtr packet;
    // Takes every packet that is ready. The loop ends when the encoder wants more input or, after
    // the flush, has nothing left.
    auto drain = [&] {
        while (avcodec_receive_packet(c, packet.packet) == 0) {
            stream.elementary.insert(stream.elementary.end(), packet.packet->data,
                                     packet.packet->data + packet.packet->size);
            av_packet_unref(packet.packet);
        }
    };
    // Just the 4:2:0 format halves the chroma rows; other formats are filled at full height and
    // half width, as in 4:2:2.
    const int chromaHeight = o.pixelFormat == AV_PIX_FMT_YUV420P ? (o.height + 1) / 2 : o.height;
    for (int i = 0; i < o.frames; ++i) {
        // The encoder may still hold a reference to the last buffer while it reorders B pictures;
        // this gives the frame a fresh buffer in that case, so painting cannot alter a queued
        // picture.
        EXPECT_EQ(av_frame_make_writable(input.frame), 0);
        for (int plane = 0; plane < 3; ++plane) {
            const int w = plane == 0 ? o.width : (o.width + 1) / 2;
            const int h = plane == 0 ? o.height : chromaHeight;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    input.frame->data[plane][y * input.frame->linesize[plane] + x] =
                        PatternSample(plane, x, y, o.firstFrame + i);
        }
        // Counts from zero in time_base units even when firstFrame shifts the picture content.
        input.frame->pts = i;
        input.frame->interlaced_frame = o.interlaced;
        input.frame->top_field_first = o.topFieldFirst;
        EXPECT_EQ(avcodec_send_frame(c, input.frame), 0);
        drain();
    }
    // A null frame starts the flush, which releases the pictures still held for reordering.
    EXPECT_EQ(avcodec_send_frame(c, nullptr), 0);
    drain();

    const Bytes& es = stream.elementary;
    // es.size() stands for "not found". Without a sequence header start stays there, the range is
    // empty and sequenceHeader is left empty.
    size_t start = es.size(), end = es.size();
    for (size_t p = 0; p + 3 < es.size(); ++p) {
        if (!IsStartCode(es, p))
            continue;
        if (es[p + 3] == 0xB3 && start == es.size())
            start = p;
        // Stopping at the first group start code keeps any extensions that follow the sequence
        // header. The same bytes also remain at the front of the first unit.
        if (es[p + 3] == 0xB8) {
            end = p;
            break;
        }
    }
    EXPECT_LT(start, end);
    if (start < end)
        stream.sequenceHeader.assign(es.begin() + static_cast<ptrdiff_t>(start),
                                     es.begin() + static_cast<ptrdiff_t>(end));
    stream.units = SplitAccessUnits(es);
    return stream;
}

// Scans once and cuts before a header only if the current unit already has its picture. For the
// codes B3 B8 00 00 B3 B8 00 that makes three units: B3 B8 00, then 00, then B3 B8 00.
std::vector<Bytes> SplitAccessUnits(const Bytes& es) {
    std::vector<Bytes> units;
    size_t unitStart = 0;
    bool pictureSeen = false;
    for (size_t p = 0; p + 3 < es.size(); ++p) {
        if (!IsStartCode(es, p))
            continue;
        const uint8_t code = es[p + 3];
        const bool opensUnit = code == 0xB3 || code == 0xB8 || code == 0x00;
        if (opensUnit && pictureSeen) {
            units.emplace_back(es.begin() + static_cast<ptrdiff_t>(unitStart), es.begin() + static_cast<ptrdiff_t>(p));
            unitStart = p;
            pictureSeen = false;
        }
        if (code == 0x00)
            pictureSeen = true;
        // Together with the loop's own step this passes the whole four-byte code, so the zero code
        // byte of a picture is not read as part of another prefix.
        p += 3;
    }
    // The last unit has no following header to close it. Empty input gives no units, and input
    // without a picture comes back as one unit.
    if (unitStart < es.size())
        units.emplace_back(es.begin() + static_cast<ptrdiff_t>(unitStart), es.end());
    return units;
}

std::vector<ReferencePicture> ReferenceDecode(const Bytes& sequenceHeader, const std::vector<Bytes>& units,
                                              int threads) {
    std::vector<ReferencePicture> pictures;
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    CodecContext dec;
    dec.context = avcodec_alloc_context3(decoder);
    // Must come from libavutil's allocator, since the context frees it, and needs the zeroed
    // padding because libavcodec's bit readers may read past the end.
    dec.context->extradata = static_cast<uint8_t*>(av_mallocz(sequenceHeader.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(dec.context->extradata, sequenceHeader.data(), sequenceHeader.size());
    dec.context->extradata_size = static_cast<int>(sequenceHeader.size());
    dec.context->idct_algo = FF_IDCT_SIMPLE;
    dec.context->thread_count = threads;
    // Slice threading adds no output delay, unlike frame threading. Both thread fields must be set
    // before the codec is opened.
    dec.context->thread_type = FF_THREAD_SLICE;
    EXPECT_EQ(avcodec_open2(dec.context, decoder, nullptr), 0);
    FramePtr frame;
    PacketPtr packet;
    auto receive = [&] {
        while (avcodec_receive_frame(dec.context, frame.frame) == 0) {
            pictures.push_back(Capture(frame.frame));
            av_frame_unref(frame.frame);
        }
    };
    for (const Bytes& unit : units) {
        EXPECT_EQ(av_new_packet(packet.packet, static_cast<int>(unit.size())), 0);
        std::copy(unit.begin(), unit.end(), packet.packet->data);
        avcodec_send_packet(dec.context, packet.packet);  // data errors are part of some tests
        av_packet_unref(packet.packet);
        receive();
    }
    // The decoder holds back the last reference picture for display order; the null packet makes
    // it come out.
    avcodec_send_packet(dec.context, nullptr);
    receive();
    return pictures;
}

}  // namespace test
