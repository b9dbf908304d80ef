// AVX2 kernels, chosen at run time. This file alone is compiled with -mavx2
// (never -mfma: a fused multiply-add would change the double sums of the
// forward DCT). Each kernel gives exactly the plain kernel's results.
#include "refencoder/ref_encoder_kernels.h"

#if !defined(VANTOR_REFENC_PLAIN_KERNELS) && (defined(__x86_64__) || defined(__i386__))

#include <immintrin.h>

#include "refencoder/ref_encoder_tables.h"

#if defined(__FMA__)
#error "the reference encoder's kernels must be built without FMA"
#endif

namespace refenc {

namespace {

// The basis transposed, so that a row of it holds c[u][x] for u = 0..7.
struct BasisColumns {
    alignas(32) double byX[8][8];
    BasisColumns() {
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                byX[x][u] = kDctBasis[u][x];
    }
};

const BasisColumns& Columns() {
    static const BasisColumns columns;
    return columns;
}

void FdctAvx2(int16_t* block) {
    const BasisColumns& cols = Columns();
    // The samples as doubles first, four at a time, so that the row pass
    // broadcasts them straight from memory.
    alignas(32) double samples[64];
    for (int i = 0; i < 64; i += 4)
        _mm256_store_pd(
            samples + i,
            _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + i)))));
    // Rows: t[r][0..7] = sum over x in order of c[.][x] * d[r][x]. Each sum
    // (here and in the columns) starts from its first product rather than
    // from 0.0 + it: the two differ only in the sign of a zero, which no later
    // sum or product turns into a different value, and the rounding maps both
    // zeros to 0.
    alignas(32) double t[8][8];
    for (int r = 0; r < 8; ++r) {
        const __m256d d0 = _mm256_broadcast_sd(samples + r * 8);
        __m256d lo = _mm256_mul_pd(_mm256_load_pd(&cols.byX[0][0]), d0);
        __m256d hi = _mm256_mul_pd(_mm256_load_pd(&cols.byX[0][4]), d0);
        for (int x = 1; x < 8; ++x) {
            const __m256d d = _mm256_broadcast_sd(samples + r * 8 + x);
            lo = _mm256_add_pd(lo, _mm256_mul_pd(_mm256_load_pd(&cols.byX[x][0]), d));
            hi = _mm256_add_pd(hi, _mm256_mul_pd(_mm256_load_pd(&cols.byX[x][4]), d));
        }
        _mm256_store_pd(&t[r][0], lo);
        _mm256_store_pd(&t[r][4], hi);
    }
    // Columns: F[v][0..7] = sum over r in order of c[v][r] * t[r][.].
    const __m256d bias = _mm256_set1_pd(0.499999);
    for (int v = 0; v < 8; ++v) {
        const __m256d c0 = _mm256_set1_pd(kDctBasis[v][0]);
        __m256d lo = _mm256_mul_pd(c0, _mm256_load_pd(&t[0][0])), hi = _mm256_mul_pd(c0, _mm256_load_pd(&t[0][4]));
        for (int r = 1; r < 8; ++r) {
            const __m256d c = _mm256_set1_pd(kDctBasis[v][r]);
            lo = _mm256_add_pd(lo, _mm256_mul_pd(c, _mm256_load_pd(&t[r][0])));
            hi = _mm256_add_pd(hi, _mm256_mul_pd(c, _mm256_load_pd(&t[r][4])));
        }
        const __m128i qlo = _mm256_cvttpd_epi32(_mm256_floor_pd(_mm256_add_pd(lo, bias)));
        const __m128i qhi = _mm256_cvttpd_epi32(_mm256_floor_pd(_mm256_add_pd(hi, bias)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + v * 8), _mm_packs_epi32(qlo, qhi));
    }
}

// The inverse transform in eight 32-bit lanes that wrap like the plain
// kernel's unsigned arithmetic: rows first (lanes = rows, after a transpose of
// the input), then columns (lanes = columns, after a transpose of the rows).
inline __m256i Mul(__m256i a, int32_t c) { return _mm256_mullo_epi32(a, _mm256_set1_epi32(c)); }
inline __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
inline __m256i Sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
inline __m256i Sar(__m256i a, int s) { return _mm256_srai_epi32(a, s); }

