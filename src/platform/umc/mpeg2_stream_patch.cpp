#include "platform/umc/mpeg2_stream_patch.h"

namespace UMC {

namespace {

constexpr size_t kStartCodeBits = 32;

// Bit offsets after a sequence_header_code: horizontal and vertical size,
// aspect ratio and frame rate codes come first.
constexpr size_t kBitRateBit = 32;
constexpr size_t kVbvBit = kBitRateBit + 18 + 1;  // after bit_rate_value and marker_bit
constexpr size_t kConstrainedBit = kVbvBit + 10;
// After a sequence_extension's start code: extension_start_code_identifier,
// profile_and_level_indication, progressive_sequence, chroma_format, the size
// extensions.
constexpr size_t kBitRateExtensionBit = 4 + 8 + 1 + 2 + 2 + 2;
constexpr size_t kVbvExtensionBit = kBitRateExtensionBit + 12 + 1;  // after marker_bit
constexpr size_t kSequenceExtensionBytes = 10;
constexpr size_t kSequenceHeaderBytes = 12;
// After a picture_start_code: temporal_reference, picture_coding_type.
constexpr size_t kVbvDelayBit = 10 + 3;
constexpr size_t kPictureHeaderBytes = 8;

// The sequence_extension (identifier 1) between the header and the group.
size_t FindSequenceExtension(const uint8_t* bytes, size_t size, size_t header) {
    const size_t end = FindStartCode(bytes, size, kGroupStartCode, header + 4);
    for (size_t at = FindStartCode(bytes, size, kExtensionStartCode, header + 4); at < end && at != kNoStartCode;
         at = FindStartCode(bytes, size, kExtensionStartCode, at + 4))
        if (at + kSequenceExtensionBytes <= size && (bytes[at + 4] >> 4) == 1)
            return at;
    return kNoStartCode;
}

bool IsStartCode(const uint8_t* bytes, size_t size, size_t at, uint8_t code, size_t length) {
    return at <= size && size - at >= length && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 &&
           bytes[at + 3] == code;
}

}  // namespace

size_t FindStartCode(const uint8_t* bytes, size_t size, uint8_t code, size_t from) {
    for (size_t at = from; at + 4 <= size; ++at)
        if (bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 && bytes[at + 3] == code)
            return at;
    return kNoStartCode;
}

uint32_t ReadBits(const uint8_t* bytes, size_t offset, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++offset)
        value = (value << 1) | ((bytes[offset / 8] >> (7 - offset % 8)) & 1u);
    return value;
}

void WriteBits(uint8_t* bytes, size_t offset, int count, uint32_t value) {
    for (int i = count - 1; i >= 0; --i, ++offset) {
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (offset % 8));
        if ((value >> i) & 1u)
            bytes[offset / 8] |= mask;
        else
            bytes[offset / 8] &= static_cast<uint8_t>(~mask);
    }
}

bool ReadSequenceFields(const uint8_t* bytes, size_t size, size_t header, bool mpeg2, SequenceFields* fields) {
    if (!IsStartCode(bytes, size, header, kSequenceHeaderCode, kSequenceHeaderBytes))
        return false;
    const size_t base = (header * 8) + kStartCodeBits;
    fields->bitRateValue = ReadBits(bytes, base + kBitRateBit, 18);
    fields->vbvBufferSize = ReadBits(bytes, base + kVbvBit, 10);
    fields->constrainedParameters = ReadBits(bytes, base + kConstrainedBit, 1) != 0;
    if (!mpeg2)
        return true;
    const size_t extension = FindSequenceExtension(bytes, size, header);
    if (extension == kNoStartCode)
        return false;
    const size_t extensionBase = (extension * 8) + kStartCodeBits;
    fields->bitRateValue |= ReadBits(bytes, extensionBase + kBitRateExtensionBit, 12) << 18;
    fields->vbvBufferSize |= ReadBits(bytes, extensionBase + kVbvExtensionBit, 8) << 10;
    return true;
}

bool WriteSequenceFields(uint8_t* bytes, size_t size, size_t header, bool mpeg2, const SequenceFields& fields) {
    if (!IsStartCode(bytes, size, header, kSequenceHeaderCode, kSequenceHeaderBytes))
        return false;
    size_t extension = kNoStartCode;
    if (mpeg2 && (extension = FindSequenceExtension(bytes, size, header)) == kNoStartCode)
        return false;
    const size_t base = (header * 8) + kStartCodeBits;
    WriteBits(bytes, base + kBitRateBit, 18, fields.bitRateValue & 0x3FFFF);
    WriteBits(bytes, base + kVbvBit, 10, fields.vbvBufferSize & 0x3FF);
    WriteBits(bytes, base + kConstrainedBit, 1, fields.constrainedParameters ? 1 : 0);
    if (mpeg2) {
        const size_t extensionBase = (extension * 8) + kStartCodeBits;
        WriteBits(bytes, extensionBase + kBitRateExtensionBit, 12, (fields.bitRateValue >> 18) & 0xFFF);
        WriteBits(bytes, extensionBase + kVbvExtensionBit, 8, (fields.vbvBufferSize >> 10) & 0xFF);
    }
    return true;
}

bool ReadVbvDelay(const uint8_t* bytes, size_t size, size_t picture, uint32_t* delay) {
    if (!IsStartCode(bytes, size, picture, kPictureStartCode, kPictureHeaderBytes))
        return false;
    *delay = ReadBits(bytes, (picture * 8) + kStartCodeBits + kVbvDelayBit, 16);
    return true;
}

bool WriteVbvDelay(uint8_t* bytes, size_t size, size_t picture, uint32_t delay) {
    if (!IsStartCode(bytes, size, picture, kPictureStartCode, kPictureHeaderBytes))
        return false;
    WriteBits(bytes, (picture * 8) + kStartCodeBits + kVbvDelayBit, 16, delay);
    return true;
}

}  // namespace UMC
