/*
 * Turns quantised macroblocks into the bits of an MPEG-1 video stream: sequence, group and picture
 * headers, then one slice per macroblock row. CodePictureData drives a picture and hands the
 * macroblocks in raster order to CodeMacroblock, which gets a scale from rate control, has the
 * coefficients quantised, decides on skipping and calls the element writers. The running quantiser
 * scale, the DC predictors and the motion predictors mirror what a decoder holds at the same
 * point, so they may change only where the syntax makes the decoder change them too. Block codes
 * are gathered first and written in one go, with a slower path for levels the stream cannot carry.
 */
#include "refencoder/ref_encoder_hdr.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "mpeg/start_codes.h"
#include "refencoder/mpeg12_ref_encoder.h"
#include "refencoder/ref_encoder_tables.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace mpeg = vantor::mpeg;

namespace {

// The position of the highest set bit plus one, which is the DC size category: 0 gives 0, 5 gives
// 3, 255 gives 8.
int SignificantBits(uint32_t v) {
    int n = 0;
    for (; v; v >>= 1)
        ++n;
    return n;
}

// Bit s set for every scan position s whose coefficient is nonzero, so that
// the block writers visit the coefficients, not the 64 positions.
uint64_t NonzeroScanMask(const int16_t* block) {
    uint64_t raster = 0;
#if defined(__x86_64__) || defined(__i386__)
    // Sixteen coefficients a pass: the compares give -1 for a zero coefficient, the saturating
    // pack keeps that as one byte, and the byte signs become 16 bits. They mark zeros, hence the
    // inversion, and the mask with 0xFFFF drops the high bits that the inversion sets.
    for (int i = 0; i < 64; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i + 8));
        const __m128i zero = _mm_setzero_si128();
        const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
        raster |= static_cast<uint64_t>(~_mm_movemask_epi8(zeros) & 0xFFFF) << i;
    }
#else
    for (int i = 0; i < 64; ++i)
        raster |= static_cast<uint64_t>(block[i] != 0) << i;
#endif
    uint64_t scan = 0;
    // Moves each set bit from its raster index to its scan position, lowest first; raster 8, the
    // first coefficient of the second row, becomes scan position 2. The loop condition also keeps
    // __builtin_ctzll from being called with 0, for which it is undefined.
    while (raster) {
        scan |= uint64_t{1} << refenc::kInverseZigzag[__builtin_ctzll(raster)];
        raster &= raster - 1;
    }
    return scan;
}

// A block's codes, gathered before they go to the bit writer: at most 64
// coefficients and the end of block.
struct BlockCodes {
    uint32_t code[65];
    uint8_t length[65];
    int count = 0;
    // Does not check for room: the callers add at most one code per scan position and then the end
    // of block, which is what the 65 places hold. Entries from count on are uninitialised.
    void Add(uint32_t c, int bits) {
        code[count] = c;
        length[count] = static_cast<uint8_t>(bits);
        ++count;
    }
};

// The table's codes packed for the block writers, 5 KiB that stay in the
// first-level cache: code << 7 | (length + 1), so that entry >> 6 is the code
// with a free place for the sign bit and entry & 63 the length with it; 0
// where the table has no code.
struct PackedCoefficients {
    uint32_t entry[refenc::kMaxTableRun + 1][refenc::kMaxTableLevel + 1] = {};
    PackedCoefficients() {
        for (size_t run = 0; run <= refenc::kMaxTableRun; ++run)
            for (size_t level = 1; level <= refenc::kMaxTableLevel; ++level) {
                const refenc::Vlc v = refenc::kDctCoefficient[run][level];
                // For a code 011 of 3 bits the entry is 3 << 7 | 4 = 388: 388 >> 6 is 6 (0110) and
                // 388 & 63 is 4, so a negative level only has to set the lowest bit, giving 0111.
                if (v.length != 0)
                    entry[run][level] = v.code << 7 | static_cast<uint32_t>(v.length + 1);
            }
    }
};