void Transpose8x8(__m256i (&v)[8]) {
    const __m256i t0 = _mm256_unpacklo_epi32(v[0], v[1]), t1 = _mm256_unpackhi_epi32(v[0], v[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(v[2], v[3]), t3 = _mm256_unpackhi_epi32(v[2], v[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(v[4], v[5]), t5 = _mm256_unpackhi_epi32(v[4], v[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(v[6], v[7]), t7 = _mm256_unpackhi_epi32(v[6], v[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    v[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    v[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    v[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    v[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    v[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    v[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    v[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    v[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

constexpr int32_t W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;

// One pass of the butterfly over eight lanes; `Column` selects the column
// pass's rounding of the products and final shift.
template <bool Column>
void Butterfly(__m256i (&x)[8]) {
    auto scaled = [](__m256i v) { return Column ? Sar(Add(v, _mm256_set1_epi32(4)), 3) : v; };
    const __m256i a = scaled(Add(Mul(x[7], W7), Mul(x[1], W1)));
    const __m256i b = scaled(Sub(Mul(x[1], W7), Mul(x[7], W1)));
    const __m256i c = scaled(Add(Mul(x[3], W3), Mul(x[5], W5)));
    const __m256i d = scaled(Sub(Mul(x[5], W3), Mul(x[3], W5)));
    const __m256i e = scaled(Add(Mul(x[6], W6), Mul(x[2], W2)));
    const __m256i g = scaled(Sub(Mul(x[2], W6), Mul(x[6], W2)));
    const int shift0 = Column ? 8 : 11;
    const __m256i p = Add(_mm256_slli_epi32(x[0], shift0), _mm256_set1_epi32(Column ? 8192 : 128));
    const __m256i x4 = _mm256_slli_epi32(x[4], shift0);
    const __m256i s0 = Add(p, x4), s1 = Sub(p, x4);
    const __m256i r128 = _mm256_set1_epi32(128);
    const __m256i h = Sar(Add(Mul(Sub(Sub(Add(a, b), c), d), 181), r128), 8);
    const __m256i k = Sar(Add(Mul(Add(Sub(Sub(a, b), c), d), 181), r128), 8);
    const int shift = Column ? 14 : 8;
    x[0] = Sar(Add(Add(Add(s0, e), a), c), shift);
    x[1] = Sar(Add(Add(s1, g), h), shift);
    x[2] = Sar(Add(Sub(s1, g), k), shift);
    x[3] = Sar(Add(Add(Sub(s0, e), b), d), shift);
    x[4] = Sar(Sub(Sub(Sub(s0, e), b), d), shift);
    x[5] = Sar(Sub(Sub(s1, g), k), shift);
    x[6] = Sar(Sub(Add(s1, g), h), shift);
    x[7] = Sar(Sub(Sub(Add(s0, e), a), c), shift);
}

void IdctAvx2(int16_t* block) {
    // A block with only its DC coefficient takes both shortcuts of the plain
    // kernel everywhere: every sample is iclip[((dc << 3) + 32) >> 6].
    __m128i ac = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)),
                               _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0));
    for (int r = 1; r < 8; ++r)
        ac = _mm_or_si128(ac, _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + r * 8)));
    if (_mm_testz_si128(ac, ac)) {
        const int32_t value = ((block[0] * 8) + 32) >> 6;
        const __m128i fill = _mm_set1_epi16(static_cast<int16_t>(value < -256 ? -256 : (value > 255 ? 255 : value)));
        for (int r = 0; r < 8; ++r)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(block + r * 8), fill);
        return;
    }
    __m256i v[8];
    for (int r = 0; r < 8; ++r)
        v[r] = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + r * 8)));
    // The row shortcut (x0 << 3) is what the full butterfly gives for 16-bit
    // inputs. The column shortcut is too unless (y0 << 8) wraps, which only
    // coefficients far outside the dequantisers' range can make: keep it.
    Transpose8x8(v);  // v[k] = coefficient k of every row
    Butterfly<false>(v);
    Transpose8x8(v);  // v[j] = row j's outputs across the columns
    __m256i rest = v[1];
    for (int j = 2; j < 8; ++j)
        rest = _mm256_or_si256(rest, v[j]);
    const __m256i onlyDc = _mm256_cmpeq_epi32(rest, _mm256_setzero_si256());
    const __m256i dc = Sar(Add(v[0], _mm256_set1_epi32(32)), 6);
    Butterfly<true>(v);
    const __m256i low = _mm256_set1_epi32(-256), high = _mm256_set1_epi32(255);
    for (int r = 0; r < 8; ++r) {
        const __m256i full = _mm256_blendv_epi8(v[r], dc, onlyDc);
        const __m256i c = _mm256_max_epi32(_mm256_min_epi32(full, high), low);
        const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(c), _mm256_extracti128_si256(c, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + r * 8), packed);
    }
}

// floor(n / d) as in the SSE2 kernels, eight lanes (exact for 0 <= n < 2^22).
inline __m256i DivideSmall(__m256i n, __m256 inverse) {
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(n), _mm256_set1_ps(0.5f)), inverse));
}

inline __m256i QuantEight(__m128i x, const uint16_t* w, int add, __m256 divInv) {
    const __m256i wide = _mm256_cvtepi16_epi32(x);
    const __m256i magnitude = _mm256_abs_epi32(wide);
    const __m256i weights = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
    const __m256i n = _mm256_add_epi32(_mm256_slli_epi32(magnitude, 5), _mm256_srli_epi32(weights, 1));
    const __m256 inverse = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_cvtepi32_ps(weights));
    const __m256i y1 = _mm256_add_epi32(DivideSmall(n, inverse), _mm256_set1_epi32(add));
    const __m256i y = _mm256_min_epi32(DivideSmall(y1, divInv), _mm256_set1_epi32(255));
    return _mm256_sign_epi32(y, wide);
}

inline __m128i Pack(__m256i v) { return _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)); }

