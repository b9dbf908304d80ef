// sequence_header() and the extensions that belong to it, as ISO/IEC 13818-2
// 6.2.2.1, 6.2.2.3 and 6.2.2.4 give them (11172-2 2.4.2.3 for MPEG-1): the
// elements in the standard's order and under its names, the values they take
// in 6.3.3, 6.3.5 and 6.3.6.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "mpeg/bit_reader.h"
#include "mpeg/start_codes.h"

namespace vantor::mpeg {

struct Ratio {
    uint32_t numerator = 0;
    uint32_t denominator = 0;
};

enum class ChromaFormat : uint8_t { kReserved = 0, k420 = 1, k422 = 2, k444 = 3 };

// sequence_extension(): its presence makes a stream MPEG-2.
struct SequenceExtension {
    uint8_t profile_and_level_indication = 0;
    bool progressive_sequence = false;
    ChromaFormat chroma_format = ChromaFormat::k420;
    uint8_t horizontal_size_extension = 0;  // 2 bits
    uint8_t vertical_size_extension = 0;    // 2 bits
    uint16_t bit_rate_extension = 0;        // 12 bits
    bool marker_bit = false;
    uint8_t vbv_buffer_size_extension = 0;
    bool low_delay = false;
    uint8_t frame_rate_extension_n = 0;  // 2 bits
    uint8_t frame_rate_extension_d = 0;  // 5 bits
};

// sequence_display_extension(). Without colour_description the colour codes
// stay 1 (ITU-R BT.709), the values a decoder assumes then.
struct SequenceDisplayExtension {
    uint8_t video_format = 0;  // 3 bits: component, PAL, NTSC, SECAM, MAC, unspecified
    bool colour_description = false;
    uint8_t colour_primaries = 1;
    uint8_t transfer_characteristics = 1;
    uint8_t matrix_coefficients = 1;
    uint16_t display_horizontal_size = 0;  // 14 bits
    bool marker_bit = false;
    uint16_t display_vertical_size = 0;  // 14 bits
};

// bit_rate_value with all 18 bits set: an MPEG-1 stream of variable bit rate.
inline constexpr uint32_t kMpeg1VariableBitRate = 0x3FFFF;

// Values of the header that the standard forbids or reserves, as flags.
enum SequenceHeaderFault : uint32_t {
    kSizeValueZero = 1u << 0,           // horizontal or vertical_size_value 0 (a size that is a multiple of 4096)
    kMarkerBitZero = 1u << 1,           // the header's marker_bit
    kAspectRatioForbidden = 1u << 2,    // 0
    kAspectRatioReserved = 1u << 3,     // MPEG-2: 5 to 15; MPEG-1: 15
    kFrameRateForbidden = 1u << 4,      // 0
    kFrameRateReserved = 1u << 5,       // 9 to 15
    kExtensionMarkerBitZero = 1u << 6,  // the sequence_extension's marker_bit
    kChromaFormatReserved = 1u << 7,    // 0
};

struct SequenceHeader {
    uint16_t horizontal_size_value = 0;  // 12 bits
    uint16_t vertical_size_value = 0;    // 12 bits
    // MPEG-2: aspect_ratio_information; MPEG-1: pel_aspect_ratio.
    uint8_t aspect_ratio_information = 0;
    uint8_t frame_rate_code = 0;  // MPEG-1: picture_rate
    uint32_t bit_rate_value = 0;  // 18 bits, in 400 bit/s
    bool marker_bit = false;
    uint16_t vbv_buffer_size_value = 0;  // 10 bits, in 16 384 bits
    bool constrained_parameters_flag = false;
    bool load_intra_quantiser_matrix = false;
    std::array<uint8_t, 64> intra_quantiser_matrix{};  // in the zigzag order they are coded in
    bool load_non_intra_quantiser_matrix = false;
    std::array<uint8_t, 64> non_intra_quantiser_matrix{};

    // The first extension of each kind among the header's units.
    std::optional<SequenceExtension> sequence_extension;
    std::optional<SequenceDisplayExtension> sequence_display_extension;

    bool IsMpeg2() const { return sequence_extension.has_value(); }
    // horizontal_size and vertical_size: the values with their extensions.
    uint32_t HorizontalSize() const;
    uint32_t VerticalSize() const;
    // bit_rate in 400 bit/s, with the extension (for MPEG-1 see kMpeg1VariableBitRate).
    uint32_t BitRate() const;
    // vbv_buffer_size in 16 384 bits, with the extension.
    uint32_t VbvBufferSize() const;
    // frame_rate_value × (frame_rate_extension_n + 1) / (frame_rate_extension_d + 1),
    // not reduced; 0/0 for a frame_rate_code outside 1 to 8.
    Ratio FrameRate() const;
    // MPEG-1 streams are progressive and 4:2:0.
    bool IsProgressive() const;
    ChromaFormat Chroma() const;
    // The SequenceHeaderFault flags of the header and its sequence_extension.
    uint32_t Faults() const;
};

// frame_rate_value of frame_rate_code 1 to 8 (24000/1001 to 60); 0/0 for the others.
Ratio FrameRateValue(uint8_t frame_rate_code);
// The display aspect ratio of an MPEG-2 aspect_ratio_information 2 to 4, width
// to height (4:3, 16:9, 221:100); 0/0 for the others (1 means square samples).
Ratio Mpeg2DisplayAspectRatio(uint8_t aspect_ratio_information);
// An MPEG-1 pel_aspect_ratio 1 to 14: the pel's height to its width, in
// ten-thousandths (code 8, 625-line CCIR 601, gives 9157:10000); 0/0 for the
// forbidden 0 and the reserved 15.
Ratio Mpeg1PelAspectRatio(uint8_t pel_aspect_ratio);

enum class SequenceHeaderStatus {
    kOk,
    kNoSequenceHeader,   // the bytes do not begin with a sequence_header_code
    kHeaderCutShort,     // sequence_header() runs past its unit
    kExtensionCutShort,  // an extension's identifier, or the sequence_extension, runs past its unit
};

struct SequenceHeaderParse {
    SequenceHeaderStatus status = SequenceHeaderStatus::kNoSequenceHeader;
    // Where the header ends: the first start code after it that is neither an
    // extension nor user data, or kNoStartCode when the bytes end first. After
    // a unit cut short, the start code after that unit (or kNoStartCode).
    size_t end = kNoStartCode;
};

// Parses the sequence header whose sequence_header_code begins `bytes`, and the
// extension and user data units after it. A unit's bytes run to the next start
// code (or the end of `bytes`): reading past them cuts the unit short. The
// first sequence_extension and the first sequence_display_extension are taken;
// other extensions and user data are passed over, as are later extensions of
// those two kinds. A sequence_display_extension cut short counts as absent.
// `header` is cleared, then filled as far as the units go.
SequenceHeaderParse ParseSequenceHeader(const uint8_t* bytes, size_t size, SequenceHeader* header);

// The elements alone: sequence_header() from just after its start code (the
// extensions are not touched), the extensions from just after their
// extension_start_code_identifier. The reader's flag says whether all were there.
void ReadSequenceHeaderFields(BitReader& bits, SequenceHeader* header);
void ReadSequenceExtension(BitReader& bits, SequenceExtension* extension);
void ReadSequenceDisplayExtension(BitReader& bits, SequenceDisplayExtension* extension);

}  // namespace vantor::mpeg
