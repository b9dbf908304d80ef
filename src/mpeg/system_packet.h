// packet() of an MPEG-1 system stream (ISO/IEC 11172-1 2.4.3.3): the header
// elements in the standard's order and under its names, and where the
// packet_data_bytes lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vantor::mpeg {

struct SystemPacketHeader {
    uint8_t stream_id = 0;       // the code byte of packet_start_code
    uint16_t packet_length = 0;  // bytes after this field
    uint8_t stuffing_bytes = 0;  // how many 0xFF bytes follow packet_length
    bool has_STD_buffer = false;
    bool STD_buffer_scale = false;
    uint16_t STD_buffer_size = 0;                    // 13 bits
    std::optional<int64_t> presentation_time_stamp;  // 33 bits, 90 kHz
    std::optional<int64_t> decoding_time_stamp;      // only with a PTS
    size_t payload_offset = 0;                       // from the first byte of packet_start_code
    size_t payload_length = 0;
    // The whole packet: packet_start_code, packet_length and what it counts.
    size_t PacketSize() const { return 6 + size_t{packet_length}; }
};

enum class PacketParse {
    kComplete,         // header and payload lie inside the bytes
    kPayloadCutShort,  // the header parsed; the payload runs past the bytes
    kHeaderCutShort,   // the bytes end inside the header: nothing is known yet
    kMalformed,        // no packet start code, or the header breaks its syntax
};

// Reads only the `size` bytes at `bytes` (which may be null when size is 0).
// `header` is filled for kComplete and kPayloadCutShort.
PacketParse ParseSystemPacketHeader(const uint8_t* bytes, size_t size, SystemPacketHeader* header);

// The PTS of the first video packet that begins in `bytes` and has one, or
// nothing. Bytes before the first packet start code are the tail of a packet
// begun earlier: a video payload holds no system start code, so the scan cannot
// take them for a packet. A header cut short by the end of the bytes ends the search.
std::optional<int64_t> FirstVideoPacketPts(const uint8_t* bytes, size_t size);

}  // namespace vantor::mpeg