bool QuantIntraAvx2(const int16_t* src, int16_t* dst, int dcPrecision, const uint16_t* matrix, int scale) {
    const int d = 8 >> dcPrecision;
    const int dc = src[0];
    const int16_t q0 = static_cast<int16_t>(dc >= 0 ? (dc + d / 2) / d : -((d / 2 - dc) / d));
    const __m256 divInv = _mm256_set1_ps(1.0f / static_cast<float>(2 * scale));
    const int add = (3 * scale + 2) >> 2;
    __m128i any = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i q = Pack(QuantEight(x, matrix + i, add, divInv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), q);
        any = _mm_or_si128(any, i == 0 ? _mm_srli_si128(q, 2) : q);
    }
    dst[0] = q0;
    return q0 != 0 || !_mm_testz_si128(any, any);
}

bool QuantNonIntraAvx2(const int16_t* src, int16_t* dst, int scale, const uint16_t* matrix) {
    const __m256 divInv = _mm256_set1_ps(1.0f / static_cast<float>(2 * scale));
    __m128i any = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i q = Pack(QuantEight(x, matrix + i, 0, divInv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), q);
        any = _mm_or_si128(any, q);
    }
    return !_mm_testz_si128(any, any);
}

// Products of sixteen int16 pairs as int32, in the order of the in-lane
// unpacks (which the in-lane pack of DivideOddClip undoes).
inline void Products(__m256i a, __m256i b, __m256i& lo, __m256i& hi) {
    const __m256i l = _mm256_mullo_epi16(a, b), h = _mm256_mulhi_epi16(a, b);
    lo = _mm256_unpacklo_epi16(l, h);
    hi = _mm256_unpackhi_epi16(l, h);
}

// v / 2^Shift truncated toward zero; then even nonzero values one step toward
// zero; then within -2048..2047; sixteen values packed back to int16.
template <int Shift>
inline __m256i DivideOddClip(__m256i lo, __m256i hi) {
    auto one = [](__m256i v) {
        const __m256i bias = _mm256_and_si256(_mm256_srai_epi32(v, 31), _mm256_set1_epi32((1 << Shift) - 1));
        v = _mm256_srai_epi32(_mm256_add_epi32(v, bias), Shift);
        const __m256i even = _mm256_cmpeq_epi32(_mm256_and_si256(v, _mm256_set1_epi32(1)), _mm256_setzero_si256());
        const __m256i zero = _mm256_cmpeq_epi32(v, _mm256_setzero_si256());
        // toward zero: -1 for positives, +1 for negatives
        const __m256i step = _mm256_or_si256(_mm256_srai_epi32(v, 31), _mm256_set1_epi32(1));
        return _mm256_sub_epi32(v, _mm256_andnot_si256(zero, _mm256_and_si256(even, step)));
    };
    const __m256i v = _mm256_packs_epi32(one(lo), one(hi));
    return _mm256_max_epi16(_mm256_min_epi16(v, _mm256_set1_epi16(2047)), _mm256_set1_epi16(-2048));
}

