/*
 * Reads uncompressed 4:2:0 video from a YUV4MPEG2 stream, one picture at a time, into a single
 * reused buffer. Open must succeed first: it measures the file, parses the header line into info_
 * and sizes the buffer from it. NextFrame then alternates between a text line and a fixed-size
 * block of plane bytes. The byte count kept along the way also gives the offset of the first
 * frame, which Rewind seeks to and FramesBySize subtracts. Failures come back as false with a
 * message.
 */
#include "y4m_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vantor::tool {

namespace {

constexpr char kMagic[] = "YUV4MPEG2";
constexpr char kFrameTag[] = "FRAME";
// X tags may carry anything, but a line longer than this is not a header.
constexpr size_t kMaxLineBytes = 64 * 1024;
// The cap also keeps the width + 1 and height + 1 of Y4mInfo::ChromaBytes from wrapping in 32
// bits.
constexpr uint32_t kMaxDimension = 65535;

// The 4:2:0 sitings of the C tag; no tag means 4:2:0 as well.
constexpr const char* kChroma420[] = {"420", "420jpeg", "420mpeg2", "420paldv"};

// Digits only, so a sign, a space or an empty text is refused, and *value is left alone on
// failure. Ten digits are enough for 4294967295 and can't overflow the 64-bit sum, so one range
// check after the loop suffices: 4294967296 gets through the loop and is refused there.
bool ParseNumber(const std::string& text, uint32_t* value) {
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFu)
        return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// "30000:1001" gives 30000 and 1001; "25" fails for want of a colon, and "25:1:1" because the
// second half, "1:1", is not a number. The numerator may already be stored when the denominator
// fails.
bool ParseRatio(const std::string& text, uint32_t* numerator, uint32_t* denominator) {
    const size_t colon = text.find(':');
    return colon != std::string::npos && ParseNumber(text.substr(0, colon), numerator) &&
           ParseNumber(text.substr(colon + 1), denominator);
}

bool ParseDimension(const std::string& text, uint32_t* value) {
    return ParseNumber(text, value) && *value >= 1 && *value <= kMaxDimension;
}

// Stores one tag's value in info. A failure may leave info partly changed, which is why
// ParseY4mStreamHeader passes a local copy.
bool ParseTag(char tag, const std::string& value, Y4mInfo* info, std::string* error) {
    switch (tag) {
        case 'W':
            if (!ParseDimension(value, &info->width)) {
                *error = "its width W" + value + " is not a number from 1 to " + std::to_string(kMaxDimension);
                return false;
            }
            return true;
        case 'H':
            if (!ParseDimension(value, &info->height)) {
                *error = "its height H" + value + " is not a number from 1 to " + std::to_string(kMaxDimension);
                return false;
            }
            return true;
        case 'F':
            if (!ParseRatio(value, &info->rateNumerator, &info->rateDenominator) || info->rateNumerator == 0 ||
                info->rateDenominator == 0) {
                *error = "its frame rate F" + value + " is not a ratio of two positive numbers";
                return false;
            }
            return true;
        case 'A':
            if (!ParseRatio(value, &info->aspectX, &info->aspectY)) {
                *error = "its sample aspect A" + value + " is not a ratio";
                return false;
            }
            // Either half 0 says nothing.
            if (info->aspectX == 0 || info->aspectY == 0)
                info->aspectX = info->aspectY = 0;
            return true;
        case 'I':
            if (value == "p")
                info->interlace = Y4mInterlace::Progressive;
            else if (value == "t")
                info->interlace = Y4mInterlace::TopFieldFirst;
            else if (value == "b")
                info->interlace = Y4mInterlace::BottomFieldFirst;
            else if (value == "m" || value == "?")
                info->interlace = Y4mInterlace::Unknown;
            else {
                *error = "its interlace tag I" + value + " is none of Ip, It, Ib, Im, I?";
                return false;
            }
            return true;
        case 'C':
            for (const char* accepted : kChroma420) {
                if (value == accepted) {
                    info->chroma = value;
                    return true;
                }
            }
            *error = "its pictures are C" + value +
                     ", not 8-bit 4:2:0 (C420, C420jpeg, C420mpeg2 or C420paldv); convert them first, for "
                     "instance with ffmpeg -pix_fmt yuv420p";
            return false;
        default:
            // X tags and tags of later versions of the format carry nothing we use.
            return true;
    }
}

// 0 when unknown (a pipe, say): the size only feeds the progress line.
uint64_t FileSizeOf(FILE* file) {
#if defined(_WIN32)
    const bool seeked = _fseeki64(file, 0, SEEK_END) == 0;
    const int64_t end = seeked ? _ftelli64(file) : -1;
#else
    const bool seeked = fseeko(file, 0, SEEK_END) == 0;
    const int64_t end = seeked ? static_cast<int64_t>(ftello(file)) : -1;
#endif
    // Puts the position back at the start, so this has to run before the header is read.
    std::rewind(file);
    return end > 0 ? static_cast<uint64_t>(end) : 0;
}

bool SeekTo(FILE* file, uint64_t offset) {
#if defined(_WIN32)
    return _fseeki64(file, static_cast<int64_t>(offset), SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

}  // namespace

bool ParseY4mStreamHeader(const std::string& line, Y4mInfo* info, std::string* error) {
    const size_t magic = sizeof kMagic - 1;
    // A line shorter than the magic already fails the compare, so line[magic] is read only when it
    // exists. The space check refuses a longer word such as "YUV4MPEG25".
    if (line.compare(0, magic, kMagic) != 0 || (line.size() > magic && line[magic] != ' ')) {
        *error = "it is not a YUV4MPEG2 file";
        return false;
    }
    Y4mInfo parsed;
    bool haveWidth = false, haveHeight = false, haveRate = false;
    size_t i = magic;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        // For the last tag find returns npos, which min turns into the line's end. In "W720 H576"
        // the first tag ends at the space, and its value is the three characters "720".
        const size_t end = std::min(line.find(' ', i), line.size());
        const char tag = line[i];
        if (!ParseTag(tag, line.substr(i + 1, end - i - 1), &parsed, error))
            return false;
        haveWidth |= tag == 'W';
        haveHeight |= tag == 'H';
        haveRate |= tag == 'F';
        i = end;
    }
    if (!haveWidth || !haveHeight) {
        *error = "its header gives no picture size (W and H)";
        return false;
    }
    if (!haveRate) {
        *error = "its header gives no frame rate (F)";
        return false;
    }
    *info = parsed;
    return true;
}

Y4mReader::~Y4mReader() {
    if (file_)
        std::fclose(file_);
}

// The newline is counted in bytesRead_ though not stored. A last line without a newline still
// returns true, and the call after it returns false. The limit counts stored bytes: a line of
// exactly limit bytes passes, and one more byte sets tooLong with the rest of the line left
// unread.
bool Y4mReader::ReadLine(std::string* line, size_t limit, bool* tooLong) {
    line->clear();
    *tooLong = false;
    for (;;) {
        const int c = std::fgetc(file_);
        if (c == EOF)
            return !line->empty();
        ++bytesRead_;
        if (c == '\n')
            return true;
        if (line->size() >= limit) {
            *tooLong = true;
            return true;
        }
        line->push_back(static_cast<char>(c));
    }
}

bool Y4mReader::Open(const std::string& path, std::string* error) {
    path_ = path;
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    fileSize_ = FileSizeOf(file_);
    std::string line;
    bool tooLong = false;
    std::string why;
    if (!ReadLine(&line, kMaxLineBytes, &tooLong)) {
        *error = std::ferror(file_) ? "cannot read " + path + ": " + std::strerror(errno)
                                    : path + " is empty, not a YUV4MPEG2 file";
        return false;
    }
    if (tooLong || !ParseY4mStreamHeader(line, &info_, &why)) {
        *error = path + ": " + (tooLong ? std::string("it is not a YUV4MPEG2 file") : why);
        return false;
    }
    // The newline is included, so this is the offset of the first FRAME record.
    headerBytes_ = bytesRead_;
    frame_.resize(info_.FrameBytes());
    return true;
}

bool Y4mReader::NextFrame(const uint8_t** planes, std::string* error) {
    // Callers tell the end of the file from a failure by the empty message, so an old one must not
    // survive.
    error->clear();
    std::string line;
    bool tooLong = false;
    const std::string which = "frame " + std::to_string(framesRead_ + 1);
    if (!ReadLine(&line, kMaxLineBytes, &tooLong)) {
        if (std::ferror(file_))
            *error = "cannot read " + path_ + ": " + std::strerror(errno);
        return false;
    }
    const size_t tag = sizeof kFrameTag - 1;
    // Parameters after "FRAME " are accepted and ignored.
    if (tooLong || line.compare(0, tag, kFrameTag) != 0 || (line.size() > tag && line[tag] != ' ')) {
        *error = path_ + ": " + which + " does not start with a FRAME record";
        return false;
    }
    const size_t got = std::fread(frame_.data(), 1, frame_.size(), file_);
    // A partial frame counts towards the bytes read but not towards framesRead_.
    bytesRead_ += got;
    if (got != frame_.size()) {
        *error = std::ferror(file_) ? "cannot read " + path_ + ": " + std::strerror(errno)
                                    : path_ + " ends inside " + which + " (" + std::to_string(got) + " of its " +
                                          std::to_string(frame_.size()) + " bytes)";
        return false;
    }
    ++framesRead_;
    *planes = frame_.data();
    return true;
}

bool Y4mReader::Rewind(std::string* error) {
    if (!SeekTo(file_, headerBytes_)) {
        *error = "cannot seek in " + path_ + ": " + std::strerror(errno);
        return false;
    }
    // Seeking resets only the end-of-file mark; a leftover error mark would make NextFrame report
    // the next normal end as a read failure.
    std::clearerr(file_);
    bytesRead_ = headerBytes_;
    framesRead_ = 0;
    return true;
}

uint64_t Y4mReader::FramesBySize() const {
    // sizeof counts the terminating zero, which stands in for the newline: 6 bytes. At 720x576 the
    // planes take 414720 + 2 * 103680 = 622080 bytes, so a record is 622086.
    const uint64_t record = sizeof kFrameTag + info_.FrameBytes();  // "FRAME\n" and the planes
    // The first test covers an unknown size of 0 and keeps the unsigned subtraction from wrapping.
    // A remainder means that some record has parameters or is cut short.
    if (fileSize_ <= headerBytes_ || (fileSize_ - headerBytes_) % record != 0)
        return 0;
    return (fileSize_ - headerBytes_) / record;
}

}  // namespace vantor::tool