const PackedCoefficients& Packed() {
    // Built on the first call, with the thread-safe initialisation of a local static. The block
    // writers fetch the reference once per block, so that the check is not repeated for each
    // coefficient.
    static const PackedCoefficients packed;
    return packed;
}

// dct_coef_next for a nonzero coefficient: the table's code and the sign, or
// the escape with run and level as one code of 20 or 28 bits, the same bits
// that WriteRunLevel writes. False for a level beyond the stream's range,
// which only WriteRunLevel handles (it also records the message).
inline bool AddCoefficient(BlockCodes& out, const PackedCoefficients& table, int32_t run, int32_t level) {
    const int32_t magnitude = level < 0 ? -level : level;
    if (static_cast<uint32_t>(run) <= refenc::kMaxTableRun && magnitude <= refenc::kMaxTableLevel) {
        const uint32_t e = table.entry[run][magnitude];
        // A pair inside the table's bounds may still have no code; its entry is 0 and it falls
        // through to the escape.
        if (e != 0) {
            out.Add(e >> 6 | (level < 0 ? 1u : 0u), static_cast<int>(e & 63));  // dct_coef_next, sign
            return true;
        }
    }
    if (static_cast<uint32_t>(run) > 63 || magnitude > 255)
        return false;
    // The low 8 bits serve both forms. Level -5 is sent as 0xFB in 20 bits (6 + 6 + 8); level 200
    // as 0x00 0xC8 and level -200 as 0x80 0x38, in 28 bits.
    const uint32_t escape = refenc::kDctEscape.code, low = static_cast<uint32_t>(level) & 0xFF;
    if (magnitude <= 127)
        out.Add(escape << 14 | static_cast<uint32_t>(run) << 8 | low, 20);  // escape, run, level
    else  // the forbidden 8-bit value 0000 0000 (level > 127) or 1000 0000 (level < -127), then 8 more bits
        out.Add(escape << 22 | static_cast<uint32_t>(run) << 16 | (level < 0 ? 0x80u : 0u) << 8 | low, 28);
    return true;
}

}  // namespace

CMPEG12RefEncoderHDR::~CMPEG12RefEncoderHDR() = default;

namespace {

// A block with a level the stream cannot carry, element by element (nothing
// of it is written yet): WriteRunLevel records the message and writes what it
// can. `previous` is the scan position before the first one in `mask`.
void WriteBlockSlowly(CMPEG12RefEncoderHDR& writer, const int16_t* block, uint64_t mask, int32_t previous) {
    // The caller's start value tells the block kind: -1 for a non-intra block, whose scan position
    // 0 is an ordinary coefficient, and 0 for an intra block, whose DC has already been written
    // and is not in the mask.
    const bool nonIntra = previous < 0;
    for (; mask; mask &= mask - 1) {
        const int32_t i = __builtin_ctzll(mask);
        const int32_t run = i - previous - 1, level = block[refenc::kZigzag[i]];
        if (nonIntra && previous < 0 && run == 0 && (level == 1 || level == -1))
            writer.WriteBits(2, level < 0 ? 3 : 2);  // dct_coef_first "1s"
        else
            writer.WriteRunLevel(run, level);
        previous = i;
    }
    writer.WriteBits(refenc::kEndOfBlock.length, refenc::kEndOfBlock.code);  // end_of_block
}

}  // namespace

