#include "mpeg/system_packet.h"

#include "mpeg/start_codes.h"

namespace vantor::mpeg {

namespace {

// private_stream_2 carries its data right after packet_length.
constexpr uint8_t kNoHeaderFieldsStreamId = kPrivateStream2Id;
constexpr uint8_t kStuffingByte = 0xFF;
constexpr uint8_t kNoTimeStampsByte = 0x0F;  // '0000 1111'
constexpr size_t kTimeStampBytes = 5;

// A time stamp: 4 bits of prefix, then 33 bits split 3/15/15, each part
// followed by a marker_bit. The marker bits are not checked: muxers that
// clear them are met in the field, and the value is unharmed.
int64_t ReadTimeStamp(const uint8_t* p) {
    return (int64_t{(p[0] >> 1) & 0x07} << 30) | (int64_t{p[1]} << 22) | (int64_t{p[2] >> 1} << 15) |
           (int64_t{p[3]} << 7) | int64_t{p[4] >> 1};
}

// The fields after packet_length, up to packet_data_byte; `offset` gets where
// the payload begins. `end` is where the fields must stop: the packet's end
// when the bytes hold it all (a header running past it is broken), else the
// end of the bytes (a header running past them is cut short).
PacketParse ParseHeaderFields(const uint8_t* bytes, size_t end, bool packetEndsFirst, SystemPacketHeader* h,
                              size_t* offset) {
    const PacketParse shortResult = packetEndsFirst ? PacketParse::kMalformed : PacketParse::kHeaderCutShort;
    size_t at = 6;
    while (at < end && bytes[at] == kStuffingByte) {
        ++at;
        ++h->stuffing_bytes;
        if (h->stuffing_bytes > 16)  // the standard allows 16
            return PacketParse::kMalformed;
    }
    if (at >= end)
        return shortResult;
    if ((bytes[at] & 0xC0) == 0x40) {  // '01'
        if (end - at < 2)
            return shortResult;
        h->has_STD_buffer = true;
        h->STD_buffer_scale = (bytes[at] & 0x20) != 0;
        h->STD_buffer_size = static_cast<uint16_t>(((bytes[at] & 0x1F) << 8) | bytes[at + 1]);
        at += 2;
        if (at >= end)
            return shortResult;
    }
    const uint8_t prefix = bytes[at] >> 4;
    size_t stamps = 0;
    if (prefix == 0x2)  // '0010'
        stamps = 1;
    else if (prefix == 0x3)  // '0011'
        stamps = 2;
    else if (bytes[at] != kNoTimeStampsByte)
        return PacketParse::kMalformed;
    if (stamps == 0) {
        *offset = at + 1;
        return PacketParse::kComplete;
    }
    if (end - at < stamps * kTimeStampBytes)
        return shortResult;
    h->presentation_time_stamp = ReadTimeStamp(bytes + at);
    if (stamps == 2) {
        if ((bytes[at + kTimeStampBytes] >> 4) != 0x1)  // '0001' before the DTS
            return PacketParse::kMalformed;
        h->decoding_time_stamp = ReadTimeStamp(bytes + at + kTimeStampBytes);
    }
    *offset = at + stamps * kTimeStampBytes;
    return PacketParse::kComplete;
}

}  // namespace

PacketParse ParseSystemPacketHeader(const uint8_t* bytes, size_t size, SystemPacketHeader* header) {
    if (!header)
        return PacketParse::kMalformed;
    for (size_t i = 0; i < 3 && i < size; ++i)
        if (bytes[i] != (i == 2 ? 1 : 0))
            return PacketParse::kMalformed;
    if (size >= 4 && bytes[3] < kProgramStreamMapId)
        return PacketParse::kMalformed;
    if (size < 6)
        return PacketParse::kHeaderCutShort;

    SystemPacketHeader h;
    h.stream_id = bytes[3];
    h.packet_length = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    const size_t packetEnd = h.PacketSize();
    size_t offset = 6;
    if (h.stream_id != kNoHeaderFieldsStreamId) {
        const bool packetEndsFirst = packetEnd <= size;
        const PacketParse fields =
            ParseHeaderFields(bytes, packetEndsFirst ? packetEnd : size, packetEndsFirst, &h, &offset);
        if (fields != PacketParse::kComplete)
            return fields;
    }
    h.payload_offset = offset;
    h.payload_length = packetEnd - offset;
    *header = h;
    return packetEnd <= size ? PacketParse::kComplete : PacketParse::kPayloadCutShort;
}

std::optional<int64_t> FirstVideoPacketPts(const uint8_t* bytes, size_t size) {
    size_t at = FindStartCode(bytes, size, 0);
    while (at != kNoStartCode && at < size) {
        if (bytes[at + 3] < kProgramStreamMapId) {  // a pack header, or not the system layer
            at = FindStartCode(bytes, size, at + 1);
            continue;
        }
        SystemPacketHeader header;
        const PacketParse parsed = ParseSystemPacketHeader(bytes + at, size - at, &header);
        if (parsed == PacketParse::kHeaderCutShort)
            return std::nullopt;
        if (parsed == PacketParse::kMalformed) {
            at = FindStartCode(bytes, size, at + 1);
            continue;
        }
        if (IsVideoStreamId(header.stream_id) && header.presentation_time_stamp)
            return header.presentation_time_stamp;
        if (parsed == PacketParse::kPayloadCutShort)
            return std::nullopt;
        at = FindStartCode(bytes, size, at + header.PacketSize());
    }
    return std::nullopt;
}

}  // namespace vantor::mpeg
