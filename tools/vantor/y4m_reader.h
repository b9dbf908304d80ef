// YUV4MPEG2 input for `vantor encode`: the stream header's tags (W, H, F, A, I,
// C; X and unknown tags are passed over) and the FRAME records that follow,
// 4:2:0 only. A frame's planes are Y, then Cb, then Cr, without row padding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vantor::tool {

enum class Y4mInterlace {
    Progressive,       // Ip
    TopFieldFirst,     // It
    BottomFieldFirst,  // Ib
    Unknown,           // I?, Im or no tag: the header does not say one order for all frames
};

struct Y4mInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rateNumerator = 0;
    uint32_t rateDenominator = 0;
    // Sample aspect ratio; 0:0 is unknown.
    uint32_t aspectX = 0;
    uint32_t aspectY = 0;
    Y4mInterlace interlace = Y4mInterlace::Unknown;
    // The C tag's value ("420mpeg2"), empty when the header has none.
    std::string chroma;

    size_t LumaBytes() const { return size_t{width} * height; }
    size_t ChromaBytes() const { return size_t{(width + 1) / 2} * ((height + 1) / 2); }
    size_t FrameBytes() const { return LumaBytes() + 2 * ChromaBytes(); }
};

// Reads a stream header line (the magic included, the newline not). False
// with a message for a line that is not a YUV4MPEG2 header, lacks W, H or F,
// carries a tag value it cannot read, or describes pictures other than 8-bit
// 4:2:0 ones.
bool ParseY4mStreamHeader(const std::string& line, Y4mInfo* info, std::string* error);

class Y4mReader {
public:
    Y4mReader() = default;
    ~Y4mReader();
    Y4mReader(const Y4mReader&) = delete;
    Y4mReader& operator=(const Y4mReader&) = delete;

    // Opens `path` and reads its stream header. False with a message naming the file.
    bool Open(const std::string& path, std::string* error);
    const Y4mInfo& Info() const { return info_; }

    // The next frame's planes (Info().FrameBytes() bytes, valid until the next
    // call). False at the end of the file (with `error` left empty) or, with a
    // message, for a FRAME record that is malformed or cut short.
    bool NextFrame(const uint8_t** planes, std::string* error);
    // Back to the first frame.
    bool Rewind(std::string* error);

    // 0 when unknown (a pipe).
    uint64_t FileSize() const { return fileSize_; }
    uint64_t BytesRead() const { return bytesRead_; }
    uint64_t FramesRead() const { return framesRead_; }
    // The number of frames when every record is a plain "FRAME\n" (as most
    // writers make them), judged from the file size; 0 when it cannot be told.
    uint64_t FramesBySize() const;

private:
    // A line up to '\n' (not included); false at the end of the file.
    bool ReadLine(std::string* line, size_t limit, bool* tooLong);

    std::string path_;
    FILE* file_ = nullptr;
    Y4mInfo info_;
    uint64_t fileSize_ = 0;
    uint64_t headerBytes_ = 0;
    uint64_t bytesRead_ = 0;
    uint64_t framesRead_ = 0;
    std::vector<uint8_t> frame_;
};

}  // namespace vantor::tool
