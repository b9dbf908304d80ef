// Reads a coded stream back bit by bit, most significant first, and finds
// start codes: enough to check the syntax the encoder writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace refenc_test {

class BitReader {
public:
    explicit BitReader(const std::vector<uint8_t>& bytes, size_t byteOffset = 0)
        : bytes(bytes), position(byteOffset * 8) {}
    uint32_t Read(int count) {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i, ++position) {
            const size_t byte = position / 8;
            const uint32_t bit = byte < bytes.size() ? (bytes[byte] >> (7 - position % 8)) & 1 : 0;
            v = (v << 1) | bit;
        }
        return v;
    }
    // The next `count` bits as a 0/1 string.
    std::string Bits(int count) {
        std::string s;
        for (int i = 0; i < count; ++i)
            s += Read(1) ? '1' : '0';
        return s;
    }
    size_t Position() const { return position; }

private:
    const std::vector<uint8_t>& bytes;
    size_t position;
};

// Byte offsets of every 00 00 01 xx with its code xx.
inline std::vector<std::pair<size_t, uint8_t>> StartCodes(const std::vector<uint8_t>& bytes) {
    std::vector<std::pair<size_t, uint8_t>> codes;
    for (size_t i = 0; i + 3 < bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1)
            codes.emplace_back(i, bytes[i + 3]);
    return codes;
}

}  // namespace refenc_test
