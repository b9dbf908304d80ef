/*
 * Reads and overwrites fields inside MPEG-1/2 headers that are already coded, without moving a
 * byte. Each reader and writer first checks that the expected start code stands at the given byte
 * offset with enough bytes behind it. Readers then parse from just after that code, while writers
 * turn the byte offset into an absolute bit position and go through WriteBits. For MPEG-2, bit
 * rate and VBV size are split between the sequence header and its extension, so both halves are
 * joined on reading and divided on writing.
 */
#include "platform/umc/mpeg2_stream_patch.h"

#include "mpeg/bit_reader.h"
#include "mpeg/sequence_header.h"
#include "mpeg/start_codes.h"

namespace UMC {

namespace {

using namespace vantor::mpeg;

constexpr size_t kStartCodeBits = 32;

// Bit offsets after a sequence_header_code: horizontal and vertical size,
// aspect ratio and frame rate codes come first.
constexpr size_t kBitRateBit = 32;
// 32 + 18 + 1 = 51, so the ten VBV bits are 51..60 and the constrained flag is bit 61.
constexpr size_t kVbvBit = kBitRateBit + 18 + 1;  // after bit_rate_value and marker_bit
constexpr size_t kConstrainedBit = kVbvBit + 10;
// After a sequence_extension's start code: extension_start_code_identifier,
// profile_and_level_indication, progressive_sequence, chroma_format, the size
// extensions.
constexpr size_t kBitRateExtensionBit = 4 + 8 + 1 + 2 + 2 + 2;
constexpr size_t kVbvExtensionBit = kBitRateExtensionBit + 12 + 1;  // after marker_bit
constexpr size_t kSequenceExtensionBytes = 10;
// The last field touched, bit 61 after the start code, lies in byte 4 + 61 / 8 = 11, so 12 bytes
// cover it.
constexpr size_t kSequenceHeaderBytes = 12;
// After a picture_start_code: temporal_reference, picture_coding_type.
constexpr size_t kVbvDelayBit = 10 + 3;
// vbv_delay fills bits 13..28 after the start code, which end in byte 7.
constexpr size_t kPictureHeaderBytes = 8;

// The sequence_extension between the header and the group.
size_t FindSequenceExtension(const uint8_t* bytes, size_t size, size_t header) {
    // Bounding the search by the group start code keeps extensions that belong to later pictures
    // out of it. Other extensions before the group are stepped over by their identifier.
    const size_t end = FindStartCodeOf(bytes, size, kGroupStartCode, header + 4);
    for (size_t at = FindStartCodeOf(bytes, size, kExtensionStartCode, header + 4); at < end && at != kNoStartCode;
         at = FindStartCodeOf(bytes, size, kExtensionStartCode, at + 4))
        if (at + kSequenceExtensionBytes <= size && (bytes[at + 4] >> 4) == kSequenceExtensionId)
            return at;
    return kNoStartCode;
}

// A start code with at least `length` bytes from it.
bool IsStartCode(const uint8_t* bytes, size_t size, size_t at, uint8_t code, size_t length) {
    return HasStartCodeAt(bytes, size, at, code) && size - at >= length;
}

}  // namespace

// Changes only the `count` bits addressed, so marker bits and neighbouring fields keep their
// values; higher bits of `value` are ignored. There is no bounds check: callers must have verified
// the length. Bit 13, for example, is mask 0x04 of byte 1.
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
    // The fields lie in the bytes checked: a quantiser matrix after them may
    // run past the end, which does not matter here.
    SequenceHeader parsed;
    BitReader headerBits(bytes + header + 4, size - header - 4);
    ReadSequenceHeaderFields(headerBits, &parsed);
    fields->bitRateValue = parsed.bit_rate_value;
    fields->vbvBufferSize = parsed.vbv_buffer_size_value;
    fields->constrainedParameters = parsed.constrained_parameters_flag;
    if (!mpeg2)
        return true;
    // When this search fails, `fields` already holds the header's low parts, so callers may use it
    // only after true.
    const size_t at = FindSequenceExtension(bytes, size, header);
    if (at == kNoStartCode)
        return false;
    SequenceExtension extension;
    BitReader extensionBits(bytes + at + 4, size - at - 4);
    extensionBits.Skip(4);  // extension_start_code_identifier
    ReadSequenceExtension(extensionBits, &extension);
    fields->bitRateValue |= uint32_t{extension.bit_rate_extension} << 18;
    fields->vbvBufferSize |= uint32_t{extension.vbv_buffer_size_extension} << 10;
    return true;
}

bool WriteSequenceFields(uint8_t* bytes, size_t size, size_t header, bool mpeg2, const SequenceFields& fields) {
    if (!IsStartCode(bytes, size, header, kSequenceHeaderCode, kSequenceHeaderBytes))
        return false;
    // The extension is located before the first write, so a false return leaves the bytes
    // untouched.
    size_t extension = kNoStartCode;
    if (mpeg2 && (extension = FindSequenceExtension(bytes, size, header)) == kNoStartCode)
        return false;
    const size_t base = (header * 8) + kStartCodeBits;
    // A bitRateValue of 300000 puts 37856 here and 1 in the extension. For MPEG-1 the bits above
    // the 18th are dropped.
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
    BitReader bits(bytes + picture + 4, size - picture - 4);
    bits.Skip(kVbvDelayBit);
    *delay = bits.Read(16);
    return true;
}

bool WriteVbvDelay(uint8_t* bytes, size_t size, size_t picture, uint32_t delay) {
    if (!IsStartCode(bytes, size, picture, kPictureStartCode, kPictureHeaderBytes))
        return false;
    // Only the low 16 bits of `delay` are stored.
    WriteBits(bytes, (picture * 8) + kStartCodeBits + kVbvDelayBit, 16, delay);
    return true;
}

}  // namespace UMC