inline __m256i Load16x16(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

void DequantIntraAvx2(int16_t* block, int dcPrecision, const uint16_t* matrix, int scale) {
    const int16_t dc = static_cast<int16_t>(block[0] * (1 << (3 - dcPrecision)));
    const __m256i m = _mm256_set1_epi16(static_cast<int16_t>(scale));
    for (int i = 0; i < 64; i += 16) {
        __m256i lo, hi;
        Products(Load16x16(block + i), _mm256_mullo_epi16(Load16x16(matrix + i), m), lo, hi);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + i), DivideOddClip<4>(lo, hi));
    }
    block[0] = dc;
}

void DequantNonIntraAvx2(int16_t* block, const uint16_t* matrix, int scale) {
    const __m256i m = _mm256_set1_epi16(static_cast<int16_t>(scale));
    const __m256i zero = _mm256_setzero_si256();
    for (int i = 0; i < 64; i += 16) {
        const __m256i q = Load16x16(block + i);
        const __m256i wm = _mm256_mullo_epi16(Load16x16(matrix + i), m);
        // (2q + sign(q)) * wm = 2 * q * wm + sign(q) * wm, in 32 bits.
        __m256i lo, hi, slo, shi;
        Products(q, wm, lo, hi);
        Products(_mm256_sub_epi16(_mm256_cmpgt_epi16(zero, q), _mm256_cmpgt_epi16(q, zero)), wm, slo, shi);
        lo = _mm256_add_epi32(_mm256_slli_epi32(lo, 1), slo);
        hi = _mm256_add_epi32(_mm256_slli_epi32(hi, 1), shi);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + i), DivideOddClip<5>(lo, hi));
    }
}

void CandidatesAvx2(const uint16_t* sums, ptrdiff_t stride, int rows, int columns, const int32_t own[4], int32_t limit,
                    uint16_t* bounds, uint32_t* masks) {
    __m256i o[4];
    for (int q = 0; q < 4; ++q)
        o[q] = _mm256_set1_epi16(static_cast<int16_t>(own[q]));
    const __m256i l = _mm256_set1_epi16(static_cast<int16_t>(limit > 65535 ? 65535 : limit));
    const uint32_t keep = columns >= 32 ? ~0u : (1u << columns) - 1;
    const ptrdiff_t offsets[4] = {0, 8, 8 * stride, 8 * stride + 8};
    for (int r = 0; r < rows; ++r) {
        uint32_t mask = 0;
        for (int i = 0; i < columns; i += 16) {
            __m256i bound = _mm256_setzero_si256();
            for (int q = 0; q < 4; ++q) {
                const __m256i s =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + r * stride + i + offsets[q]));
                bound =
                    _mm256_add_epi16(bound, _mm256_or_si256(_mm256_subs_epu16(s, o[q]), _mm256_subs_epu16(o[q], s)));
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(bounds + 32 * r + i), bound);
            const __m256i within = _mm256_cmpeq_epi16(_mm256_subs_epu16(bound, l), _mm256_setzero_si256());
            // One bit per 16-bit lane: pack the lane masks to bytes, in order.
            const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packs_epi16(within, within), 0xD8);
            mask |= (static_cast<uint32_t>(_mm256_movemask_epi8(bytes)) & 0xFFFF) << i;
        }
        masks[r] = mask & keep;
    }
}

// Two picture rows in one register: row y in the low half, y + 1 in the high.
inline __m256i LoadPair(const uint8_t* p, ptrdiff_t stride) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + stride)), 1);
}

// (a + b + c + d + 2) >> 2 from the pair means s = avg(a, b), t = avg(c, d)
// and the low bits that the pairs lost (a ^ b, c ^ d), as in the SSE2 kernels.
inline __m256i MeanOfMeans(__m256i s, __m256i oddS, __m256i t, __m256i oddT) {
    const __m256i odd = _mm256_and_si256(_mm256_or_si256(oddS, oddT), _mm256_xor_si256(s, t));
    return _mm256_sub_epi8(_mm256_avg_epu8(s, t), _mm256_and_si256(odd, _mm256_set1_epi8(1)));
}

