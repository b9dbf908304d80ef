/*
 * Reads MPEG-2 video streams for the tests in two independent ways, and encodes reference streams.
 * The header readers scan for start codes byte by byte, then take fields with a bit reader from
 * the byte after the code. The decoder path cuts the stream into access units, sends each as one
 * packet and copies out the pictures it gets back. Encoder and decoder follow the same cycle: send
 * one input, drain the output, and at the end send null to flush what is still held back.
 */
#include "support/mpeg_stream.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <cstring>

namespace graphtest {

namespace {

constexpr uint8_t kExtensionStartCode = 0xB5;
constexpr int kSequenceExtensionId = 1;
constexpr int kPictureCodingExtensionId = 8;

// Asks for four bytes, not three, so a caller may read the code byte at i + 3 after a true answer.
// The bounds test comes first and guards the reads after it.
bool IsStartCode(const Bytes& b, size_t i) { return i + 4 <= b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1; }

bool IsSliceCode(uint8_t code) { return code >= 0x01 && code <= 0xAF; }

// Reads the bits after a start code, most significant first; zeros past the end.
class BitReader {
public:
    // The offset is in bytes, the position kept in bits: offset 4 starts at bit 32.
    BitReader(const Bytes& bytes, size_t offset) : bytes_(bytes), bit_(offset * 8) {}
    uint32_t Read(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++bit_) {
            const size_t byte = bit_ / 8;
            // Bit 0 of the position is the top bit of its byte, hence the shift by 7 minus the
            // remainder. Position 34 is byte 4 shifted by 5.
            const int bit = byte < bytes_.size() ? (bytes_[byte] >> (7 - bit_ % 8)) & 1 : 0;
            value = (value << 1) | static_cast<uint32_t>(bit);
        }
        return value;
    }
    void Skip(int count) { bit_ += static_cast<size_t>(count); }

private:
    const Bytes& bytes_;
    size_t bit_;
};

// The next extension with identifier `id` after `from`, before any start
// code that ends the header group (a picture, a slice, another group).
size_t FindExtension(const Bytes& b, size_t from, int id) {
    // The strict comparison leaves one byte after the start code, because the identifier is read
    // from it.
    for (size_t i = from; i + 4 < b.size(); ++i) {
        if (!IsStartCode(b, i))
            continue;
        const uint8_t code = b[i + 3];
        // The identifier is the high half of that byte: 0x81 gives 8, a picture coding extension.
        // The result points at this byte, so callers skip 4 bits before the first field.
        if (code == kExtensionStartCode && (b[i + 4] >> 4) == id)
            return i + 4;
        // Zero can mean "none" because a found position is at least 4. Stopping here keeps a
        // header from taking the extension of a later picture.
        if (IsSliceCode(code) || code == kPictureStartCode || code == kSequenceHeaderCode || code == kGroupStartCode)
            return 0;
    }
    return 0;
}

// Access units: a picture with the sequence and group headers before it.
std::vector<Bytes> AccessUnits(const Bytes& es) {
    std::vector<size_t> starts;
    // True while the last header seen was a picture, which means the next header of these three
    // kinds opens a new unit.
    bool pictureSeen = false;
    for (size_t i = 0; i + 4 <= es.size(); ++i) {
        if (!IsStartCode(es, i))
            continue;
        const uint8_t code = es[i + 3];
        if (code != kSequenceHeaderCode && code != kGroupStartCode && code != kPictureStartCode)
            continue;
        // With a sequence header at 0, a group at 12 and pictures at 20 and 500, the starts are 0
        // and 500: the first picture stays with the headers before it. Slices, extensions and the
        // sequence end code never open a unit, so they stay in the one they follow.
        if (pictureSeen || starts.empty())
            starts.push_back(i);
        pictureSeen = code == kPictureStartCode;
    }
    std::vector<Bytes> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        // A unit runs up to the next start, the last one to the end of the stream. Bytes before
        // the first header belong to no unit.
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : es.size();
        units.emplace_back(es.begin() + static_cast<ptrdiff_t>(starts[k]), es.begin() + static_cast<ptrdiff_t>(end));
    }
    return units;
}

// The rows of the source lie pitch bytes apart, which may be more than the width; the copy is
// packed, so that planes compare byte for byte without padding.
std::vector<uint8_t> CopyPlane(const uint8_t* data, int pitch, int width, int height) {
    std::vector<uint8_t> plane(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(plane.data() + static_cast<size_t>(y) * width, data + static_cast<ptrdiff_t>(y) * pitch,
                    static_cast<size_t>(width));
    return plane;
}

// The slices of the picture whose header starts at `from`. Pictures here stay
// below 2800 lines, so no slice_vertical_position_extension comes first.
std::vector<int> SliceQuantisers(const Bytes& b, size_t from) {
    std::vector<int> codes;
    for (size_t i = from; i + 4 < b.size(); ++i) {
        if (!IsStartCode(b, i))
            continue;
        const uint8_t code = b[i + 3];
        // The next picture or header ends the search, so the list holds the slices of one picture
        // only.
        if (code == kPictureStartCode || code == kSequenceHeaderCode || code == kGroupStartCode ||
            code == kSequenceEndCode)
            break;
        // The scale code is the top 5 bits after the slice's start code: a byte of 0x50 gives 10.
        if (IsSliceCode(code))
            codes.push_back(static_cast<int>(BitReader(b, i + 4).Read(5)));  // quantiser_scale_code
    }
    return codes;
}

}  // namespace

