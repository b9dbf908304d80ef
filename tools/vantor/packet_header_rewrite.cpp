/*
 * Appends a packet header to `out` with its time stamps removed and its length field corrected to
 * match. The payload is not written, so the caller has to add it.
 */
#include "packet_header_rewrite.h"

#include "mpeg/system_packet.h"

namespace vantor::tool {

void AppendHeaderWithoutTimeStamps(const uint8_t* header, size_t size, std::vector<uint8_t>* out) {
    mpeg::SystemPacketHeader h;
    const mpeg::PacketParse parsed = mpeg::ParseSystemPacketHeader(header, size, &h);
    const bool parsedWhole = parsed == mpeg::PacketParse::kComplete || parsed == mpeg::PacketParse::kPayloadCutShort;
    // Anything but one whole header that ends exactly at `size` is copied unchanged.
    if (!parsedWhole || h.payload_offset != size || size < 7) {
        out->insert(out->end(), header, header + size);
        return;
    }
    std::vector<uint8_t> fields;
    if (h.has_STD_buffer) {
        // The 13-bit size is split 5 + 8 under the '01' marker: scale 1 and size 232 give 60 E8.
        fields.push_back(static_cast<uint8_t>(0x40 | (h.STD_buffer_scale ? 0x20 : 0) | (h.STD_buffer_size >> 8)));
        fields.push_back(static_cast<uint8_t>(h.STD_buffer_size & 0xFF));
    }
    fields.push_back(0x0F);  // '0000 1111': no time stamps
    // The length counts what follows it: 3 field bytes and a 2000-byte payload give 2003, written
    // 07 D3.
    const size_t packetLength = fields.size() + h.payload_length;
    out->insert(out->end(), header, header + 4);  // packet_start_code_prefix, stream_id
    out->push_back(static_cast<uint8_t>(packetLength >> 8));
    out->push_back(static_cast<uint8_t>(packetLength & 0xFF));
    out->insert(out->end(), fields.begin(), fields.end());
}

}  // namespace vantor::tool
