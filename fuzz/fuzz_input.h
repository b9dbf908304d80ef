// Reads a fuzzer's bytes as a sequence of small decisions and payloads, so that
// one input can drive cuts, flags and data at once. Past the end it answers
// zeros and empty payloads: every input, even an empty one, is a valid run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return offset_ >= size_; }
    size_t Remaining() const { return size_ - offset_; }

    uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
    uint32_t Dword() { return static_cast<uint32_t>(Word() | (uint32_t{Word()} << 16)); }
    int64_t Quad() { return static_cast<int64_t>(Dword() | (uint64_t{Dword()} << 32)); }
    bool Bit() { return (Byte() & 1) != 0; }

    // Up to `most` bytes (fewer at the end); the pointer stays valid for the run.
    const uint8_t* Take(size_t most, size_t* taken) {
        *taken = std::min(most, Remaining());
        const uint8_t* p = data_ + offset_;
        offset_ += *taken;
        return p;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

}  // namespace fuzz