// The fields add up to 96 bits, so the header ends on a byte boundary. Both matrix flags are 0,
// which tells a decoder to use the standard's default matrices; quantising with others would need
// them to be sent here.
void CMPEG12RefEncoderHDR::WriteSequenceHeader() {
    const CMPEG12RefEncoder::Sequence& s = encoder->seq;
    AlignToByte();
    WriteBits(32, mpeg::StartCodeWord(mpeg::kSequenceHeaderCode));                 // sequence_header_code
    WriteBits(12, static_cast<uint32_t>(s.horizontalSize));                        // horizontal_size
    WriteBits(12, static_cast<uint32_t>(s.verticalSize));                          // vertical_size
    WriteBits(4, static_cast<uint32_t>(s.aspectRatioCode));                        // pel_aspect_ratio
    WriteBits(4, static_cast<uint32_t>(s.frameRateCode));                          // picture_rate
    // The field counts units of 400 bit/s, rounded up: 1000001 bit/s gives 2501. The sum is made
    // in 64 bits so that adding 399 cannot wrap.
    WriteBits(18, static_cast<uint32_t>((uint64_t{s.bitRateValue} + 399) / 400));  // bit_rate
    WriteBits(1, 1);                                                               // marker_bit
    WriteBits(10, static_cast<uint32_t>(s.vbvBufferSize));                         // vbv_buffer_size
    WriteBits(1, static_cast<uint32_t>(s.constrainedParameters));                  // constrained_parameters_flag
    WriteBits(1, 0);                                                               // load_intra_quantizer_matrix
    WriteBits(1, 0);                                                               // load_non_intra_quantizer_matrix
}

// The time code is that of the group's first picture in display order, shifted by the sequence's
// timeCodeBase. The header ends off a byte boundary (59 bits), which the alignment before the next
// start code makes up.
void CMPEG12RefEncoderHDR::WriteGroupHeader(int32_t firstDisplayNumber, bool closed) {
    const CMPEG12RefEncoder::Sequence& s = encoder->seq;
    AlignToByte();
    WriteBits(32, mpeg::StartCodeWord(mpeg::kGroupStartCode));                         // group_start_code
    WriteBits(25, FrameToTimeCode(firstDisplayNumber + s.timeCodeBase, s.frameRate));  // time_code
    WriteBits(1, closed ? 1 : 0);                                                      // closed_gop
    WriteBits(1, 0);                                                                   // broken_link
}

void CMPEG12RefEncoderHDR::WritePictureHeader() {
    AlignToByte();
    WriteBits(32, mpeg::StartCodeWord(mpeg::kPictureStartCode));  // picture_start_code
    // Has to come before encoder->vbvDelay is read for the vbv_delay field below, so that the
    // field carries the value in force after this call.
    encoder->rateControl.ComputeVbvDelay();
    const int32_t type = encoder->pictureType;
    WriteBits(10, static_cast<uint32_t>(encoder->temporalReference));  // temporal_reference
    WriteBits(3, static_cast<uint32_t>(type));                         // picture_coding_type
    WriteBits(16, static_cast<uint32_t>(encoder->vbvDelay));           // vbv_delay
    if (type == REF_P_PICTURE || type == REF_B_PICTURE) {
        WriteBits(1, 0);                                              // full_pel_forward_vector
        WriteBits(3, static_cast<uint32_t>(encoder->forwardFCodeH));  // forward_f_code
    }
    if (type == REF_B_PICTURE) {
        WriteBits(1, 0);                                               // full_pel_backward_vector
        WriteBits(3, static_cast<uint32_t>(encoder->backwardFCodeH));  // backward_f_code
    }
    WriteBits(1, 0);  // extra_bit_picture
}

void CMPEG12RefEncoderHDR::WriteSequenceEnd() {
    AlignToByte();
    WriteBits(32, mpeg::StartCodeWord(mpeg::kSequenceEndCode));  // sequence_end_code
}

void CMPEG12RefEncoderHDR::CodePictureData(const uint8_t* sourceLuma) {
    CMPEG12RefEncoderRateControl& rate = encoder->rateControl;
    const CMPEG12RefEncoder::Sequence& s = encoder->seq;
    rate.RateStartPicture(sourceLuma);
    WritePictureHeader();
    // The scale the decoder currently has. CodeMacroblock takes it by reference and changes it
    // when it sends a new one, so at the start of a row it is the scale last sent, which
    // StartSlice then repeats.
    int32_t quantiser = rate.RateFirstScale();
    // The address increment of the next coded macroblock: 1 plus the macroblocks skipped since the
    // last coded one. It restarts with each row because the slice start code already gives the
    // row.
    int32_t pending = 1;
    for (int32_t row = 0; row < s.mbHeight; ++row) {
        for (int32_t column = 0; column < s.mbWidth; ++column) {
            if (column == 0) {
                StartSlice(row, quantiser);
                pending = 1;
            }
            CodeMacroblock(row * s.mbWidth + column, column, quantiser, pending);
        }
    }
    rate.RateEndPicture();
}