bool StartsWithCode(const Bytes& bytes, uint8_t code) { return IsStartCode(bytes, 0) && bytes[3] == code; }

bool EndsWithSequenceEnd(const Bytes& bytes) {
    // The size is tested before the subtraction, which would wrap round for fewer than 4 bytes.
    return bytes.size() >= 4 && IsStartCode(bytes, bytes.size() - 4) && bytes.back() == kSequenceEndCode;
}

int CountCodes(const Bytes& bytes, uint8_t code) {
    int count = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        count += IsStartCode(bytes, i) && bytes[i + 3] == code;
    return count;
}

std::vector<PictureHeader> PictureHeaders(const Bytes& bytes) {
    std::vector<PictureHeader> pictures;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (!IsStartCode(bytes, i) || bytes[i + 3] != kPictureStartCode)
            continue;
        PictureHeader p;
        BitReader header(bytes, i + 4);
        p.temporalReference = static_cast<int>(header.Read(10));  // temporal_reference
        p.codingType = static_cast<int>(header.Read(3));          // picture_coding_type
        // Without the extension, as in an MPEG-1 stream, the fields below keep their default of
        // -1.
        if (const size_t at = FindExtension(bytes, i + 4, kPictureCodingExtensionId)) {
            BitReader ext(bytes, at);
            ext.Skip(4);                                         // extension_start_code_identifier
            ext.Skip(16);                                        // f_code[2][2]
            ext.Skip(2);                                         // intra_dc_precision
            p.pictureStructure = static_cast<int>(ext.Read(2));  // picture_structure
            p.topFieldFirst = static_cast<int>(ext.Read(1));     // top_field_first
            ext.Skip(7);                                         // frame_pred_frame_dct .. chroma_420_type
            p.progressiveFrame = static_cast<int>(ext.Read(1));  // progressive_frame
        }
        p.sliceQuantisers = SliceQuantisers(bytes, i + 4);
        pictures.push_back(p);
    }
    return pictures;
}

SequenceHeader FirstSequenceHeader(const Bytes& bytes) {
    SequenceHeader s;
    // Twelve bytes are the start code and the 8 bytes that hold the 61 bits read below, so a
    // header cut short is not taken for a found one.
    for (size_t i = 0; i + 12 <= bytes.size(); ++i) {
        if (!IsStartCode(bytes, i) || bytes[i + 3] != kSequenceHeaderCode)
            continue;
        BitReader header(bytes, i + 4);
        s.width = static_cast<int>(header.Read(12));   // horizontal_size_value
        s.height = static_cast<int>(header.Read(12));  // vertical_size_value
        header.Skip(4);                                // aspect_ratio_information
        header.Skip(4);                                // frame_rate_code
        int64_t rate = header.Read(18);                // bit_rate_value
        header.Skip(1);                                // marker_bit
        int64_t vbv = header.Read(10);                 // vbv_buffer_size_value
        if (const size_t at = FindExtension(bytes, i + 4, kSequenceExtensionId)) {
            BitReader ext(bytes, at);
            ext.Skip(4);                                        // extension_start_code_identifier
            s.profileAndLevel = static_cast<int>(ext.Read(8));  // profile_and_level_indication
            ext.Skip(1);                                        // progressive_sequence
            ext.Skip(2);                                        // chroma_format
            // The extension carries the two bits above the 12 of the header: a header value of 0
            // with extension 1 is a width of 4096.
            s.width |= static_cast<int>(ext.Read(2)) << 12;     // horizontal_size_extension
            s.height |= static_cast<int>(ext.Read(2)) << 12;    // vertical_size_extension
            // Widened to 64 bits before the shift, since the header's 18 bits lie below these 12.
            rate |= static_cast<int64_t>(ext.Read(12)) << 18;   // bit_rate_extension
            ext.Skip(1);                                        // marker_bit
            vbv |= static_cast<int64_t>(ext.Read(8)) << 10;     // vbv_buffer_size_extension
        }
        // The field counts units of 400 bit/s: 12500 is 5000000 bit/s. The buffer size below
        // counts units of 16384 bits, so 112 is 1835008.
        s.bitRate = rate * 400;
        s.vbvBufferSize = vbv * 16384;
        s.found = true;
        return s;
    }
    return s;
}

