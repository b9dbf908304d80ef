// Takes the first video stream out of an MPEG-1 system stream (ISO/IEC 11172-1)
// or an MPEG-2 program stream (ISO/IEC 13818-1).
//
// Input arrives in chunks of any size, cut anywhere. Payload bytes are handed on
// as they arrive, so the demuxer holds no more than one unfinished header
// (a few hundred bytes) however large the file. Users' files may be damaged:
// every length is checked against the packet and the buffer, anything that is
// not a pack, system header or packet is skipped up to the next system start
// code, and each step consumes input or waits for more, so garbage can neither
// make it read outside a buffer nor loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vantor::tool {

// Bytes of the chosen video stream. One PES packet may arrive in several
// pieces; the first piece of a packet carries its PTS (when it has one).
struct VideoPayload {
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool hasPts = false;
    int64_t pts = 0;  // 90 kHz, 33 bits
    // The packet's start code and header, which only a demuxer asked for
    // whole packets hands on (just before the packet's payload).
    bool packetHeader = false;
};

struct DemuxStatistics {
    uint64_t packs = 0;
    uint64_t videoPackets = 0;
    // System headers, stream maps, padding, private and other streams.
    uint64_t otherPackets = 0;
    // Packets whose PES header does not parse; their bytes are dropped.
    uint64_t malformedPackets = 0;
    // Bytes outside any unit, skipped while looking for the next start code.
    uint64_t skippedBytes = 0;
    // The input ended inside a unit.
    bool truncated = false;
};

class ProgramStreamDemuxer {
public:
    // `sink` sees each piece of video payload; the bytes are valid during the call only.
    using Sink = std::function<void(const VideoPayload&)>;
    // With `withPacketHeaders`, every video packet's header reaches the sink
    // too, so that the pieces put together are the whole packets.
    explicit ProgramStreamDemuxer(Sink sink, bool withPacketHeaders = false);

    void Feed(const uint8_t* data, size_t size);
    // End of input. A video packet cut short by the end has handed on the bytes it had.
    void Finish();

    // The stream_id (0xE0..0xEF) of the video stream being taken, 0 until one was seen.
    int VideoStreamId() const { return videoStreamId_; }
    const DemuxStatistics& Statistics() const { return stats_; }

private:
    // Parses units from data; answers how many bytes it consumed. It stops early
    // only when the unit at the stop needs more bytes than there are (and not at end).
    size_t Parse(const uint8_t* data, size_t size, bool atEnd);
    // One unit at `data` (which starts with a system start code): bytes consumed,
    // or 0 when it needs more input.
    size_t ParseUnit(const uint8_t* data, size_t size, bool atEnd);
    size_t ParsePacket(const uint8_t* data, size_t size, bool atEnd);
    size_t BodyBytes(const uint8_t* data, size_t size);

    Sink sink_;
    bool withPacketHeaders_ = false;
    std::vector<uint8_t> pending_;
    // Bytes of the current packet's body still to come, and whether they are video.
    size_t bodyRemaining_ = 0;
    bool bodyIsVideo_ = false;
    bool bodyPtsPending_ = false;
    int64_t bodyPts_ = 0;
    int videoStreamId_ = 0;
    DemuxStatistics stats_;
};

}  // namespace vantor::tool