// Slice start codes number the rows upwards from the first; MPEG-1 has 175 of them, so row must
// stay below 175.
void CMPEG12RefEncoderHDR::StartSlice(int32_t row, int32_t quantiser) {
    AlignToByte();
    WriteBits(32, mpeg::StartCodeWord(mpeg::kFirstSliceStartCode) + static_cast<uint32_t>(row));  // slice_start_code
    // Scales are held at twice the stream's value: 16 is sent as 8. The 5-bit field takes 1 to 31,
    // so scales are even numbers from 2 to 62.
    WriteBits(5, static_cast<uint32_t>(quantiser >> 1));                                          // quantizer_scale
    WriteBits(1, 0);                                                                              // extra_bit_slice
    // A decoder resets its DC and motion predictions at every slice, so the first differences of
    // the row must be taken against 0 as well.
    for (int32_t& p : encoder->dcPredictor)
        p = 0;
    forwardPredictor[0] = forwardPredictor[1] = 0;
    backwardPredictor[0] = backwardPredictor[1] = 0;
}

void CMPEG12RefEncoderHDR::CodeMacroblock(int32_t index, int32_t column, int32_t& quantiser, int32_t& pending) {
    CMPEG12RefEncoder& e = *encoder;
    MacroblockInfo& mb = e.macroblocks[static_cast<size_t>(index)];
    const int32_t pictureType = e.pictureType;
    const bool intra = (mb.type & MB_INTRA) != 0;

    // The order matters: the scale is needed to quantise, and the coded block pattern that comes
    // out decides the type flags, the skip and the type code below.
    mb.quantScale = e.rateControl.RateMacroblockScale(index);
    const int32_t cbp = e.quantizer.QuantizeMacroblock(index, mb);
    mb.cbp = cbp;
    // An intra macroblock gets no pattern flag and sends no pattern, so the decoder expects all
    // six of its blocks; its cbp must therefore have all six bits set (63).
    if (!intra && cbp != 0)
        mb.type |= MB_PATTERN;
    // Without coefficients a new scale would have no use, so none is sent. The running quantiser
    // then stays as it was, and the next macroblock is compared with the scale the decoder really
    // has.
    if (cbp != 0 && mb.quantScale != quantiser)
        mb.type |= MB_QUANT;

    // The syntax requires the first and last macroblock of a slice to be coded, and a slice here
    // is a whole row. For the others, having no coefficients is the first condition for a skip.
    if (column != 0 && column != e.seq.mbWidth - 1 && cbp == 0) {
        bool skip = false;
        // A skipped P macroblock means a copy with zero motion, so one with a forward vector does
        // not qualify. The decoder resets its predictors at such a skip, hence the resets.
        if (pictureType == REF_P_PICTURE && !(mb.type & MB_FORWARD)) {
            skip = true;
            for (int32_t& p : e.dcPredictor)
                p = 0;
            forwardPredictor[0] = forwardPredictor[1] = 0;
            backwardPredictor[0] = backwardPredictor[1] = 0;
        } else if (pictureType == REF_B_PICTURE) {
            const MacroblockInfo& previous = e.macroblocks[static_cast<size_t>(index - 1)];
            const int32_t directions = MB_FORWARD | MB_BACKWARD;
            // In a B picture a skipped macroblock repeats the directions and vectors of the one
            // before, so both must agree. The predictors are left alone: they already hold these
            // vectors. Reading index - 1 is valid because column is not 0.
            skip = (mb.type & directions) == (previous.type & directions) &&
                   (!(mb.type & MB_FORWARD) ||
                    (mb.forward[0] == forwardPredictor[0] && mb.forward[1] == forwardPredictor[1])) &&
                   (!(mb.type & MB_BACKWARD) ||
                    (mb.backward[0] == backwardPredictor[0] && mb.backward[1] == backwardPredictor[1]));
        }
        if (skip) {
            mb.skipped = 1;
            // Nothing is written for this macroblock. If columns 4 and 5 are skipped after a coded
            // column 3, column 6 is sent with increment 3.
            ++pending;
            return;
        }
    }
    mb.skipped = 0;
    // Reached in the first and last column, where an empty P macroblock cannot be skipped. No P
    // type lacks both motion and pattern, so it is sent as forward predicted; mb.forward must then
    // be the zero vector.
    if (pictureType == REF_P_PICTURE && cbp == 0 && !(mb.type & MB_FORWARD))
        mb.type |= MB_FORWARD;

    WriteAddressIncrement(pending);
    pending = 1;
    const refenc::MacroblockTypeTable& types = pictureType == REF_I_PICTURE   ? refenc::kMacroblockTypeI
                                               : pictureType == REF_P_PICTURE ? refenc::kMacroblockTypeP
                                                                              : refenc::kMacroblockTypeB;
    // The low five bits are the type flags and index the code table directly, so every change to
    // the flags has to be made before this look-up.
    const refenc::Vlc type = types[static_cast<size_t>(mb.type & 31)];
    WriteBits(type.length, type.code);  // macroblock_type
    if (mb.type & MB_QUANT) {
        WriteBits(5, static_cast<uint32_t>(mb.quantScale >> 1));  // quantizer_scale
        quantiser = mb.quantScale;
    }
    if (mb.type & MB_FORWARD)
        WriteMotionVectors(mb.forward, forwardPredictor, e.forwardFCodeH, e.forwardFCodeV);
    if (mb.type & MB_BACKWARD)
        WriteMotionVectors(mb.backward, backwardPredictor, e.backwardFCodeH, e.backwardFCodeV);
    if (mb.type & MB_PATTERN)
        WriteBits(refenc::kCodedBlockPattern[cbp].length, refenc::kCodedBlockPattern[cbp].code);  // coded_block_pattern
    // Six blocks of 64 coefficients per macroblock: those of macroblock 2 start at 768.
    const int16_t* blocks = e.blocks.get() + static_cast<size_t>(index) * 6 * 64;
    for (int b = 0; b < 6; ++b) {
        // The highest of the six bits is the first luma block: cbp 36 (32 + 4) codes blocks 0 and
        // 3. Blocks 4 and 5 are Cb and Cr, components 1 and 2.
        if (!(cbp & (32 >> b)))
            continue;
        if (intra)
            WriteIntraBlock(b < 4 ? 0 : b - 3, blocks + b * 64);
        else
            WriteNonIntraBlock(blocks + b * 64);
    }
    // DC prediction does not reach across a non-intra macroblock, and motion prediction not across
    // an intra one or a P macroblock without a vector. The decoder resets at the same places,
    // after the macroblock.
    if (!intra)
        for (int32_t& p : e.dcPredictor)
            p = 0;
    if (intra || (pictureType == REF_P_PICTURE && !(mb.type & MB_FORWARD))) {
        forwardPredictor[0] = forwardPredictor[1] = 0;
        backwardPredictor[0] = backwardPredictor[1] = 0;
    }
}

