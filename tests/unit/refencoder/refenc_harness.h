// What the reference encoder tests share: generated input frames (integer
// arithmetic only, so they are the same on every build), a driver that feeds
// the encoder the way its engine adapter does, an in-process libavcodec
// decode, PSNR and MD5.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/md5.h>
}

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/umc/media_data.h"
#include "platform/umc/mpeg2_encoder_params.h"
#include "platform/umc/video_data.h"
#include "refencoder/mpeg12_ref_encoder.h"

namespace refenc_test {

using Bytes = std::vector<uint8_t>;

// A picture of visible size width x height as three tight planes.
struct Picture {
    int width = 0, height = 0;
    Bytes y, u, v;
    // Chroma rounds up, so an odd last column or row keeps its own chroma sample: 17 x 31 luma
    // goes with 9 x 16 chroma.
    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
    Bytes& plane(int p) { return p == 0 ? y : (p == 1 ? u : v); }
    const Bytes& plane(int p) const { return p == 0 ? y : (p == 1 ? u : v); }
};

// A 32-bit xorshift step that updates the caller's state in place and returns it. A state of zero
// would stay zero for good, so the seed must not be zero.
inline uint32_t NextRandom(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

inline uint8_t Clip(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// A smooth gradient drifting right and down, a textured square crossing the
// picture, and a little noise: moving content with flat and busy areas.
inline Picture MakeFrame(int width, int height, int index) {
    Picture p;
    p.width = width;
    p.height = height;
    p.y.resize(static_cast<size_t>(width) * height);
    p.u.resize(static_cast<size_t>(p.chromaWidth()) * p.chromaHeight());
    p.v.resize(p.u.size());
    // The seed depends on the index alone, so a frame of a given size is the same whenever it is
    // generated. Tests rely on this when they generate a frame again to compare it with a decoded
    // one.
    uint32_t noise = 0x9E3779B9u ^ static_cast<uint32_t>(index * 7919 + 1);
    // A triangle wave with period 512: it climbs from 0 to 255, then falls back, so 255 and 256
    // both give 255 and 511 gives 0. The wrap has no jump, which keeps the gradient continuous.
    auto tri = [](int v) {
        v &= 511;
        return v < 256 ? v : 511 - v;
    };
    // Upper left corner of the 64 x 64 square. It starts at (-64, -64), just outside the picture,
    // moves 3 samples right and 2 down per frame, and wraps on each axis once past the edge: at
    // 352 x 288, frame 30 puts it at (26, -4).
    const int sx = (index * 3) % (width + 64) - 64, sy = (index * 2) % (height + 64) - 64;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int v = tri(x + 2 * index) / 2 + tri(2 * y + index) / 4 + 32;
            if (x >= sx && x < sx + 64 && y >= sy && y < sy + 64)
                v = (((x - sx) >> 3) + ((y - sy) >> 3)) & 1 ? 200 + ((x * y) & 15) : 40 + ((x + y) & 31);
            // Adds -4 to 4. One random number is drawn per luma sample in raster order, so
            // changing the loop order or drawing more numbers changes the generated frames, and
            // with them the golden digests.
            v += static_cast<int>(NextRandom(noise) % 9) - 4;
            p.y[static_cast<size_t>(y) * width + x] = Clip(v);
        }
    }
    for (int y = 0; y < p.chromaHeight(); ++y) {
        for (int x = 0; x < p.chromaWidth(); ++x) {
            const size_t at = static_cast<size_t>(y) * p.chromaWidth() + x;
            p.u[at] = Clip(128 + tri(x + index) / 8 - 16);
            p.v[at] = Clip(128 - tri(y + 2 * index) / 8 + 16);
        }
    }
    return p;
}

inline UMC::MPEG2EncoderParams Mpeg1Params(int width, int height, uint32_t bitRate = 1152000, double frameRate = 25.0,
                                           int N = 12, int M = 3) {
    UMC::MPEG2EncoderParams p;
    p.width = width;
    p.height = height;
    p.chromaFormat = 5;
    p.bitRate = bitRate;
    p.frameRate = frameRate;
    p.gopLength = N;
    p.refDistance = M;
    p.vbvBufferSize = 20;
    p.streamType = UMC::StreamType::Mpeg1;
    p.threadCount = 1;
    return p;
}

// A VideoData over a copy of the picture in the DirectShow I420 layout.
class InputFrame {
public:
    // The frame only points into bytes, which this object owns, so the pointer from get() may be
    // used only while the object lives. The buffer is sized before it is handed over, because a
    // later resize could move it.
    explicit InputFrame(const Picture& p) {
        frame.Init(p.width, p.height, UMC::YUV420);
        bytes.resize(frame.GetFrameSize());
        frame.SetBufferPointer(bytes.data(), bytes.size());
        for (int plane = 0; plane < 3; ++plane) {
            const UMC::PlaneInfo& info = frame.GetPlane(plane);
            const Bytes& src = p.plane(plane);
            // The source advances by info.width per row, so the copy relies on the frame's planes
            // having the same sizes as Picture's, rounded-up chroma included.
            for (int y = 0; y < info.height; ++y)
                std::memcpy(info.data + y * info.pitch, src.data() + static_cast<size_t>(y) * info.width,
                            static_cast<size_t>(info.width));
        }
    }
    UMC::VideoData* get() { return &frame; }

private:
    UMC::VideoData frame;
    Bytes bytes;
};

struct CodedPicture {
    Bytes bytes;
    int type = 0;
    int displayNumber = -1;
    int temporalReference = -1;
    Picture reconstruction;  // visible area
};

struct Encoded {
    CodecStatus status = CODEC_OK;       // the first failure, if any
    std::vector<CodedPicture> pictures;  // coding order
    Bytes stream() const {
        Bytes all;
        for (const CodedPicture& p : pictures)
            all.insert(all.end(), p.bytes.begin(), p.bytes.end());
        return all;
    }
};

inline Picture VisibleArea(const PlaneSet& planes, const CMPEG12RefEncoder::Sequence& s) {
    Picture p;
    p.width = s.horizontalSize;
    p.height = s.verticalSize;
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? p.width : p.chromaWidth(), h = plane == 0 ? p.height : p.chromaHeight();
        // The planes are laid out at the coded size, so rows are s.width or s.chromaWidth apart
        // while only the visible w samples of each are kept.
        const int pitch = plane == 0 ? s.width : s.chromaWidth;
        Bytes& out = p.plane(plane);
        for (int y = 0; y < h; ++y)
            out.insert(out.end(), planes.plane[plane] + y * pitch, planes.plane[plane] + y * pitch + w);
    }
    return p;
}

