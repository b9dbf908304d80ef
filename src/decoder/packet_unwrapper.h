// CMpeg1PacketUnwrapper: samples of MPEG-1 packets carry the video stream
// inside system packets, cut wherever the source pleased. The unwrapper keeps
// the tail of a packet that a sample left incomplete, and hands on the payload
// of every whole video packet, so that what follows it sees the elementary
// stream only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/sdk.h"

namespace DIZARE {

class CMpeg1PacketUnwrapper {
public:
    // Takes one piece of elementary stream; a failure stops the feed and is its answer.
    using PayloadSink = std::function<HRESULT(const BYTE* bytes, uint32_t count)>;

    // Takes a sample's bytes. `sink` sees the payload of every video packet
    // they complete, in order; other packets are passed over, and bytes that
    // begin no packet are skipped up to the next packet start code.
    // `firstPts` (may be null) gets the PTS of the first of those packets that
    // has one, or stays empty. S_OK, E_OUTOFMEMORY, or the sink's failure.
    HRESULT Feed(const BYTE* bytes, uint32_t count, const PayloadSink& sink, std::optional<int64_t>* firstPts);
    // At the end of the stream: a video packet that the end cut short hands
    // its payload bytes to `sink` (they are real, as the bytes of a cut
    // elementary stream's last picture are); then nothing is held. S_OK or the
    // sink's failure.
    HRESULT Finish(const PayloadSink& sink);
    // Forgets the incomplete packet held (a flush, a new stream).
    void Reset() { carry_.clear(); }

    // For tests and diagnostics.
    size_t CarriedBytes() const { return carry_.size(); }
    uint64_t SkippedBytes() const { return skipped_; }

private:
    // Unwraps the whole packets at the front of `bytes`; answers how many bytes
    // it consumed (the rest begins a packet that more bytes complete).
    HRESULT Unwrap(const BYTE* bytes, size_t size, const PayloadSink& sink, std::optional<int64_t>* firstPts,
                   size_t* consumed);
    size_t Resynchronise(const BYTE* bytes, size_t size, size_t from);

    std::vector<BYTE> carry_;  // at most one packet (6 + 65535 bytes) and the sample it waits in
    uint64_t skipped_ = 0;
};

}  // namespace DIZARE