// Takes increments from 1. Each escape stands for 33, so 70 is sent as two escapes and the code
// for 4, while 33 itself needs no escape.
void CMPEG12RefEncoderHDR::WriteAddressIncrement(int32_t increment) {
    while (increment > 33) {
        WriteBits(refenc::kAddressEscape.length, refenc::kAddressEscape.code);  // macroblock_escape
        increment -= 33;
    }
    WriteBits(refenc::kAddressIncrement[increment].length,
              refenc::kAddressIncrement[increment].code);  // macroblock_address_increment
}

void CMPEG12RefEncoderHDR::WriteMotionVectors(const int32_t vector[2], int32_t predictor[2], int32_t fCodeH,
                                              int32_t fCodeV) {
    WriteMotionDelta(vector[0] - predictor[0], fCodeH);
    WriteMotionDelta(vector[1] - predictor[1], fCodeV);
    predictor[0] = vector[0];
    predictor[1] = vector[1];
}

// Needs fCode of at least 1. With f = 2^(fCode - 1) a difference must lie in -16f..16f - 1; the
// decoder wraps its sum by 32f, so others are moved by that amount. One move is enough when vector
// and predictor are both in that range.
void CMPEG12RefEncoderHDR::WriteMotionDelta(int32_t delta, int32_t fCode) {
    const int r = fCode - 1;
    const int32_t f = 1 << r;
    if (delta > 16 * f - 1)
        delta -= 32 * f;
    else if (delta < -16 * f)
        delta += 32 * f;
    // For fCode 2 a delta of 40 becomes -24: m = 25, code 12, residual 1. A delta of 0 gives code
    // 0, which is sent without sign or residual.
    const int32_t m = std::abs(delta) + f - 1;
    const int32_t code = m >> r;
    const int32_t residual = m & (f - 1);
    WriteBits(refenc::kMotionCode[code].length, refenc::kMotionCode[code].code);  // motion_code
    if (code != 0)
        WriteBits(1, delta < 0 ? 1 : 0);  // sign of motion_code
    if (r != 0 && code != 0)
        WriteBits(r, static_cast<uint32_t>(residual));  // motion_r
}