struct DriveOptions {
    int frames = 12;
    unsigned cpuFlags = refenc::kCpuAll;
    int threads = 1;
    bool keepReconstruction = true;
    bool endSequence = true;
    size_t outputBytes = 0;  // 0: MaxPictureBytes
};

// Feeds frames 0..frames-1 as the engine adapter does: a picture after the
// first frame and after every frame from the (M+1)-th on; at the end the
// frame limit, the pictures still due and a sequence end code.
template <typename FrameSource>
Encoded Drive(CMPEG12RefEncoder& encoder, const UMC::MPEG2EncoderParams& params, const DriveOptions& o,
              FrameSource&& source) {
    Encoded result;
    encoder.SetCpuFlags(o.cpuFlags);
    encoder.SetThreadCount(o.threads);
    result.status = encoder.Configure(&params);
    if (result.status != CODEC_OK)
        return result;
    const size_t capacity =
        o.outputBytes ? o.outputBytes : CMPEG12RefEncoder::MaxPictureBytes(params.width, params.height);
    Bytes buffer(capacity);
    // Codes one picture and appends it to the result. On failure it records the status and returns
    // false, and Drive then returns with the pictures coded so far. The buffer is reused for the
    // next picture, so the bytes are copied out here.
    auto encodeOne = [&]() -> bool {
        UMC::MediaData out;
        out.SetBufferPointer(buffer.data(), buffer.size());
        const CodecStatus status = encoder.EncodePicture(&out);
        if (status != CODEC_OK) {
            result.status = status;
            return false;
        }
        CodedPicture coded;
        coded.bytes.assign(buffer.data(), buffer.data() + out.GetDataSize());
        coded.type = out.GetFrameType();
        const CMPEG12RefEncoder::PictureReport& report = encoder.LastPicture();
        coded.displayNumber = report.displayNumber;
        coded.temporalReference = report.temporalReference;
        if (o.keepReconstruction)
            coded.reconstruction = VisibleArea(report.reconstruction, encoder.GetSequence());
        result.pictures.push_back(std::move(coded));
        return true;
    };
    const int M = params.refDistance;
    for (int n = 1; n <= o.frames; ++n) {
        InputFrame frame(source(n - 1));
        const CodecStatus stored = encoder.FrameStore().StoreFrame(frame.get());
        if (stored != CODEC_OK) {
            result.status = stored;
            return result;
        }
        // With M = 3, frame 1 gives a picture, frames 2 and 3 only fill the store, and frame 4
        // gives the next: a B picture can be coded only after the later picture it refers to.
        // Twelve frames thus give 10 pictures here and leave 2 for the loop below.
        if ((n == 1 || n > M) && !encodeOne())
            return result;
    }
    encoder.SetFrameLimit(o.frames);
    while (encoder.PicturesRemaining() > 0)
        if (!encodeOne())
            return result;
    if (o.endSequence && !result.pictures.empty()) {
        Bytes& last = result.pictures.back().bytes;
        // The picture is copied into a buffer with 4 spare bytes, just enough for the end code.
        // SetDataSize marks the picture as already there, so the code goes after it.
        Bytes tail(last.size() + 4);
        std::memcpy(tail.data(), last.data(), last.size());
        UMC::MediaData out;
        out.SetBufferPointer(tail.data(), tail.size());
        out.SetDataSize(last.size());
        if (encoder.EncodeSequenceEnd(&out) == CODEC_OK)
            last.assign(tail.data(), tail.data() + out.GetDataSize());
    }
    return result;
}

