// The video bytes of an input file: the file itself for an elementary stream,
// or the first video stream of a program stream through the demuxer. The file
// is read in chunks, so memory stays small whatever its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "input_probe.h"
#include "program_stream_demuxer.h"
#include "sequence_header.h"

namespace vantor::tool {

// What Next hands out of an MPEG-1 system stream: the video payload, or the
// video packets whole (a splitter's MPEG1Packet samples), with or without their
// time stamps. Elementary streams have payload only.
enum class VideoBytes { Payload, Packets, PacketsWithoutTimeStamps };

class VideoSource {
public:
    VideoSource() = default;
    ~VideoSource();
    VideoSource(const VideoSource&) = delete;
    VideoSource& operator=(const VideoSource&) = delete;

    // Opens and probes `path`, then reads until the first sequence header is
    // complete. Video bytes before that header are dropped (nothing can be
    // decoded without it), so the first sample starts with it; so are bytes
    // before the file's first sequence or pack header (see ProbeInput). False
    // with a one-line message when the file is missing, not MPEG video or has
    // no usable header. Whole packets start at the first video packet, and
    // only an MPEG-1 system stream has them.
    bool Open(const std::string& path, std::string* error, VideoBytes bytes = VideoBytes::Payload);
    // The bytes before the first sequence or pack header that Open passed over.
    size_t SkippedBytes() const { return skippedBytes_; }

    InputKind Kind() const { return kind_; }
    const SequenceHeaderInfo& Header() const { return header_; }
    // The header's bytes (with extensions and user data).
    const uint8_t* HeaderBytes() const {
        return bytes_ == VideoBytes::Payload ? buffer_.data() + offset_ : payload_.data() + headerOffset_;
    }
    // Size of the file, an upper bound of the video bytes.
    uint64_t FileSize() const { return fileSize_; }

    // The next `size` video bytes, or fewer at the end: false when none are
    // left or the file cannot be read (then `error` is set). The bytes stay
    // valid until the next call.
    bool Next(size_t size, const uint8_t** data, size_t* length, std::string* error);

    // For program streams: what the demuxer saw.
    const DemuxStatistics* DemuxStats() const { return demuxer_ ? &demuxer_->Statistics() : nullptr; }

private:
    // Reads one chunk of the file and appends its video bytes; false at the end.
    bool ReadChunk(std::string* error);
    void TakePiece(const VideoPayload& piece);
    size_t Available() const { return buffer_.size() - offset_; }

    FILE* file_ = nullptr;
    std::string path_;
    InputKind kind_ = InputKind::NotMpegVideo;
    uint64_t fileSize_ = 0;
    size_t skippedBytes_ = 0;
    bool atEnd_ = false;
    std::unique_ptr<ProgramStreamDemuxer> demuxer_;
    std::vector<uint8_t> chunk_;
    // Video bytes read but not handed out, from offset_ on.
    std::vector<uint8_t> buffer_;
    size_t offset_ = 0;
    SequenceHeaderInfo header_;
    VideoBytes bytes_ = VideoBytes::Payload;
    // With whole packets: the payload up to the first sequence header, which
    // the header is read from.
    std::vector<uint8_t> payload_;
    bool collectingPayload_ = false;
    size_t headerOffset_ = 0;
};

}  // namespace vantor::tool
