/*
 * Writes coded samples one after another to a file and keeps totals of what was written. Open
 * comes first, then Write for each sample, then Close, whose result matters because buffered data
 * may fail to reach the disk only there.
 */
#include "coded_output.h"

#include <cerrno>
#include <cstring>

namespace vantor::tool {

CodedOutput::~CodedOutput() {
    if (file_)
        std::fclose(file_);
}

bool CodedOutput::Open(const std::string& path, std::string* error) {
    path_ = path;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool CodedOutput::Write(IMediaSample* sample, std::string* error) {
    BYTE* data = nullptr;
    const LONG length = sample->GetActualDataLength();
    if (FAILED(sample->GetPointer(&data)) || !data || length < 0 || length > sample->GetSize()) {
        *error = "the encoder delivered an unreadable sample";
        return false;
    }
    if (!file_) {
        *error = "no output file is open";
        return false;
    }
    if (std::fwrite(data, 1, static_cast<size_t>(length), file_) != static_cast<size_t>(length)) {
        *error = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    bytes_ += static_cast<uint64_t>(length);
    ++samples_;
    return true;
}

bool CodedOutput::Close(std::string* error) {
    if (!file_)
        return true;
    // fclose ends the stream even when it reports an error, so the pointer is cleared either way;
    // otherwise the destructor would close it a second time.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) {
        *error = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace vantor::tool