inline Encoded DriveGenerated(const UMC::MPEG2EncoderParams& params, const DriveOptions& o) {
    CMPEG12RefEncoder encoder;
    return Drive(encoder, params, o, [&](int i) { return MakeFrame(params.width, params.height, i); });
}

// libavcodec's messages while a test decodes: any warning or error counts.
class DecoderMessages {
public:
    // The libavcodec log callback is one per process and takes no user pointer, so messages gather
    // in static storage. Only one instance may exist at a time: constructing another clears the
    // list, and destroying it restores the default callback.
    DecoderMessages() {
        std::lock_guard<std::mutex> guard(Lock());
        Messages().clear();
        av_log_set_callback(&Callback);
    }
    ~DecoderMessages() { av_log_set_callback(av_log_default_callback); }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> guard(Lock());
        return Messages();
    }

private:
    static std::mutex& Lock() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& Messages() {
        static std::vector<std::string> m;
        return m;
    }
    static void Callback(void*, int level, const char* format, va_list args) {
        if (level > AV_LOG_WARNING)
            return;
        char line[512];
        std::vsnprintf(line, sizeof line, format, args);
        std::lock_guard<std::mutex> guard(Lock());
        Messages().push_back(line);
    }
};

struct Decoded {
    std::vector<Picture> pictures;  // display order
    std::vector<std::string> messages;
    int failures = 0;  // failed send/receive calls
};

