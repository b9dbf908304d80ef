// Where decoded pictures go: a .y4m file, a raw file of the output samples'
// bytes, or nowhere (`null`).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "command_line.h"
#include "platform/sdk.h"
#include "y4m_writer.h"

namespace vantor::tool {

class PictureOutput {
public:
    ~PictureOutput();

    // Creates the file (not for Null). False with a message.
    bool Open(const DecodeOptions& options, const Y4mStreamInfo& info, std::string* error);
    // The sample's GetActualDataLength bytes, converted for .y4m.
    bool Write(IMediaSample* sample, std::string* error);
    // Flushes and closes; a write error that only shows now is reported here.
    bool Close(std::string* error);

    uint64_t Frames() const { return frames_; }

private:
    OutputKind kind_ = OutputKind::Null;
    std::string path_;
    FILE* file_ = nullptr;
    std::unique_ptr<Y4mWriter> y4m_;
    uint64_t frames_ = 0;
};

}  // namespace vantor::tool
