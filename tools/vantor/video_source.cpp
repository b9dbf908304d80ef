/*
 * Turns a file into a run of video bytes. Open probes the start of the file, sets up a demuxer for
 * a program stream and reads on until a sequence header is complete. Next then hands out slices of
 * buffer_ and calls ReadChunk when too little is left. ReadChunk trims and refills buffer_,
 * straight from the file or through the demuxer, which hands its pieces to TakePiece. An object
 * serves one Open: nothing resets atEnd_, offset_ or the buffers for a second.
 */
#include "video_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "packet_header_rewrite.h"

namespace vantor::tool {

namespace {

// The probe in Open reads into a buffer of this size, so kProbeBytes must not be larger.
constexpr size_t kChunkBytes = 1 << 20;
// A header with its extensions and user data is a few hundred bytes; a
// program stream may carry other streams before its video starts. Past these
// the file is not what it claims to be.
constexpr size_t kMaxVideoBytesBeforeHeader = 8 << 20;
constexpr uint64_t kMaxFileBytesBeforeHeader = 64 << 20;

// 0 when unknown (a pipe, say): the size is only a bound and a progress figure.
uint64_t FileSizeOf(FILE* file) {
#if defined(_WIN32)
    const bool seeked = _fseeki64(file, 0, SEEK_END) == 0;
    const int64_t end = seeked ? _ftelli64(file) : -1;
#else
    const bool seeked = fseeko(file, 0, SEEK_END) == 0;
    const int64_t end = seeked ? static_cast<int64_t>(ftello(file)) : -1;
#endif
    // rewind also clears the stream's error flag, so a seek that failed is not taken for a read
    // error by the ferror test in Open.
    std::rewind(file);
    return end > 0 ? static_cast<uint64_t>(end) : 0;
}

}  // namespace

VideoSource::~VideoSource() {
    if (file_)
        std::fclose(file_);
}

bool VideoSource::Open(const std::string& path, std::string* error, VideoBytes bytes) {
    path_ = path;
    bytes_ = bytes;
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    fileSize_ = FileSizeOf(file_);

    chunk_.resize(kChunkBytes);
    const size_t probed = std::fread(chunk_.data(), 1, kProbeBytes, file_);
    if (std::ferror(file_)) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string why;
    size_t start = 0;
    kind_ = ProbeInput(chunk_.data(), probed, &start, &why);
    if (kind_ == InputKind::NotMpegVideo) {
        *error = path + " is not MPEG video: " + why;
        return false;
    }
    // The demuxer must meet a pack header first, and nothing before the
    // header belongs to the stream.
    if (std::fseek(file_, static_cast<long>(start), SEEK_SET) != 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    skippedBytes_ = start;
    const bool packets = bytes_ != VideoBytes::Payload;
    if (packets && kind_ != InputKind::ProgramStream) {
        *error = path + " is no system stream: it has no packets to send whole";
        return false;
    }
    if (kind_ == InputKind::ProgramStream) {
        demuxer_ =
            std::make_unique<ProgramStreamDemuxer>([this](const VideoPayload& piece) { TakePiece(piece); }, packets);
    }
    collectingPayload_ = packets;
    // Whole packets mix headers with video, so the search then runs on payload_, which TakePiece
    // fills alongside buffer_. It is a reference because the chosen vector grows inside the loop.
    std::vector<uint8_t>& searched = packets ? payload_ : buffer_;

    uint64_t fileBytesRead = 0;
    for (;;) {
        std::string headerError;
        const HeaderSearch found = FindSequenceHeader(searched.data(), searched.size(), atEnd_, &header_, &headerError);
        if (found == HeaderSearch::Found)
            break;
        if (found == HeaderSearch::Invalid) {
            if (demuxer_ && demuxer_->VideoStreamId() == 0)
                headerError = "the program stream holds no video stream";
            *error = path + ": " + headerError;
            return false;
        }
        if (searched.size() > kMaxVideoBytesBeforeHeader || fileBytesRead > kMaxFileBytesBeforeHeader) {
            *error = path + ": no complete sequence header in its first " +
                     std::to_string((searched.size() > kMaxVideoBytesBeforeHeader ? kMaxVideoBytesBeforeHeader
                                                                                  : kMaxFileBytesBeforeHeader) >>
                                    20) +
                     " MiB of " + (kind_ == InputKind::ProgramStream ? "video" : "data");
            return false;
        }
        if (!ReadChunk(error))
            return false;
        // A full chunk is counted for each pass, even after a short read or at the end of the
        // file, so the loop is bounded: 65 passes make 65 MiB, which is over the limit of 64.
        fileBytesRead += kChunkBytes;
    }
    collectingPayload_ = false;
    if (packets && header_.mpeg2) {
        *error = path + ": an MPEG-2 program stream; only MPEG-1 system packets are sent whole";
        return false;
    }
    // Payload is handed out from the header on. Packets are handed out from the first one, and
    // only HeaderBytes needs the header's place. The offset is zeroed after this copy, since
    // HeaderBytes already points at the header.
    if (packets)
        headerOffset_ = header_.offset;
    else
        offset_ = header_.offset;
    header_.offset = 0;
    return true;
}

void VideoSource::TakePiece(const VideoPayload& piece) {
    if (piece.packetHeader) {
        // In payload mode neither branch applies, and the packet header is dropped.
        if (bytes_ == VideoBytes::PacketsWithoutTimeStamps)
            AppendHeaderWithoutTimeStamps(piece.data, piece.size, &buffer_);
        else if (bytes_ == VideoBytes::Packets)
            buffer_.insert(buffer_.end(), piece.data, piece.data + piece.size);
        return;
    }
    buffer_.insert(buffer_.end(), piece.data, piece.data + piece.size);
    if (collectingPayload_)
        payload_.insert(payload_.end(), piece.data, piece.data + piece.size);
}

bool VideoSource::ReadChunk(std::string* error) {
    if (atEnd_)
        return true;
    const size_t n = std::fread(chunk_.data(), 1, chunk_.size(), file_);
    if (std::ferror(file_)) {
        *error = "cannot read " + path_ + ": " + std::strerror(errno);
        return false;
    }
    // Drop what was handed out before growing the buffer.
    if (offset_ > 0 && offset_ >= buffer_.size() / 2) {
        // At least half has been handed out, so the erase moves no more bytes than it drops.
        // Pointers that Next gave out earlier are invalid from here on.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset_));
        offset_ = 0;
    }
    if (demuxer_) {
        demuxer_->Feed(chunk_.data(), n);
    } else {
        buffer_.insert(buffer_.end(), chunk_.data(), chunk_.data() + n);
    }
    if (n < chunk_.size()) {
        atEnd_ = true;
        if (demuxer_)
            demuxer_->Finish();
    }
    return true;
}

bool VideoSource::Next(size_t size, const uint8_t** data, size_t* length, std::string* error) {
    while (Available() < size && !atEnd_) {
        if (!ReadChunk(error))
            return false;
    }
    // The last slice may be short: with 1000 bytes asked and 300 left it is 300, and the call
    // after it returns false with *error untouched.
    const size_t n = std::min(size, Available());
    if (n == 0)
        return false;
    *data = buffer_.data() + offset_;
    *length = n;
    offset_ += n;
    return true;
}

}  // namespace vantor::tool