// A plain libavcodec MPEG-1 decode (simple IDCT, one thread), one packet per
// coded picture, strict about bitstream errors.
inline Decoded DecodeWithLibavcodec(const std::vector<Bytes>& packets) {
    Decoded result;
    // Installed before the codec is opened, so that complaints from opening are caught too; its
    // destructor restores the default callback on either return.
    DecoderMessages messages;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG1VIDEO);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->idct_algo = FF_IDCT_SIMPLE;
    ctx->thread_count = 1;
    // AV_EF_EXPLODE turns a detected error into a failed call instead of letting the decoder
    // conceal it and go on.
    ctx->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        result.failures = 1;
        return result;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes all frames that are ready. EAGAIN (more input needed) and EOF (drained) are the normal
    // ways for the loop to end; anything else counts as one failure.
    auto receive = [&] {
        int r;
        while ((r = avcodec_receive_frame(ctx, frame)) == 0) {
            Picture p;
            p.width = frame->width;
            p.height = frame->height;
            for (int plane = 0; plane < 3; ++plane) {
                const int w = plane == 0 ? p.width : p.chromaWidth(), h = plane == 0 ? p.height : p.chromaHeight();
                for (int y = 0; y < h; ++y)
                    p.plane(plane).insert(p.plane(plane).end(), frame->data[plane] + y * frame->linesize[plane],
                                          frame->data[plane] + y * frame->linesize[plane] + w);
            }
            result.pictures.push_back(std::move(p));
            av_frame_unref(frame);
        }
        if (r != AVERROR(EAGAIN) && r != AVERROR_EOF)
            ++result.failures;
    };
    for (const Bytes& bytes : packets) {
        // av_new_packet allocates the padding that libavcodec's bit reader may touch past the
        // payload, which a Bytes buffer does not have; hence the copy.
        av_new_packet(pkt, static_cast<int>(bytes.size()));
        std::memcpy(pkt->data, bytes.data(), bytes.size());
        if (avcodec_send_packet(ctx, pkt) < 0)
            ++result.failures;
        av_packet_unref(pkt);
        receive();
    }
    // A null packet starts draining. The decoder holds back the last reference picture for
    // reordering, so without this the final frame in display order would be missing.
    avcodec_send_packet(ctx, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    result.messages = messages.Take();
    return result;
}

// One packet per coded picture; a sequence end code after the last picture is
// a packet of its own, as a parser cuts it (libavcodec's strict mode counts any
// bits after the last slice of a packet as an error).
inline std::vector<Bytes> Packets(const Encoded& e) {
    static const uint8_t kEnd[4] = {0x00, 0x00, 0x01, 0xB7};
    std::vector<Bytes> packets;
    for (const CodedPicture& p : e.pictures) {
        packets.push_back(p.bytes);
        // Trimming works on the copy, leaving the Encoded whole. The resize has to come before
        // emplace_back, which may reallocate the vector and leave this reference dangling.
        Bytes& last = packets.back();
        if (last.size() >= 4 && std::memcmp(last.data() + last.size() - 4, kEnd, 4) == 0) {
            last.resize(last.size() - 4);
            packets.emplace_back(kEnd, kEnd + 4);
        }
    }
    return packets;
}

// The reconstructions in display order.
inline std::vector<Picture> ReconstructionsInDisplayOrder(const Encoded& e) {
    // The map sorts by display number: pictures coded as 0, 3, 1, 2 come out as 0, 1, 2, 3. Two
    // pictures with the same number would leave one entry, making the result shorter than
    // e.pictures.
    std::map<int, Picture> byNumber;
    for (const CodedPicture& p : e.pictures)
        byNumber[p.displayNumber] = p.reconstruction;
    std::vector<Picture> out;
    for (auto& [number, picture] : byNumber)
        out.push_back(picture);
    return out;
}

struct ErrorSum {
    double squared = 0.0;
    double samples = 0.0;
    void Add(const Picture& a, const Picture& b) {
        for (int plane = 0; plane < 3; ++plane) {
            const Bytes &pa = a.plane(plane), &pb = b.plane(plane);
            for (size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
                const double d = double(pa[i]) - double(pb[i]);
                squared += d * d;
            }
            samples += static_cast<double>(pa.size());
        }
    }
    // 99 stands for no difference at all, where the formula would divide by zero. A mean squared
    // error of 1 gives 48.13 dB, so the limit of 48 used by the stream tests lets the mean reach
    // about 1.03.
    double Psnr() const {
        if (squared == 0.0)
            return 99.0;
        return 10.0 * std::log10(255.0 * 255.0 * samples / squared);
    }
};

inline std::string Md5(const Bytes& bytes) {
    uint8_t digest[16];
    av_md5_sum(digest, bytes.data(), bytes.size());
    char text[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

}  // namespace refenc_test
