/*
 * Strips system packets from bytes that arrive in arbitrary pieces and hands the video payloads to
 * a sink. Feed joins new bytes to the held tail, Unwrap walks the whole packets at the front and
 * reports how far it came, and Feed keeps the rest in carry_. Resynchronise steps over bytes that
 * parse as no packet, and Finish empties carry_ at the end of the stream. A sink's pointer leads
 * into the sample or carry_, so it must not be kept after the call.
 */
#include "decoder/packet_unwrapper.h"

#include <new>

#include "mpeg/start_codes.h"
#include "mpeg/system_packet.h"

namespace DIZARE {

namespace {

using vantor::mpeg::PacketParse;

bool BeginsPacket(const BYTE* bytes, size_t size, size_t at) {
    // Picture, slice and other video start codes have lower values in their fourth byte. A 00 00
    // 01 at the very end has no such byte yet and answers false; Resynchronise then keeps those
    // three bytes.
    return at + 4 <= size && bytes[at + 3] >= vantor::mpeg::kProgramStreamMapId;
}

}  // namespace

HRESULT CMpeg1PacketUnwrapper::Feed(const BYTE* bytes, uint32_t count, const PayloadSink& sink,
                                    std::optional<int64_t>* firstPts) {
    if (firstPts)
        firstPts->reset();
    if (count == 0)
        return S_OK;
    if (!bytes)
        return E_POINTER;
    try {
        // A failing sink leaves the packets before it consumed and the bytes
        // after it held, so that none is handed on twice.
        size_t consumed = 0;
        if (carry_.empty()) {
            // With nothing held, the sample is unwrapped where it lies and only its tail is
            // copied.
            const HRESULT hr = Unwrap(bytes, count, sink, firstPts, &consumed);
            carry_.assign(bytes + consumed, bytes + count);
            return hr;
        }
        carry_.insert(carry_.end(), bytes, bytes + count);
        const HRESULT hr = Unwrap(carry_.data(), carry_.size(), sink, firstPts, &consumed);
        carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(consumed));
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CMpeg1PacketUnwrapper::Finish(const PayloadSink& sink) {
    if (carry_.empty())
        return S_OK;
    // What Unwrap left begins with the one packet that the bytes did not complete.
    vantor::mpeg::SystemPacketHeader header;
    const PacketParse parsed = vantor::mpeg::ParseSystemPacketHeader(carry_.data(), carry_.size(), &header);
    HRESULT hr = S_OK;
    // The declared payload length runs past the end, so the count comes from the bytes held: 100
    // bytes with the payload at offset 9 give the sink 91.
    if (parsed == PacketParse::kPayloadCutShort && vantor::mpeg::IsVideoStreamId(header.stream_id) &&
        carry_.size() > header.payload_offset)
        hr = sink(carry_.data() + header.payload_offset, static_cast<uint32_t>(carry_.size() - header.payload_offset));
    carry_.clear();
    return hr;
}

HRESULT CMpeg1PacketUnwrapper::Unwrap(const BYTE* bytes, size_t size, const PayloadSink& sink,
                                      std::optional<int64_t>* firstPts, size_t* consumed) {
    size_t at = 0;
    while (at < size) {
        vantor::mpeg::SystemPacketHeader header;
        const PacketParse parsed = vantor::mpeg::ParseSystemPacketHeader(bytes + at, size - at, &header);
        // Stopping at the packet's first byte lets the next Feed parse it again from its start
        // code.
        if (parsed == PacketParse::kHeaderCutShort || parsed == PacketParse::kPayloadCutShort)
            break;
        if (parsed == PacketParse::kMalformed) {
            at = Resynchronise(bytes, size, at);
            continue;
        }
        if (vantor::mpeg::IsVideoStreamId(header.stream_id)) {
            // Taken before the payload is looked at, so a video packet with an empty payload can
            // still supply the time stamp.
            if (firstPts && !*firstPts && header.presentation_time_stamp)
                *firstPts = header.presentation_time_stamp;
            if (header.payload_length > 0) {
                const HRESULT hr =
                    sink(bytes + at + header.payload_offset, static_cast<uint32_t>(header.payload_length));
                if (FAILED(hr)) {
                    *consumed = at + header.PacketSize();
                    return hr;
                }
            }
        }
        at += header.PacketSize();
    }
    *consumed = at;
    return S_OK;
}

// From a byte that begins no packet to the next packet start code; when there
// is none, to the last 3 bytes, which may begin one that the next sample completes.
size_t CMpeg1PacketUnwrapper::Resynchronise(const BYTE* bytes, size_t size, size_t from) {
    // Starting one byte on guarantees progress, without which Unwrap would meet the same malformed
    // byte forever.
    size_t next = from + 1;
    for (;;) {
        next = vantor::mpeg::FindStartCode(bytes, size, next);
        if (next == vantor::mpeg::kNoStartCode || BeginsPacket(bytes, size, next))
            break;
        ++next;
    }
    // With from 0, size 10 and no packet start, next becomes 7: seven bytes count as skipped and
    // three remain. With fewer than four bytes left, a single byte is skipped.
    if (next == vantor::mpeg::kNoStartCode)
        next = size >= from + 4 ? size - 3 : from + 1;
    skipped_ += next - from;
    return next;
}

}  // namespace DIZARE
