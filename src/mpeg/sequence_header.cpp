/*
 * Parses an MPEG-1 or MPEG-2 video sequence header and answers questions about it.
 * ParseSequenceHeader cuts the bytes into units at the start codes and gives each unit its own
 * BitReader, so a read cannot run on into the next unit. The field readers take the bits in stream
 * order, and the reader's error flag is tested after them. Where a sequence extension was found,
 * the size, rate and buffer methods join its high bits or factors to the header's own values.
 */
#include "mpeg/sequence_header.h"

namespace vantor::mpeg {

namespace {

constexpr size_t kStartCodeBytes = 4;

// clang-format off
constexpr Ratio kFrameRateValues[9] = {
    {0, 0}, {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001}, {60, 1},
};
// Pel height over width: 1.0, 0.6735, 0.7031 (16:9 625-line), 0.7615, 0.8055,
// 0.8437 (16:9 525-line), 0.8935, 0.9157 (CCIR 601 625-line), 0.9815, 1.0255,
// 1.0695, 1.0950 (CCIR 601 525-line), 1.1575, 1.2015.
constexpr uint32_t kPelAspectRatios[15] = {
    0, 10000, 6735, 7031, 7615, 8055, 8437, 8935, 9157, 9815, 10255, 10695, 10950, 11575, 12015,
};
// clang-format on

void ReadQuantiserMatrix(BitReader& bits, std::array<uint8_t, 64>* matrix) {
    for (uint8_t& value : *matrix)
        value = static_cast<uint8_t>(bits.Read(8));
}

// The bytes of the unit whose start code is at `at`, after the start code: up
// to the next start code, or to the end. `next` receives that start code.
BitReader UnitBody(const uint8_t* bytes, size_t size, size_t at, size_t* next) {
    *next = FindStartCode(bytes, size, at + kStartCodeBytes);
    const size_t end = *next == kNoStartCode ? size : *next;
    return BitReader(bytes + at + kStartCodeBytes, end - at - kStartCodeBytes);
}

bool BelongsToHeader(uint8_t code) { return code == kExtensionStartCode || code == kUserDataStartCode; }

// One extension unit after the header; false when it is cut short where that matters.
bool ReadExtension(BitReader& bits, SequenceHeader* header) {
    const uint32_t extension_start_code_identifier = bits.Read(4);
    if (bits.Error())
        return false;
    // The first extension of each kind is kept. A repeat or another identifier falls through and
    // is skipped without an error.
    if (extension_start_code_identifier == kSequenceExtensionId && !header->sequence_extension) {
        SequenceExtension extension;
        ReadSequenceExtension(bits, &extension);
        if (bits.Error())
            return false;
        header->sequence_extension = extension;
    } else if (extension_start_code_identifier == kSequenceDisplayExtensionId && !header->sequence_display_extension) {
        SequenceDisplayExtension display;
        ReadSequenceDisplayExtension(bits, &display);
        // A display extension cut short is dropped and the header still parses; a sequence
        // extension cut short fails the parse, as sizes and frame rate depend on it.
        if (!bits.Error())
            header->sequence_display_extension = display;
    }
    return true;
}

}  // namespace

// Without matrices the fields take 64 bits, the 8 bytes after the start code; each loaded matrix
// adds 64 bytes. Nothing is checked here, so the caller must look at bits.Error() afterwards.
void ReadSequenceHeaderFields(BitReader& bits, SequenceHeader* header) {
    header->horizontal_size_value = static_cast<uint16_t>(bits.Read(12));
    header->vertical_size_value = static_cast<uint16_t>(bits.Read(12));
    header->aspect_ratio_information = static_cast<uint8_t>(bits.Read(4));
    header->frame_rate_code = static_cast<uint8_t>(bits.Read(4));
    header->bit_rate_value = bits.Read(18);
    header->marker_bit = bits.ReadFlag();
    header->vbv_buffer_size_value = static_cast<uint16_t>(bits.Read(10));
    header->constrained_parameters_flag = bits.ReadFlag();
    header->load_intra_quantiser_matrix = bits.ReadFlag();
    if (header->load_intra_quantiser_matrix)
        ReadQuantiserMatrix(bits, &header->intra_quantiser_matrix);
    header->load_non_intra_quantiser_matrix = bits.ReadFlag();
    if (header->load_non_intra_quantiser_matrix)
        ReadQuantiserMatrix(bits, &header->non_intra_quantiser_matrix);
}

// The 4-bit identifier must already be read; the 44 bits taken here complete 6 bytes.
void ReadSequenceExtension(BitReader& bits, SequenceExtension* extension) {
    extension->profile_and_level_indication = static_cast<uint8_t>(bits.Read(8));
    extension->progressive_sequence = bits.ReadFlag();
    extension->chroma_format = static_cast<ChromaFormat>(bits.Read(2));
    extension->horizontal_size_extension = static_cast<uint8_t>(bits.Read(2));
    extension->vertical_size_extension = static_cast<uint8_t>(bits.Read(2));
    extension->bit_rate_extension = static_cast<uint16_t>(bits.Read(12));
    extension->marker_bit = bits.ReadFlag();
    extension->vbv_buffer_size_extension = static_cast<uint8_t>(bits.Read(8));
    extension->low_delay = bits.ReadFlag();
    extension->frame_rate_extension_n = static_cast<uint8_t>(bits.Read(2));
    extension->frame_rate_extension_d = static_cast<uint8_t>(bits.Read(5));
}

// Takes 33 bits, or 57 with the colour description. Its three bytes must be consumed when the flag
// is set, or the display sizes would be read from the wrong place.
void ReadSequenceDisplayExtension(BitReader& bits, SequenceDisplayExtension* extension) {
    extension->video_format = static_cast<uint8_t>(bits.Read(3));
    extension->colour_description = bits.ReadFlag();
    if (extension->colour_description) {
        extension->colour_primaries = static_cast<uint8_t>(bits.Read(8));
        extension->transfer_characteristics = static_cast<uint8_t>(bits.Read(8));
        extension->matrix_coefficients = static_cast<uint8_t>(bits.Read(8));
    }
    extension->display_horizontal_size = static_cast<uint16_t>(bits.Read(14));
    extension->marker_bit = bits.ReadFlag();
    extension->display_vertical_size = static_cast<uint16_t>(bits.Read(14));
}

SequenceHeaderParse ParseSequenceHeader(const uint8_t* bytes, size_t size, SequenceHeader* header) {
    *header = SequenceHeader{};
    SequenceHeaderParse result;
    if (!HasStartCodeAt(bytes, size, 0, kSequenceHeaderCode))
        return result;
    size_t next;
    BitReader fields = UnitBody(bytes, size, 0, &next);
    ReadSequenceHeaderFields(fields, header);
    // Set before the error test, so a header cut short also reports where it ended; kNoStartCode
    // means it ran to the end of the bytes.
    result.end = next;
    if (fields.Error()) {
        result.status = SequenceHeaderStatus::kHeaderCutShort;
        return result;
    }
    // The fourth byte of a start code is its code value. Extension and user data units are walked
    // until another code, such as a picture's, ends the header; user data is stepped over unread.
    while (next != kNoStartCode && BelongsToHeader(bytes[next + 3])) {
        const size_t unit = next;
        BitReader bits = UnitBody(bytes, size, unit, &next);
        result.end = next;
        if (bytes[unit + 3] == kExtensionStartCode && !ReadExtension(bits, header)) {
            result.status = SequenceHeaderStatus::kExtensionCutShort;
            return result;
        }
    }
    result.status = SequenceHeaderStatus::kOk;
    return result;
}

// The extension holds the two bits above the 12-bit value: 1 and 3584 give 4096 + 3584 = 7680.
uint32_t SequenceHeader::HorizontalSize() const {
    const uint32_t extension = sequence_extension ? sequence_extension->horizontal_size_extension : 0;
    return extension << 12 | horizontal_size_value;
}

uint32_t SequenceHeader::VerticalSize() const {
    const uint32_t extension = sequence_extension ? sequence_extension->vertical_size_extension : 0;
    return extension << 12 | vertical_size_value;
}

uint32_t SequenceHeader::BitRate() const {
    const uint32_t extension = sequence_extension ? sequence_extension->bit_rate_extension : 0;
    return extension << 18 | bit_rate_value;
}

uint32_t SequenceHeader::VbvBufferSize() const {
    const uint32_t extension = sequence_extension ? sequence_extension->vbv_buffer_size_extension : 0;
    return extension << 10 | vbv_buffer_size_value;
}

// The extension fields are stored as one less than their factors. Code 3 with n = 1 and d = 1
// gives 50/2, as the ratio is not reduced; code 0 stays 0/0 whatever the factors.
Ratio SequenceHeader::FrameRate() const {
    Ratio rate = FrameRateValue(frame_rate_code);
    if (sequence_extension) {
        rate.numerator *= sequence_extension->frame_rate_extension_n + 1u;
        rate.denominator *= sequence_extension->frame_rate_extension_d + 1u;
    }
    return rate;
}

// Without a sequence extension the stream is MPEG-1, which has no interlaced coding.
bool SequenceHeader::IsProgressive() const { return !sequence_extension || sequence_extension->progressive_sequence; }

ChromaFormat SequenceHeader::Chroma() const {
    return sequence_extension ? sequence_extension->chroma_format : ChromaFormat::k420;
}

// Collects faults as bits instead of stopping at the first. ParseSequenceHeader does not call
// this, so a header may parse as kOk and still have faults. The size test takes the 12-bit values
// alone: a width of 4096 (extension 1, value 0) is flagged.
uint32_t SequenceHeader::Faults() const {
    uint32_t faults = 0;
    if (horizontal_size_value == 0 || vertical_size_value == 0)
        faults |= kSizeValueZero;
    if (!marker_bit)
        faults |= kMarkerBitZero;
    if (aspect_ratio_information == 0)
        faults |= kAspectRatioForbidden;
    else if (IsMpeg2() ? aspect_ratio_information > 4 : aspect_ratio_information == 15)
        faults |= kAspectRatioReserved;
    if (frame_rate_code == 0)
        faults |= kFrameRateForbidden;
    else if (frame_rate_code > 8)
        faults |= kFrameRateReserved;
    if (sequence_extension && !sequence_extension->marker_bit)
        faults |= kExtensionMarkerBitZero;
    if (sequence_extension && sequence_extension->chroma_format == ChromaFormat::kReserved)
        faults |= kChromaFormatReserved;
    return faults;
}

Ratio FrameRateValue(uint8_t frame_rate_code) {
    return frame_rate_code <= 8 ? kFrameRateValues[frame_rate_code] : Ratio{};
}

// Code 1 means square samples, not a display ratio, so it shares the empty result with the
// forbidden and reserved codes.
Ratio Mpeg2DisplayAspectRatio(uint8_t aspect_ratio_information) {
    switch (aspect_ratio_information) {
        case 2:
            return {4, 3};
        case 3:
            return {16, 9};
        case 4:
            return {221, 100};
        default:
            return {};
    }
}

// The table holds ten-thousandths, so code 8 gives 9157/10000; 0 and codes above 14 have no ratio.
Ratio Mpeg1PelAspectRatio(uint8_t pel_aspect_ratio) {
    if (pel_aspect_ratio == 0 || pel_aspect_ratio > 14)
        return {};
    return {kPelAspectRatios[pel_aspect_ratio], 10000};
}

}  // namespace vantor::mpeg
