/*
 * Sends each decoded sample to a raw file or through a Y4mWriter, or merely counts it for the Null
 * kind. Open chooses the route once and must come first; Write and Close then follow it by looking
 * at kind_, y4m_ and file_. The y4m writer works on the FILE opened here, so Close lets it finish
 * before closing the file.
 */
#include "picture_output.h"

#include <cerrno>
#include <cstring>

namespace vantor::tool {

// Covers the case where Close was not called; an fclose error goes unreported here.
PictureOutput::~PictureOutput() {
    if (file_)
        std::fclose(file_);
}

bool PictureOutput::Open(const DecodeOptions& options, const Y4mStreamInfo& info, std::string* error) {
    kind_ = options.outputKind;
    path_ = options.output;
    if (kind_ == OutputKind::Null)
        return true;
    // Tested before fopen, because "wb" would already have emptied an existing file by the time
    // the format was refused.
    if (kind_ == OutputKind::Y4m && !Y4mSupports(options.format, error))
        return false;
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_) {
        *error = "cannot create " + path_ + ": " + std::strerror(errno);
        return false;
    }
    if (kind_ == OutputKind::Y4m)
        y4m_ = std::make_unique<Y4mWriter>(file_, info, options.format);
    return true;
}

bool PictureOutput::Write(IMediaSample* sample, std::string* error) {
    BYTE* data = nullptr;
    const LONG length = sample->GetActualDataLength();
    if (FAILED(sample->GetPointer(&data)) || !data || length < 0) {
        *error = "the decoder delivered an unreadable sample";
        return false;
    }
    // Counted before the write, so Frames() includes a picture whose write then fails.
    ++frames_;
    if (kind_ == OutputKind::Null)
        return true;
    if (y4m_) {
        if (!y4m_->WriteFrame(data, static_cast<size_t>(length), error)) {
            *error = path_ + ": " + *error;
            return false;
        }
        return true;
    }
    if (std::fwrite(data, 1, static_cast<size_t>(length), file_) != static_cast<size_t>(length)) {
        *error = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool PictureOutput::Close(std::string* error) {
    bool ok = true;
    if (y4m_ && !y4m_->Finish(error)) {
        *error = path_ + ": " + *error;
        ok = false;
    }
    if (file_) {
        const bool closed = std::fclose(file_) == 0;
        // Cleared even when fclose failed, since the handle is gone either way and the destructor
        // must not close it again. An earlier message from Finish is kept over the one from
        // fclose.
        file_ = nullptr;
        if (!closed && ok) {
            *error = "cannot write " + path_ + ": " + std::strerror(errno);
            ok = false;
        }
    }
    return ok;
}

}  // namespace vantor::tool