DecodedStream Decode(const Bytes& stream) {
    DecodedStream out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    context->idct_algo = FF_IDCT_SIMPLE;
    // As `ffmpeg -err_detect explode`: an error fails its packet.
    context->err_recognition = AV_EF_EXPLODE;
    context->thread_count = 1;
    if (!context || !packet || !frame || avcodec_open2(context, codec, nullptr) < 0) {
        ADD_FAILURE() << "libavcodec's decoder cannot be opened";
        out.refusedPackets = 1;
    } else {
        // Takes every picture that is ready. It runs after each packet, because the decoder may
        // hold pictures back for reordering and return none, or several later.
        auto receive = [&] {
            while (avcodec_receive_frame(context, frame) == 0) {
                // A damaged picture is counted but still kept, so the picture list stays complete.
                if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT))
                    ++out.damagedPictures;
                Planes p;
                p.width = frame->width;
                p.height = frame->height;
                p.y = CopyPlane(frame->data[0], frame->linesize[0], frame->width, frame->height);
                // The chroma planes are read at half width and half height, which holds for 4:2:0
                // streams only.
                p.cb = CopyPlane(frame->data[1], frame->linesize[1], frame->width / 2, frame->height / 2);
                p.cr = CopyPlane(frame->data[2], frame->linesize[2], frame->width / 2, frame->height / 2);
                out.pictures.push_back(std::move(p));
                av_frame_unref(frame);
            }
        };
        for (const Bytes& unit : AccessUnits(stream)) {
            if (av_new_packet(packet, static_cast<int>(unit.size())) < 0) {
                ++out.refusedPackets;
                break;
            }
            // The data is copied into a packet from av_new_packet because libavcodec needs padding
            // behind the input, which a plain vector does not have.
            std::memcpy(packet->data, unit.data(), unit.size());
            // A refused packet does not end the loop; the units after it are still tried, so the
            // count covers the whole stream.
            if (avcodec_send_packet(context, packet) < 0)
                ++out.refusedPackets;
            av_packet_unref(packet);
            receive();
        }
        // A null packet puts the decoder into draining, which brings out the last pictures held
        // for reordering.
        avcodec_send_packet(context, nullptr);
        receive();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return out;
}

Bytes EncodeWithLibavcodec(const std::vector<Planes>& frames, const ReferenceSettings& settings) {
    Bytes stream;
    // The first frame gives the encoder its size, so an empty list has to leave before that.
    if (frames.empty())
        return stream;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (!context || !packet || !frame) {
        ADD_FAILURE() << "no mpeg2video encoder";
        return stream;
    }
    // The first frame sets the size for all; the others must match it.
    context->width = frames[0].width;
    context->height = frames[0].height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, so the frame's number serves as its pts below.
    context->time_base = AVRational{1, settings.frameRate};
    context->framerate = AVRational{settings.frameRate, 1};
    context->bit_rate = settings.bitRate;
    context->rc_max_rate = settings.bitRate;
    context->rc_buffer_size = settings.vbvBits;
    context->gop_size = settings.gopLength;
    context->max_b_frames = settings.bFrames;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = context->width;
    frame->height = context->height;
    if (avcodec_open2(context, codec, nullptr) < 0 || av_frame_get_buffer(frame, 0) < 0) {
        ADD_FAILURE() << "libavcodec's encoder refused the settings";
    } else {
        auto receive = [&] {
            while (avcodec_receive_packet(context, packet) == 0) {
                stream.insert(stream.end(), packet->data, packet->data + packet->size);
                av_packet_unref(packet);
            }
        };
        for (size_t i = 0; i < frames.size(); ++i) {
            const Planes& p = frames[i];
            // The encoder may still hold a reference to the buffer of the previous frame; this
            // call then gives the frame a new one, so that writing does not change a picture
            // waiting to be coded.
            if (av_frame_make_writable(frame) < 0)
                break;
            const std::vector<uint8_t>* planes[3] = {&p.y, &p.cb, &p.cr};
            for (int c = 0; c < 3; ++c) {
                // Only luma, plane 0, has the full size: 720x576 has chroma planes of 360x288.
                const int w = c ? p.width / 2 : p.width, h = c ? p.height / 2 : p.height;
                for (int y = 0; y < h; ++y)
                    std::memcpy(frame->data[c] + static_cast<ptrdiff_t>(y) * frame->linesize[c],
                                planes[c]->data() + static_cast<size_t>(y) * w, static_cast<size_t>(w));
            }
            frame->pts = static_cast<int64_t>(i);
            if (avcodec_send_frame(context, frame) < 0)
                ADD_FAILURE() << "frame " << i << " refused";
            receive();
        }
        // Frames kept back for B pictures come out only after this null frame; without it the
        // stream would lack its last pictures.
        avcodec_send_frame(context, nullptr);
        receive();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return stream;
}

}  // namespace graphtest
