// Reads a header's bits, most significant first. A read that runs past the end
// answers 0 and sets a flag that stays set, so a parser reads every element of
// a header and looks at the flag once at its end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantor::mpeg {

class BitReader {
public:
    // The reader never looks at more than `size` bytes from `bytes`.
    BitReader(const uint8_t* bytes, size_t size) : bytes_(bytes), bits_(uint64_t{size} * 8) {}

    // The next `count` bits (0 to 32) as an unsigned number; 0 when they are
    // not all there.
    uint32_t Read(int count) {
        if (position_ > bits_ || bits_ - position_ < static_cast<uint64_t>(count)) {
            position_ += static_cast<uint64_t>(count);
            error_ = true;
            return 0;
        }
        uint64_t value = 0;
        while (count > 0) {
            const int inByte = 8 - static_cast<int>(position_ & 7);
            const int take = count < inByte ? count : inByte;
            const uint32_t byte = bytes_[position_ >> 3];
            value = (value << take) | ((byte >> (inByte - take)) & ((1u << take) - 1));
            position_ += static_cast<uint64_t>(take);
            count -= take;
        }
        return static_cast<uint32_t>(value);
    }
    bool ReadFlag() { return Read(1) != 0; }

    void Skip(uint64_t count) {
        position_ += count;
        if (position_ > bits_)
            error_ = true;
    }

    // Whether any read or skip ran past the end.
    bool Error() const { return error_; }
    uint64_t BitPosition() const { return position_; }

private:
    const uint8_t* bytes_;
    uint64_t bits_;
    uint64_t position_ = 0;
    bool error_ = false;
};

}  // namespace vantor::mpeg
