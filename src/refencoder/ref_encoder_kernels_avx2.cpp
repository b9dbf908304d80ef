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
    // Rows: t[r][0..7] = sum over x in order of c[.][x] * d[r][x].
    alignas(32) double t[8][8];
    for (int r = 0; r < 8; ++r) {
        __m256d lo = _mm256_setzero_pd(), hi = _mm256_setzero_pd();
        for (int x = 0; x < 8; ++x) {
            const __m256d d = _mm256_set1_pd(static_cast<double>(block[r * 8 + x]));
            lo = _mm256_add_pd(lo, _mm256_mul_pd(_mm256_load_pd(&cols.byX[x][0]), d));
            hi = _mm256_add_pd(hi, _mm256_mul_pd(_mm256_load_pd(&cols.byX[x][4]), d));
        }
        _mm256_store_pd(&t[r][0], lo);
        _mm256_store_pd(&t[r][4], hi);
    }
    // Columns: F[v][0..7] = sum over r in order of c[v][r] * t[r][.].
    const __m256d bias = _mm256_set1_pd(0.499999);
    for (int v = 0; v < 8; ++v) {
        __m256d lo = _mm256_setzero_pd(), hi = _mm256_setzero_pd();
        for (int r = 0; r < 8; ++r) {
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

void CandidatesAvx2(const uint16_t* sums, ptrdiff_t stride, int rows, int columns, int32_t own, int32_t limit,
                    uint32_t* masks) {
    const __m256i o = _mm256_set1_epi16(static_cast<int16_t>(own));
    const __m256i l = _mm256_set1_epi16(static_cast<int16_t>(limit > 65535 ? 65535 : limit));
    const uint32_t keep = columns >= 32 ? ~0u : (1u << columns) - 1;
    for (int r = 0; r < rows; ++r) {
        uint32_t mask = 0;
        for (int i = 0; i < columns; i += 16) {
            const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + r * stride + i));
            const __m256i bound = _mm256_or_si256(_mm256_subs_epu16(s, o), _mm256_subs_epu16(o, s));
            const __m256i within = _mm256_cmpeq_epi16(_mm256_subs_epu16(bound, l), _mm256_setzero_si256());
            // One bit per 16-bit lane: pack the lane masks to bytes, in order.
            const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packs_epi16(within, within), 0xD8);
            mask |= (static_cast<uint32_t>(_mm256_movemask_epi8(bytes)) & 0xFFFF) << i;
        }
        masks[r] = mask & keep;
    }
}

}  // namespace

void InitKernelsAvx2(KernelTable& k) {
    k.candidates = CandidatesAvx2;
    k.fdct = FdctAvx2;
    k.idct = IdctAvx2;
    k.quantIntra = QuantIntraAvx2;
    k.quantNonIntra = QuantNonIntraAvx2;
}

}  // namespace refenc

#endif
