#include "program_stream_demuxer.h"

#include <algorithm>
#include <utility>

#include "mpeg/start_codes.h"

namespace vantor::tool {

namespace {

// The longest header the demuxer ever waits for: an MPEG-2 PES header (9 bytes
// and up to 255 of header data), comfortably more than a pack header with
// stuffing or an MPEG-1 PES header. Pending bytes beyond this are never needed.
constexpr size_t kHeaderWindow = 512;

constexpr size_t kMpeg1PackHeaderBytes = 12;
constexpr size_t kMpeg2PackHeaderBytes = 14;
constexpr size_t kMaxMpeg1Stuffing = 16;

using mpeg::kNoStartCode;

// `p` holds at least four bytes.
bool IsSystemStartCodeAt(const uint8_t* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 1 && mpeg::IsSystemStartCode(p[3]);
}

// The first system start code at or after `from`, or kNoStartCode.
size_t FindSystemStartCode(const uint8_t* data, size_t size, size_t from) {
    for (size_t at = mpeg::FindStartCode(data, size, from); at != kNoStartCode;
         at = mpeg::FindStartCode(data, size, at + 1))
        if (mpeg::IsSystemStartCode(data[at + 3]))
            return at;
    return kNoStartCode;
}

// PTS and DTS fields: 4 bits of prefix, then 33 bits split 3/15/15 by marker bits.
int64_t ReadTimeStamp(const uint8_t* p) {
    return (static_cast<int64_t>((p[0] >> 1) & 0x07) << 30) | (static_cast<int64_t>(p[1]) << 22) |
           (static_cast<int64_t>(p[2] >> 1) << 15) | (static_cast<int64_t>(p[3]) << 7) |
           static_cast<int64_t>(p[4] >> 1);
}

enum class HeaderResult { Ok, NeedMore, Malformed };

struct PesHeader {
    size_t payloadOffset = 0;
    bool hasPts = false;
    int64_t pts = 0;
};

// The PES header of a packet whose `total` bytes (start code included) begin at
// `p`, of which `avail` are in the buffer. Every index is checked against both.
HeaderResult ParsePesHeader(const uint8_t* p, size_t avail, size_t total, PesHeader* header) {
    auto need = [&](size_t end) {  // bytes [0, end) must exist
        if (end > total)
            return HeaderResult::Malformed;
        return end > avail ? HeaderResult::NeedMore : HeaderResult::Ok;
    };
    HeaderResult r = need(7);
    if (r != HeaderResult::Ok)
        return r;
    if ((p[6] & 0xC0) == 0x80) {
        // MPEG-2: '10', flags, PTS_DTS_flags..., PES_header_data_length, then that many bytes.
        if ((r = need(9)) != HeaderResult::Ok)
            return r;
        const size_t dataLength = p[8];
        if ((r = need(9 + dataLength)) != HeaderResult::Ok)
            return r;
        const unsigned ptsDtsFlags = p[7] >> 6;
        if (ptsDtsFlags == 1)
            return HeaderResult::Malformed;  // forbidden value
        if (ptsDtsFlags >= 2) {
            if (dataLength < (ptsDtsFlags == 3 ? 10u : 5u))
                return HeaderResult::Malformed;
            header->hasPts = true;
            header->pts = ReadTimeStamp(p + 9);
        }
        header->payloadOffset = 9 + dataLength;
        return HeaderResult::Ok;
    }
    // MPEG-1: up to 16 stuffing bytes, an optional STD buffer field, then the
    // PTS, PTS and DTS, or the 0x0F that says there is neither.
    size_t i = 6;
    for (size_t stuffing = 0;; ++stuffing) {
        if ((r = need(i + 1)) != HeaderResult::Ok)
            return r;
        if (p[i] != 0xFF)
            break;
        if (stuffing == kMaxMpeg1Stuffing)
            return HeaderResult::Malformed;
        ++i;
    }
    if ((p[i] & 0xC0) == 0x40) {
        i += 2;  // '01', STD_buffer_scale, STD_buffer_size
        if ((r = need(i + 1)) != HeaderResult::Ok)
            return r;
    }
    const unsigned prefix = p[i] >> 4;
    if (prefix == 0x2 || prefix == 0x3) {
        if ((r = need(i + (prefix == 0x3 ? 10 : 5))) != HeaderResult::Ok)
            return r;
        header->hasPts = true;
        header->pts = ReadTimeStamp(p + i);
        i += prefix == 0x3 ? 10 : 5;
    } else if (p[i] == 0x0F) {
        i += 1;
    } else {
        return HeaderResult::Malformed;
    }
    header->payloadOffset = i;
    return HeaderResult::Ok;
}

}  // namespace

ProgramStreamDemuxer::ProgramStreamDemuxer(Sink sink, bool withPacketHeaders)
    : sink_(std::move(sink)), withPacketHeaders_(withPacketHeaders) {}

void ProgramStreamDemuxer::Feed(const uint8_t* data, size_t size) {
    // First finish the unit whose start is pending, taking a window of new bytes at a time.
    while (size > 0 && !pending_.empty()) {
        const size_t old = pending_.size();
        const size_t take = std::min(size, kHeaderWindow);
        pending_.insert(pending_.end(), data, data + take);
        const size_t used = Parse(pending_.data(), pending_.size(), false);
        if (used >= old) {
            // Everything that was pending is gone; go on in the caller's buffer.
            pending_.clear();
            data += used - old;
            size -= used - old;
        } else {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
            data += take;
            size -= take;
        }
    }
    if (size > 0) {
        const size_t used = Parse(data, size, false);
        pending_.assign(data + used, data + size);
    }
}

void ProgramStreamDemuxer::Finish() {
    if (!pending_.empty())
        Parse(pending_.data(), pending_.size(), true);
    pending_.clear();
    if (bodyRemaining_ > 0)
        stats_.truncated = true;
    bodyRemaining_ = 0;
}

size_t ProgramStreamDemuxer::Parse(const uint8_t* data, size_t size, bool atEnd) {
    size_t pos = 0;
    while (pos < size) {
        if (bodyRemaining_ > 0) {
            pos += BodyBytes(data + pos, size - pos);
            continue;
        }
        const size_t left = size - pos;
        if (left < 4) {
            if (!atEnd)
                break;
            stats_.skippedBytes += left;
            stats_.truncated = true;
            return size;
        }
        if (!IsSystemStartCodeAt(data + pos)) {
            size_t next = FindSystemStartCode(data, size, pos + 1);
            if (next == kNoStartCode) {
                // Keep the last three bytes: they may begin a start code.
                next = atEnd ? size : std::max(pos + 1, size - 3);
            }
            stats_.skippedBytes += next - pos;
            pos = next;
            continue;
        }
        const size_t used = ParseUnit(data + pos, left, atEnd);
        if (used == 0)
            break;
        pos += used;
    }
    return pos;
}

size_t ProgramStreamDemuxer::ParseUnit(const uint8_t* p, size_t size, bool atEnd) {
    auto truncatedAtEnd = [&]() -> size_t {
        if (!atEnd)
            return 0;
        stats_.truncated = true;
        stats_.skippedBytes += size;
        return size;
    };
    switch (p[3]) {
        case mpeg::kProgramEndCode:
            return 4;
        case mpeg::kPackStartCode: {
            if (size < 5)
                return truncatedAtEnd();
            size_t length;
            if ((p[4] & 0xF0) == 0x20) {
                length = kMpeg1PackHeaderBytes;  // '0010', SCR, mux rate
            } else if ((p[4] & 0xC0) == 0x40) {
                if (size < kMpeg2PackHeaderBytes)
                    return truncatedAtEnd();
                length = kMpeg2PackHeaderBytes + (p[13] & 0x07);  // pack_stuffing_length
            } else {
                // Neither form: not a pack header after all, so look further.
                ++stats_.skippedBytes;
                return 1;
            }
            if (size < length)
                return truncatedAtEnd();
            ++stats_.packs;
            return length;
        }
        default:
            return ParsePacket(p, size, atEnd);
    }
}

// System headers, stream maps, padding, private and audio packets are skipped
// by their length; the first video stream's packets give their payload.
size_t ProgramStreamDemuxer::ParsePacket(const uint8_t* p, size_t size, bool atEnd) {
    auto truncatedAtEnd = [&]() -> size_t {
        if (!atEnd)
            return 0;
        stats_.truncated = true;
        stats_.skippedBytes += size;
        return size;
    };
    if (size < 6)
        return truncatedAtEnd();
    const uint8_t id = p[3];
    const size_t total = 6 + ((static_cast<size_t>(p[4]) << 8) | p[5]);
    if (videoStreamId_ == 0 && mpeg::IsVideoStreamId(id))
        videoStreamId_ = id;
    if (id == videoStreamId_) {
        PesHeader header;
        switch (ParsePesHeader(p, std::min(size, total), total, &header)) {
            case HeaderResult::NeedMore:
                // total > size here; at the end the header itself is cut off.
                return truncatedAtEnd();
            case HeaderResult::Malformed:
                // Its length may be as damaged as its header: look for the next
                // unit from here rather than trusting it.
                ++stats_.malformedPackets;
                return 4;
            case HeaderResult::Ok:
                break;
        }
        ++stats_.videoPackets;
        if (withPacketHeaders_) {
            VideoPayload piece;
            piece.data = p;
            piece.size = header.payloadOffset;
            piece.hasPts = header.hasPts;
            piece.pts = header.pts;
            piece.packetHeader = true;
            sink_(piece);
        }
        bodyIsVideo_ = true;
        bodyPtsPending_ = header.hasPts;
        bodyPts_ = header.pts;
        bodyRemaining_ = total - header.payloadOffset;
        return header.payloadOffset +
               (bodyRemaining_ > 0 ? BodyBytes(p + header.payloadOffset, size - header.payloadOffset) : 0);
    }
    ++stats_.otherPackets;
    bodyIsVideo_ = false;
    bodyRemaining_ = total;
    return BodyBytes(p, size);
}

// Consumes up to the rest of the current packet's body from `data`.
size_t ProgramStreamDemuxer::BodyBytes(const uint8_t* data, size_t size) {
    const size_t take = std::min(size, bodyRemaining_);
    bodyRemaining_ -= take;
    if (bodyIsVideo_ && take > 0) {
        VideoPayload piece;
        piece.data = data;
        piece.size = take;
        piece.hasPts = bodyPtsPending_;
        piece.pts = bodyPts_;
        bodyPtsPending_ = false;
        sink_(piece);
    }
    return take;
}

}  // namespace vantor::tool