// Rows y and y + 1 of the interpolated reference.
template <int Half>
inline __m256i RowPair(const uint8_t* p, ptrdiff_t stride) {
    if constexpr (Half == 0) {
        return LoadPair(p, stride);
    } else if constexpr (Half == 1) {
        return _mm256_avg_epu8(LoadPair(p, stride), LoadPair(p + 1, stride));
    } else if constexpr (Half == 2) {
        return _mm256_avg_epu8(LoadPair(p, stride), LoadPair(p + stride, stride));
    } else {
        const __m256i a = LoadPair(p, stride), b = LoadPair(p + 1, stride);
        const __m256i c = LoadPair(p + stride, stride), d = LoadPair(p + stride + 1, stride);
        return MeanOfMeans(_mm256_avg_epu8(a, b), _mm256_xor_si256(a, b), _mm256_avg_epu8(c, d),
                           _mm256_xor_si256(c, d));
    }
}

// The sum of the low 32 bits of the four 64-bit lanes (SAD results).
inline int32_t SumSads(__m256i v) {
    const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return _mm_cvtsi128_si32(_mm_add_epi32(s, _mm_srli_si128(s, 8)));
}

// The sum of all eight 32-bit lanes.
inline int32_t SumLanes(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_srli_si128(s, 8));
    return _mm_cvtsi128_si32(_mm_add_epi32(s, _mm_srli_si128(s, 4)));
}

// Stops after every fourth row once the partial sum has reached the limit.
// Only the diagonal half sample gains from pairing rows: the others are
// bound by their loads, which the pairs do not reduce.
template <int Half>
int32_t SadAvx2(const uint8_t* ref, const uint8_t* cur, ptrdiff_t stride, int32_t limit) {
    __m256i sum = _mm256_setzero_si256();
    for (int y = 0;; y += 4) {
        const ptrdiff_t at = y * stride, next = at + 2 * stride;
        sum = _mm256_add_epi32(sum, _mm256_sad_epu8(RowPair<Half>(ref + at, stride), LoadPair(cur + at, stride)));
        sum = _mm256_add_epi32(sum, _mm256_sad_epu8(RowPair<Half>(ref + next, stride), LoadPair(cur + next, stride)));
        const int32_t partial = SumSads(sum);
        if (y == 12 || partial >= limit)
            return partial;
    }
}

// The current block stays in registers (row pairs) for the whole list; each
// position stops after every fourth row once its sum has passed the best.
int SadListAvx2(const uint8_t* ref, const uint8_t* cur, ptrdiff_t stride, const int32_t* offsets,
                const uint16_t* bounds, int count, int32_t best, int32_t* winners, int32_t* sads) {
    __m256i c[8];
    for (int k = 0; k < 8; ++k)
        c[k] = LoadPair(cur + 2 * k * stride, stride);
    int n = 0;
    for (int i = 0; i < count; ++i) {
        if (bounds[i] > best)
            continue;
        const uint8_t* p = ref + offsets[i];
        __m256i sum = _mm256_setzero_si256();
        int32_t d = 0;
        for (int k = 0; k < 8; k += 2) {
            sum = _mm256_add_epi32(sum, _mm256_sad_epu8(LoadPair(p + 2 * k * stride, stride), c[k]));
            sum = _mm256_add_epi32(sum, _mm256_sad_epu8(LoadPair(p + (2 * k + 2) * stride, stride), c[k + 1]));
            d = SumSads(sum);
            if (d > best)
                break;
        }
        if (d <= best) {
            winners[n] = i;
            sads[n++] = d;
            best = d;
        }
    }
    return n;
}

// Sums of samples (four 64-bit lanes: left and right 8 columns of the pair's
// rows) and of their squares (eight 32-bit lanes, the left 8 columns in the
// low, the right 8 in the high 64 bits of each half) of two 16-sample rows.
inline void AddRowPairSums(__m256i rows, __m256i& sums, __m256i& squares) {
    const __m256i zero = _mm256_setzero_si256();
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(rows, zero));
    const __m256i lo = _mm256_unpacklo_epi8(rows, zero), hi = _mm256_unpackhi_epi8(rows, zero);
    squares = _mm256_add_epi32(squares, _mm256_hadd_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
}

