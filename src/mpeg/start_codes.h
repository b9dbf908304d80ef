// Start codes of MPEG-1/2 video and system streams: the prefix 00 00 01 and one
// code byte (ISO/IEC 13818-2 table 6-1, 11172-2 2.4.2; the system codes of
// 13818-1 table 2-18 and 11172-1).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantor::mpeg {

// Video codes.
inline constexpr uint8_t kPictureStartCode = 0x00;
inline constexpr uint8_t kFirstSliceStartCode = 0x01;  // slice_vertical_position 1
inline constexpr uint8_t kLastSliceStartCode = 0xAF;
// 0xB0 and 0xB1 are reserved.
inline constexpr uint8_t kUserDataStartCode = 0xB2;
inline constexpr uint8_t kSequenceHeaderCode = 0xB3;
inline constexpr uint8_t kSequenceErrorCode = 0xB4;
inline constexpr uint8_t kExtensionStartCode = 0xB5;
// 0xB6 is reserved.
inline constexpr uint8_t kSequenceEndCode = 0xB7;
inline constexpr uint8_t kGroupStartCode = 0xB8;

// System codes: 0xB9 to 0xFF; from 0xBC on they are the stream_id of a packet.
inline constexpr uint8_t kProgramEndCode = 0xB9;  // MPEG_program_end_code (MPEG-1: ISO_11172_end_code)
inline constexpr uint8_t kPackStartCode = 0xBA;
inline constexpr uint8_t kSystemHeaderStartCode = 0xBB;
inline constexpr uint8_t kProgramStreamMapId = 0xBC;
inline constexpr uint8_t kPrivateStream1Id = 0xBD;
inline constexpr uint8_t kPaddingStreamId = 0xBE;
inline constexpr uint8_t kPrivateStream2Id = 0xBF;
inline constexpr uint8_t kFirstAudioStreamId = 0xC0;
inline constexpr uint8_t kLastAudioStreamId = 0xDF;
inline constexpr uint8_t kFirstVideoStreamId = 0xE0;
inline constexpr uint8_t kLastVideoStreamId = 0xEF;

constexpr bool IsSliceStartCode(uint8_t code) { return code >= kFirstSliceStartCode && code <= kLastSliceStartCode; }
constexpr bool IsSystemStartCode(uint8_t code) { return code >= kProgramEndCode; }
constexpr bool IsVideoStreamId(uint8_t code) { return code >= kFirstVideoStreamId && code <= kLastVideoStreamId; }

// The whole 32-bit start code, as a bit writer puts it.
constexpr uint32_t StartCodeWord(uint8_t code) { return 0x00000100u | code; }

// extension_start_code_identifier (13818-2 table 6-2); 0, 6 and 13 to 15 are reserved.
inline constexpr uint8_t kSequenceExtensionId = 1;
inline constexpr uint8_t kSequenceDisplayExtensionId = 2;
inline constexpr uint8_t kQuantMatrixExtensionId = 3;
inline constexpr uint8_t kCopyrightExtensionId = 4;
inline constexpr uint8_t kSequenceScalableExtensionId = 5;
inline constexpr uint8_t kPictureDisplayExtensionId = 7;
inline constexpr uint8_t kPictureCodingExtensionId = 8;
inline constexpr uint8_t kPictureSpatialScalableExtensionId = 9;
inline constexpr uint8_t kPictureTemporalScalableExtensionId = 10;
inline constexpr uint8_t kCameraParametersExtensionId = 11;
inline constexpr uint8_t kItuTExtensionId = 12;

inline constexpr size_t kNoStartCode = static_cast<size_t>(-1);

// True when bytes[at, at + 4) lie inside the `size` bytes and are 00 00 01 `code`.
constexpr bool HasStartCodeAt(const uint8_t* bytes, size_t size, size_t at, uint8_t code) {
    return at < size && size - at >= 4 && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 &&
           bytes[at + 3] == code;
}

// The offset of the first start code that begins at or after `from` and lies
// wholly inside the `size` bytes (prefix and code byte), or kNoStartCode.
// `from` may be anywhere, also past the end; `bytes` may be null when `size` is 0.
// Zeros before a prefix are stuffing: 00 00 00 01 B3 has its start code at 1.
size_t FindStartCode(const uint8_t* bytes, size_t size, size_t from = 0);

// The same for the first start code whose code byte is `code`.
size_t FindStartCodeOf(const uint8_t* bytes, size_t size, uint8_t code, size_t from = 0);

}  // namespace vantor::mpeg
