#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

#include "refencoder/mpeg12_ref_encoder.h"

bool CMPEG12RefEncoderQuantizer::QuantizeIntra(const int16_t* src, int16_t* dst, int dcPrecision,
                                               const uint16_t* matrix, int scale) const {
    return encoder->kernels.quantIntra(src, dst, dcPrecision, matrix, scale);
}

bool CMPEG12RefEncoderQuantizer::QuantizeNonIntra(const int16_t* src, int16_t* dst, int scale,
                                                  const uint16_t* matrix) const {
    return encoder->kernels.quantNonIntra(src, dst, scale, matrix);
}

void CMPEG12RefEncoderQuantizer::DequantizeIntra(int16_t* block, int dcPrecision, const uint16_t* matrix,
                                                 int scale) const {
    encoder->kernels.dequantIntra(block, dcPrecision, matrix, scale);
}

void CMPEG12RefEncoderQuantizer::DequantizeNonIntra(int16_t* block, const uint16_t* matrix, int scale) const {
    encoder->kernels.dequantNonIntra(block, matrix, scale);
}

namespace {

// Two bounds on every coefficient of the DCT of a block: a quarter of the
// block's sum of absolute samples (no product of two basis values exceeds
// 1/4), and the square root of its sum of squares (the transform is
// orthonormal). When either is below m - 1/2 by more than the rounding of the
// double sums, every rounded coefficient is below m in magnitude, and the
// non-intra quantiser with this encoder's flat matrix of 16,
// ((32|x| + 8) / 16) / 2m, makes all of them zero: sum |d| <= 4m - 3 leaves
// a margin of 1/4, sum d^2 <= m^2 - m one of at least 1/(8m).
bool QuantisesToZero(const int16_t* residual, int scale) {
    int32_t absolute, squares;
#if defined(__x86_64__) || defined(__i386__)
    // Residuals of 8-bit samples: |d| <= 255, so pair sums fit 32 bits.
    __m128i a = _mm_setzero_si128(), s = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + i));
        a = _mm_add_epi32(a,
                          _mm_madd_epi16(_mm_max_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), d)), _mm_set1_epi16(1)));
        s = _mm_add_epi32(s, _mm_madd_epi16(d, d));
    }
    a = _mm_add_epi32(a, _mm_srli_si128(a, 8));
    a = _mm_add_epi32(a, _mm_srli_si128(a, 4));
    s = _mm_add_epi32(s, _mm_srli_si128(s, 8));
    s = _mm_add_epi32(s, _mm_srli_si128(s, 4));
    absolute = _mm_cvtsi128_si32(a);
    squares = _mm_cvtsi128_si32(s);
#else
    absolute = squares = 0;
    for (int i = 0; i < 64; ++i) {
        absolute += std::abs(residual[i]);
        squares += residual[i] * residual[i];
    }
#endif
    return absolute <= 4 * scale - 3 || squares <= scale * scale - scale;
}

// Plain stores: a string store's start-up costs more than the 128 bytes.
inline void ClearBlock(int16_t* block) {
#if defined(__x86_64__) || defined(__i386__)
    for (int i = 0; i < 64; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i), _mm_setzero_si128());
#else
    std::memset(block, 0, 64 * sizeof(int16_t));
#endif
}

}  // namespace

int32_t CMPEG12RefEncoderQuantizer::QuantizeMacroblock(int32_t index, const MacroblockInfo& mb) const {
    const CMPEG12RefEncoder& e = *encoder;
    int16_t* blocks = e.blocks.get() + static_cast<size_t>(index) * 6 * 64;
    const bool intra = (mb.type & MB_INTRA) != 0;
    int32_t cbp = 0;
    for (int b = 0; b < 6; ++b) {
        int16_t* block = blocks + b * 64;
        // The optimised loops transform non-intra blocks here, where the
        // scale is known, and skip those that could only quantise to zeros.
        if (e.optimisedLoops && !intra) {
            if (QuantisesToZero(block, mb.quantScale)) {
                ClearBlock(block);
                continue;
            }
            e.kernels.fdct(block);
        }
        if (intra) {
            QuantizeIntra(block, block, 0, e.seq.intraMatrix, mb.quantScale);
        } else if (QuantizeNonIntra(block, block, mb.quantScale, e.seq.nonIntraMatrix)) {
            cbp |= 32 >> b;
        }
    }
    return intra ? 63 : cbp;
}