int32_t VarianceAvx2(const uint8_t* cur, ptrdiff_t stride) {
    __m256i sums = _mm256_setzero_si256(), squares = _mm256_setzero_si256();
    for (int y = 0; y < 16; y += 2)
        AddRowPairSums(LoadPair(cur + y * stride, stride), sums, squares);
    const uint32_t sum = static_cast<uint32_t>(SumSads(sums));
    const uint32_t sumSquares = static_cast<uint32_t>(SumLanes(squares));
    return static_cast<int32_t>(sumSquares - sum * sum / 256);
}

double ActivityAvx2(const uint8_t* y, ptrdiff_t stride) {
    int32_t sum[4], squares[4];
    for (int half = 0; half < 2; ++half) {
        __m256i sums = _mm256_setzero_si256(), sq = _mm256_setzero_si256();
        for (int r = 0; r < 8; r += 2)
            AddRowPairSums(LoadPair(y + (half * 8 + r) * stride, stride), sums, sq);
        // Both 128-bit halves hold the same columns of different rows.
        const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        const __m128i q = _mm_add_epi32(_mm256_castsi256_si128(sq), _mm256_extracti128_si256(sq, 1));
        // q: left columns' squares in lanes 0 and 1, the right ones' in 2 and 3.
        sum[2 * half] = _mm_cvtsi128_si32(s);
        sum[2 * half + 1] = _mm_cvtsi128_si32(_mm_srli_si128(s, 8));
        squares[2 * half] = _mm_cvtsi128_si32(q) + _mm_extract_epi32(q, 1);
        squares[2 * half + 1] = _mm_extract_epi32(q, 2) + _mm_extract_epi32(q, 3);
    }
    // The same double arithmetic as the plain kernel, on the same sums.
    double smallest = 0.0;
    for (int b = 0; b < 4; ++b) {
        const double mean = sum[b] / 64.0;
        const double var = squares[b] / 64.0 - mean * mean;
        if (b == 0 || var < smallest)
            smallest = var;
    }
    return 1.0 + smallest;
}

// Sum of squared differences of two rows, added to eight 32-bit lanes.
inline __m256i AddSquares(__m256i acc, __m256i a, __m256i b) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i dlo = _mm256_sub_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero));
    const __m256i dhi = _mm256_sub_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero));
    return _mm256_add_epi32(acc, _mm256_add_epi32(_mm256_madd_epi16(dlo, dlo), _mm256_madd_epi16(dhi, dhi)));
}

template <int Half>
int32_t SseAvx2(const uint8_t* ref, const uint8_t* cur, ptrdiff_t stride) {
    __m256i acc = _mm256_setzero_si256();
    for (int y = 0; y < 16; y += 2)
        acc = AddSquares(acc, RowPair<Half>(ref + y * stride, stride), LoadPair(cur + y * stride, stride));
    return SumLanes(acc);
}

template <int FwdHalf, int BwdHalf>
int32_t SseBiAvx2(const uint8_t* fwd, const uint8_t* bwd, const uint8_t* cur, ptrdiff_t stride) {
    __m256i acc = _mm256_setzero_si256();
    for (int y = 0; y < 16; y += 2) {
        const ptrdiff_t at = y * stride;
        const __m256i mean = _mm256_avg_epu8(RowPair<FwdHalf>(fwd + at, stride), RowPair<BwdHalf>(bwd + at, stride));
        acc = AddSquares(acc, mean, LoadPair(cur + at, stride));
    }
    return SumLanes(acc);
}

using SseBiFixed = int32_t (*)(const uint8_t*, const uint8_t*, const uint8_t*, ptrdiff_t);

template <int FwdHalf>
constexpr SseBiFixed SseBiFor(int bwdHalf) {
    return bwdHalf == 0   ? SseBiAvx2<FwdHalf, 0>
           : bwdHalf == 1 ? SseBiAvx2<FwdHalf, 1>
           : bwdHalf == 2 ? SseBiAvx2<FwdHalf, 2>
                          : SseBiAvx2<FwdHalf, 3>;
}

