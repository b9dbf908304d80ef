// Where `vantor encode` puts the coded stream: every sample's bytes, in the
// order they arrive, into one file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/sdk.h"

namespace vantor::tool {

class CodedOutput {
public:
    CodedOutput() = default;
    ~CodedOutput();
    CodedOutput(const CodedOutput&) = delete;
    CodedOutput& operator=(const CodedOutput&) = delete;

    // Creates the file. False with a message.
    bool Open(const std::string& path, std::string* error);
    // The sample's GetActualDataLength bytes. False with a message.
    bool Write(IMediaSample* sample, std::string* error);
    // Flushes and closes; a write error that only shows now is reported here.
    bool Close(std::string* error);

    uint64_t Bytes() const { return bytes_; }
    uint64_t Samples() const { return samples_; }

private:
    std::string path_;
    FILE* file_ = nullptr;
    uint64_t bytes_ = 0;
    uint64_t samples_ = 0;
};

}  // namespace vantor::tool
