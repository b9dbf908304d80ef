// Start codes of MPEG video and system streams: 00 00 01 followed by one byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantor::tool {

inline constexpr uint8_t kPictureStartCode = 0x00;
inline constexpr uint8_t kUserDataStartCode = 0xB2;
inline constexpr uint8_t kSequenceHeaderCode = 0xB3;
inline constexpr uint8_t kExtensionStartCode = 0xB5;
inline constexpr uint8_t kSequenceEndCode = 0xB7;
inline constexpr uint8_t kGroupStartCode = 0xB8;
inline constexpr uint8_t kProgramEndCode = 0xB9;
inline constexpr uint8_t kPackStartCode = 0xBA;
inline constexpr uint8_t kSystemHeaderStartCode = 0xBB;

inline constexpr size_t kNoPosition = static_cast<size_t>(-1);

// The offset of the first 00 00 01 prefix at or after `from` whose code byte
// lies in the buffer, or kNoPosition.
inline size_t FindStartCode(const uint8_t* data, size_t size, size_t from) {
    for (size_t i = from; i + 3 < size; ++i) {
        if (data[i + 2] > 1) {
            i += 2;  // no prefix can start at i, i + 1 or i + 2
            continue;
        }
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            return i;
    }
    return kNoPosition;
}

}  // namespace vantor::tool