int32_t SseBiDispatchAvx2(const uint8_t* fwd, int fwdHalf, const uint8_t* bwd, int bwdHalf, const uint8_t* cur,
                          ptrdiff_t stride) {
    static constexpr SseBiFixed kTable[16] = {SseBiFor<0>(0), SseBiFor<0>(1), SseBiFor<0>(2), SseBiFor<0>(3),
                                              SseBiFor<1>(0), SseBiFor<1>(1), SseBiFor<1>(2), SseBiFor<1>(3),
                                              SseBiFor<2>(0), SseBiFor<2>(1), SseBiFor<2>(2), SseBiFor<2>(3),
                                              SseBiFor<3>(0), SseBiFor<3>(1), SseBiFor<3>(2), SseBiFor<3>(3)};
    return kTable[(fwdHalf & 3) * 4 + (bwdHalf & 3)](fwd, bwd, cur, stride);
}

// The three columns (at 0, 1, 2 from the ring's corner) of two reference rows,
// with the horizontal pair means and their lost low bits.
struct RingRows {
    __m256i mid, left, right, oddLeft, oddRight;
};

inline RingRows LoadRingRows(const uint8_t* p, ptrdiff_t stride) {
    const __m256i a = LoadPair(p, stride), b = LoadPair(p + 1, stride), c = LoadPair(p + 2, stride);
    return {b, _mm256_avg_epu8(a, b), _mm256_avg_epu8(b, c), _mm256_xor_si256(a, b), _mm256_xor_si256(b, c)};
}

// All nine refinement SADs in one pass over the rows, two rows at a time:
// the reference rows y..y + 1 (above), y + 1..y + 2 (level) and y + 2..y + 3
// (the next pair's above) serve the three vertical positions, and the
// horizontal pair means of a row serve its level and half rows alike.
void SadRingAvx2(const uint8_t* ref, const uint8_t* cur, ptrdiff_t stride, int32_t sads[9]) {
    __m256i acc[9];
    for (__m256i& a : acc)
        a = _mm256_setzero_si256();
    RingRows above = LoadRingRows(ref, stride);
    for (int y = 0; y < 16; y += 2) {
        const RingRows level = LoadRingRows(ref + (y + 1) * stride, stride);
        const RingRows below = LoadRingRows(ref + (y + 2) * stride, stride);
        const __m256i c = LoadPair(cur + y * stride, stride);
        auto add = [&](int i, __m256i v) { acc[i] = _mm256_add_epi32(acc[i], _mm256_sad_epu8(v, c)); };
        add(0, MeanOfMeans(above.left, above.oddLeft, level.left, level.oddLeft));
        add(1, _mm256_avg_epu8(above.mid, level.mid));
        add(2, MeanOfMeans(above.right, above.oddRight, level.right, level.oddRight));
        add(3, level.left);
        add(4, level.mid);
        add(5, level.right);
        add(6, MeanOfMeans(level.left, level.oddLeft, below.left, below.oddLeft));
        add(7, _mm256_avg_epu8(level.mid, below.mid));
        add(8, MeanOfMeans(level.right, level.oddRight, below.right, below.oddRight));
        above = below;
    }
    for (int i = 0; i < 9; ++i)
        sads[i] = SumSads(acc[i]);
}

}  // namespace

void InitKernelsAvx2(KernelTable& k) {
    k.sad16[3] = SadAvx2<3>;
    k.sad16List = SadListAvx2;
    k.sad16Ring = SadRingAvx2;
    k.candidates = CandidatesAvx2;
    k.sse16[0] = SseAvx2<0>;
    k.sse16[1] = SseAvx2<1>;
    k.sse16[2] = SseAvx2<2>;
    k.sse16[3] = SseAvx2<3>;
    k.sseBi16 = SseBiDispatchAvx2;
    k.variance16 = VarianceAvx2;
    k.activity = ActivityAvx2;
    k.fdct = FdctAvx2;
    k.idct = IdctAvx2;
    k.quantIntra = QuantIntraAvx2;
    k.quantNonIntra = QuantNonIntraAvx2;
    k.dequantIntra = DequantIntraAvx2;
    k.dequantNonIntra = DequantNonIntraAvx2;
}

}  // namespace refenc

#endif