void CMPEG12RefEncoderHDR::WriteIntraBlock(int component, const int16_t* block) {
    int32_t& predictor = encoder->dcPredictor[component];
    const int32_t difference = block[0] - predictor;
    // The predictor takes the quantised DC value itself, before anything is written, so the next
    // block of the same component is coded against it.
    predictor = block[0];
    WriteDcDifference(component, difference);
    // Scan positions 1..63: each nonzero coefficient with the zeros before it.
    const uint64_t mask = NonzeroScanMask(block) & ~uint64_t{1};
    const PackedCoefficients& table = Packed();
    BlockCodes codes;
    int32_t previous = 0;
    for (uint64_t m = mask; m; m &= m - 1) {
        const int32_t i = __builtin_ctzll(m);
        // The gathered codes are dropped and the AC part is written again from its first
        // coefficient. The DC difference is already in the stream, which is why the mask leaves
        // out position 0.
        if (!AddCoefficient(codes, table, i - previous - 1, block[refenc::kZigzag[i]]))
            return WriteBlockSlowly(*this, block, mask, 0);
        previous = i;
    }
    codes.Add(refenc::kEndOfBlock.code, refenc::kEndOfBlock.length);  // end_of_block
    WriteCodes(codes.code, codes.length, codes.count);
}

// The block must have a nonzero coefficient, since an end of block cannot come first;
// CodeMacroblock calls this for blocks with their cbp bit set.
void CMPEG12RefEncoderHDR::WriteNonIntraBlock(const int16_t* block) {
    const uint64_t mask = NonzeroScanMask(block);
    const PackedCoefficients& table = Packed();
    BlockCodes codes;
    int32_t previous = -1;
    for (uint64_t m = mask; m; m &= m - 1) {
        const int32_t i = __builtin_ctzll(m);
        const int32_t run = i - previous - 1, level = block[refenc::kZigzag[i]];
        // As the first code, run 0 with level 1 or -1 has the short form 10 or 11. Later in the
        // block 10 is the end of block, so the table's longer code is used there. Starting
        // previous at -1 gives position 0 a run of 0.
        if (previous < 0 && run == 0 && (level == 1 || level == -1))
            codes.Add(level < 0 ? 3 : 2, 2);  // dct_coef_first "1s"
        else if (!AddCoefficient(codes, table, run, level))
            return WriteBlockSlowly(*this, block, mask, -1);
        previous = i;
    }
    codes.Add(refenc::kEndOfBlock.code, refenc::kEndOfBlock.length);  // end_of_block
    WriteCodes(codes.code, codes.length, codes.count);
}

void CMPEG12RefEncoderHDR::WriteDcDifference(int component, int32_t difference) {
    const int32_t magnitude = std::abs(difference);
    if (magnitude > 255)
        std::snprintf(encoder->messageText, sizeof encoder->messageText, "DC value out of range (%d)\n", difference);
    int size = SignificantBits(static_cast<uint32_t>(magnitude));
    if (size > 11)
        size = 11;  // beyond any table; the difference cannot arise from 8-bit pictures
    const refenc::Vlc code = component == 0 ? refenc::kDcSizeLuma[size] : refenc::kDcSizeChroma[size];
    WriteBits(code.length, code.code);  // dct_dc_size_luminance / _chrominance
    // Positive differences are sent as they are, negative ones with 2^size - 1 added, so a leading
    // 0 marks the sign: 5 is 101, and -5 is -5 + 7 = 2, sent as 010. Size 0 has no further bits.
    if (size > 0)
        WriteBits(size, static_cast<uint32_t>(difference > 0 ? difference
                                                             : difference + (1 << size) - 1));  // dct_dc_differential
}

void CMPEG12RefEncoderHDR::WriteRunLevel(int32_t run, int32_t level) {
    const int32_t magnitude = level < 0 ? -level : level;
    // The table's codes lie within runs 0..31 and levels 1..40 (longer runs
    // have none above level 5, run 1 none above 18): one look-up decides.
    if (static_cast<uint32_t>(run) <= refenc::kMaxTableRun && magnitude >= 1 && magnitude <= refenc::kMaxTableLevel) {
        const refenc::Vlc code = refenc::kDctCoefficient[static_cast<size_t>(run)][static_cast<size_t>(magnitude)];
        if (code.length != 0) {
            WriteBits(code.length + 1, code.code << 1 | (level < 0 ? 1 : 0));  // dct_coef_next, sign
            return;
        }
    }
    // Recording the message does not stop the writing: the escape follows all the same, with the
    // low 8 bits of the level.
    if (run < 0 || run > 63 || level == 0 || magnitude > 255)
        std::snprintf(encoder->messageText, sizeof encoder->messageText,
                      "AC value out of range (run=%d, signed_level=%d)\n", run, level);
    WriteBits(6, refenc::kDctEscape.code);     // escape
    WriteBits(6, static_cast<uint32_t>(run));  // run
    if (level > 127)
        WriteBits(8, 0x00);  // level > 127: forbidden 8-bit value, 8 more bits
    else if (level < -127)
        WriteBits(8, 0x80);                             // level < -127: forbidden 8-bit value, 8 more bits
    WriteBits(8, static_cast<uint32_t>(level) & 0xFF);  // level
}

uint32_t CMPEG12RefEncoderHDR::FrameToTimeCode(int32_t frame, double frameRate) {
    // Counts at the nearest whole rate, 30 for 29.97. At 30, frame 100000 is picture 10 of second
    // 3333, that is 0:55:33 and 10 pictures; hours start again at 24.
    const int32_t rate = static_cast<int32_t>(std::floor(frameRate + 0.5));
    if (rate <= 0 || frame < 0)
        return 1u << 12;  // only the marker bit
    const int32_t pictures = frame % rate;
    const int32_t s = (frame - pictures) / rate;
    const uint32_t seconds = static_cast<uint32_t>(s % 60);
    const uint32_t minutes = static_cast<uint32_t>((s / 60) % 60);
    const uint32_t hours = static_cast<uint32_t>((s / 3600) % 24);
    // drop_frame_flag 0, time_code_hours, time_code_minutes, marker_bit,
    // time_code_seconds, time_code_pictures.
    return hours << 19 | minutes << 13 | 1u << 12 | seconds << 6 | static_cast<uint32_t>(pictures);
}
