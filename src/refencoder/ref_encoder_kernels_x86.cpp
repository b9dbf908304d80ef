// SSE2 kernels (the baseline of every x86 build here: the build passes -msse2
// on i686). Each gives exactly the plain kernel's results: integer work is
// exact by construction, and the forward DCT keeps the plain kernel's order of
// every double sum, vectorised across outputs only.
#include "refencoder/ref_encoder_kernels.h"

#if !defined(VANTOR_REFENC_PLAIN_KERNELS) && (defined(__x86_64__) || defined(__i386__))

#include <emmintrin.h>

#include <cmath>

#include "refencoder/ref_encoder_tables.h"

namespace refenc {

namespace {

inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// (a + b + c + d + 2) >> 2 of 16 bytes without leaving bytes: the mean of the
// two rounded-up pair means, one less where both roundings went up and the
// pair means differ in their last bit (checked for all 2^32 inputs).
inline __m128i Average4(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i s = _mm_avg_epu8(a, b), t = _mm_avg_epu8(c, d);
    const __m128i odd = _mm_and_si128(_mm_or_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d)), _mm_xor_si128(s, t));
    return _mm_sub_epi8(_mm_avg_epu8(s, t), _mm_and_si128(odd, _mm_set1_epi8(1)));
}

// Row y of the interpolated reference (16 or 8 samples; the 8-sample form
// leaves the upper half undefined).
template <int Half, bool Wide>
inline __m128i Row(const uint8_t* p, ptrdiff_t stride) {
    auto load = [](const uint8_t* q) { return Wide ? Load16(q) : Load8(q); };
    if constexpr (Half == 0)
        return load(p);
    else if constexpr (Half == 1)
        return _mm_avg_epu8(load(p), load(p + 1));
    else if constexpr (Half == 2)
        return _mm_avg_epu8(load(p), load(p + stride));
    else
        return Average4(load(p), load(p + 1), load(p + stride), load(p + stride + 1));
}

inline int32_t HorizontalSum64(__m128i v) { return _mm_cvtsi128_si32(_mm_add_epi32(v, _mm_srli_si128(v, 8))); }

inline int32_t HorizontalSum32(__m128i v) {
    v = _mm_add_epi32(v, _mm_srli_si128(v, 8));
    v = _mm_add_epi32(v, _mm_srli_si128(v, 4));
    return _mm_cvtsi128_si32(v);
}

// The diagonal half sample keeps each row's pair mean for the next row.
int32_t SadDiagonalSse2(const uint8_t* ref, const uint8_t* cur, ptrdiff_t stride, int32_t limit) {
    __m128i a = Load16(ref), b = Load16(ref + 1);
    __m128i upperMean = _mm_avg_epu8(a, b), upperOdd = _mm_xor_si128(a, b);
    const __m128i one = _mm_set1_epi8(1);
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < 16; ++y) {
        const uint8_t* next = ref + (y + 1) * stride;
        const __m128i c = Load16(next), d = Load16(next + 1);
        const __m128i lowerMean = _mm_avg_epu8(c, d), lowerOdd = _mm_xor_si128(c, d);
        const __m128i odd = _mm_and_si128(_mm_or_si128(upperOdd, lowerOdd), _mm_xor_si128(upperMean, lowerMean));
        const __m128i v = _mm_sub_epi8(_mm_avg_epu8(upperMean, lowerMean), _mm_and_si128(odd, one));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(v, Load16(cur + y * stride)));
        upperMean = lowerMean;
        upperOdd = lowerOdd;
        if ((y & 3) == 3) {
            const int32_t partial = HorizontalSum64(sum);
            if (partial >= limit)
                return partial;
        }
    }
    return HorizontalSum64(sum);
}

template <int Half>
int32_t SadSse2(const uint8_t* ref, const uint8_t* cur, ptrdiff_t stride, int32_t limit) {
    if constexpr (Half == 3)
        return SadDiagonalSse2(ref, cur, stride, limit);
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < 16; y += 4) {
        for (int k = 0; k < 4; ++k) {
            const ptrdiff_t at = (y + k) * stride;
            sum = _mm_add_epi64(sum, _mm_sad_epu8(Row<Half, true>(ref + at, stride), Load16(cur + at)));
        }
        // A partial sum that has reached the limit can no longer win.
        const int32_t partial = HorizontalSum64(sum);
        if (partial >= limit)
            return partial;
    }
    return HorizontalSum64(sum);
}

int SadListSse2(const uint8_t* ref, const uint8_t* cur, ptrdiff_t stride, const int32_t* offsets,
                const uint16_t* bounds, int count, int32_t best, int32_t* winners, int32_t* sads) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
        if (bounds[i] > best)
            continue;
        const int32_t d = SadSse2<0>(ref + offsets[i], cur, stride, best + 1);
        if (d <= best) {
            winners[n] = i;
            sads[n++] = d;
            best = d;
        }
    }
    return n;
}

// All nine refinement SADs: three passes, one per vertical position, each
// with its three horizontal positions (few enough live registers not to
// spill); the horizontal pair means of a row serve its vertical and
// diagonal half rows alike.
void SadRingSse2(const uint8_t* ref, const uint8_t* cur, ptrdiff_t stride, int32_t sads[9]) {
    const __m128i one = _mm_set1_epi8(1);
    for (int pass = 0; pass < 3; ++pass) {
        __m128i left = _mm_setzero_si128(), mid = _mm_setzero_si128(), right = _mm_setzero_si128();
        // Pass 0 interpolates reference rows y and y + 1, pass 1 takes row
        // y + 1, pass 2 interpolates rows y + 1 and y + 2 (row 0 is the one
        // above the block).
        const uint8_t* p = ref + (pass == 2 ? 1 : pass) * stride;
        __m128i a0 = Load16(p), a1 = Load16(p + 1), a2 = Load16(p + 2);
        __m128i meanL = _mm_avg_epu8(a0, a1), meanR = _mm_avg_epu8(a1, a2);
        __m128i oddL = _mm_xor_si128(a0, a1), oddR = _mm_xor_si128(a1, a2);
        for (int y = 0; y < 16; ++y) {
            const __m128i c = Load16(cur + y * stride);
            if (pass == 1) {
                const uint8_t* q = ref + (y + 1) * stride;
                const __m128i b0 = Load16(q), b1 = Load16(q + 1), b2 = Load16(q + 2);
                left = _mm_add_epi64(left, _mm_sad_epu8(_mm_avg_epu8(b0, b1), c));
                mid = _mm_add_epi64(mid, _mm_sad_epu8(b1, c));
                right = _mm_add_epi64(right, _mm_sad_epu8(_mm_avg_epu8(b1, b2), c));
                continue;
            }
            const uint8_t* q = p + (y + 1) * stride;
            const __m128i b0 = Load16(q), b1 = Load16(q + 1), b2 = Load16(q + 2);
            const __m128i nextMeanL = _mm_avg_epu8(b0, b1), nextMeanR = _mm_avg_epu8(b1, b2);
            const __m128i nextOddL = _mm_xor_si128(b0, b1), nextOddR = _mm_xor_si128(b1, b2);
            const __m128i oddDiagL = _mm_and_si128(_mm_or_si128(oddL, nextOddL), _mm_xor_si128(meanL, nextMeanL));
            const __m128i oddDiagR = _mm_and_si128(_mm_or_si128(oddR, nextOddR), _mm_xor_si128(meanR, nextMeanR));
            left = _mm_add_epi64(
                left, _mm_sad_epu8(_mm_sub_epi8(_mm_avg_epu8(meanL, nextMeanL), _mm_and_si128(oddDiagL, one)), c));
            mid = _mm_add_epi64(mid, _mm_sad_epu8(_mm_avg_epu8(a1, b1), c));
            right = _mm_add_epi64(
                right, _mm_sad_epu8(_mm_sub_epi8(_mm_avg_epu8(meanR, nextMeanR), _mm_and_si128(oddDiagR, one)), c));
            a1 = b1;
            meanL = nextMeanL, meanR = nextMeanR, oddL = nextOddL, oddR = nextOddR;
        }
        sads[3 * pass] = HorizontalSum64(left);
        sads[3 * pass + 1] = HorizontalSum64(mid);
        sads[3 * pass + 2] = HorizontalSum64(right);
    }
}

// Quadrant sums are at most 16320, so unsigned 16-bit saturating differences
// give |s - own| exactly and four of them add up without overflow; a window
// row of up to 32 is four vectors at most.
void CandidatesSse2(const uint16_t* sums, ptrdiff_t stride, int rows, int columns, const int32_t own[4], int32_t limit,
                    uint16_t* bounds, uint32_t* masks) {
    __m128i o[4];
    for (int q = 0; q < 4; ++q)
        o[q] = _mm_set1_epi16(static_cast<int16_t>(own[q]));
    const __m128i l = _mm_set1_epi16(static_cast<int16_t>(limit > 65535 ? 65535 : limit));
    const uint32_t keep = columns >= 32 ? ~0u : (1u << columns) - 1;
    const ptrdiff_t offsets[4] = {0, 8, 8 * stride, 8 * stride + 8};
    for (int r = 0; r < rows; ++r) {
        uint32_t mask = 0;
        for (int i = 0; i < columns; i += 8) {
            __m128i bound = _mm_setzero_si128();
            for (int q = 0; q < 4; ++q) {
                const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + r * stride + i + offsets[q]));
                bound = _mm_add_epi16(bound, _mm_or_si128(_mm_subs_epu16(s, o[q]), _mm_subs_epu16(o[q], s)));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bounds + 32 * r + i), bound);
            const __m128i within = _mm_cmpeq_epi16(_mm_subs_epu16(bound, l), _mm_setzero_si128());
            mask |= (static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(within, within))) & 0xFF) << i;
        }
        masks[r] = mask & keep;
    }
}

// Sum of squared differences of 16 bytes, added to four 32-bit lanes.
inline __m128i AddSquares(__m128i acc, __m128i a, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i dlo = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i dhi = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    return _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(dlo, dlo), _mm_madd_epi16(dhi, dhi)));
}

template <int Half>
int32_t SseSse2(const uint8_t* ref, const uint8_t* cur, ptrdiff_t stride) {
    __m128i acc = _mm_setzero_si128();
    for (int y = 0; y < 16; ++y)
        acc = AddSquares(acc, Row<Half, true>(ref + y * stride, stride), Load16(cur + y * stride));
    return HorizontalSum32(acc);
}

inline __m128i RowAnyHalf(const uint8_t* p, ptrdiff_t stride, int half) {
    switch (half) {
        case 0:
            return Row<0, true>(p, stride);
        case 1:
            return Row<1, true>(p, stride);
        case 2:
            return Row<2, true>(p, stride);
        default:
            return Row<3, true>(p, stride);
    }
}

int32_t SseBiSse2(const uint8_t* fwd, int fwdHalf, const uint8_t* bwd, int bwdHalf, const uint8_t* cur,
                  ptrdiff_t stride) {
    __m128i acc = _mm_setzero_si128();
    for (int y = 0; y < 16; ++y) {
        const ptrdiff_t at = y * stride;
        const __m128i mean = _mm_avg_epu8(RowAnyHalf(fwd + at, stride, fwdHalf), RowAnyHalf(bwd + at, stride, bwdHalf));
        acc = AddSquares(acc, mean, Load16(cur + at));
    }
    return HorizontalSum32(acc);
}

// Sums of samples (two 64-bit lanes: left and right 8 columns) and of their
// squares (four 32-bit lanes: columns 0-3 and 4-7 in the low, 8-15 in the high
// half) of 16-sample rows.
inline void AddRowSums(__m128i row, __m128i& sums, __m128i& squaresLeft, __m128i& squaresRight) {
    const __m128i zero = _mm_setzero_si128();
    sums = _mm_add_epi64(sums, _mm_sad_epu8(row, zero));
    const __m128i lo = _mm_unpacklo_epi8(row, zero), hi = _mm_unpackhi_epi8(row, zero);
    squaresLeft = _mm_add_epi32(squaresLeft, _mm_madd_epi16(lo, lo));
    squaresRight = _mm_add_epi32(squaresRight, _mm_madd_epi16(hi, hi));
}

int32_t VarianceSse2(const uint8_t* cur, ptrdiff_t stride) {
    __m128i sums = _mm_setzero_si128(), left = _mm_setzero_si128(), right = _mm_setzero_si128();
    for (int y = 0; y < 16; ++y)
        AddRowSums(Load16(cur + y * stride), sums, left, right);
    const uint32_t sum = static_cast<uint32_t>(HorizontalSum64(sums));
    const uint32_t squares = static_cast<uint32_t>(HorizontalSum32(_mm_add_epi32(left, right)));
    return static_cast<int32_t>(squares - sum * sum / 256);
}

double ActivitySse2(const uint8_t* y, ptrdiff_t stride) {
    int32_t sum[4], squares[4];
    for (int half = 0; half < 2; ++half) {
        __m128i sums = _mm_setzero_si128(), left = _mm_setzero_si128(), right = _mm_setzero_si128();
        for (int r = 0; r < 8; ++r)
            AddRowSums(Load16(y + (half * 8 + r) * stride), sums, left, right);
        sum[2 * half] = _mm_cvtsi128_si32(sums);
        sum[2 * half + 1] = _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
        squares[2 * half] = HorizontalSum32(left);
        squares[2 * half + 1] = HorizontalSum32(right);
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

// The picture loops walk 8 x 8 blocks along macroblock rows: 32 lines (16
// luma, 8 of each chroma plane) of two or three pictures at once, more line
// streams than the hardware prefetcher follows on large pictures. The 8-sample
// kernels therefore ask for the next cache line of each of their lines
// (prefetches never fault and change no result).
inline void PrefetchNextLines(const uint8_t* p, ptrdiff_t stride) {
    for (int y = 0; y < 8; ++y)
        _mm_prefetch(reinterpret_cast<const char*>(p + y * stride + 64), _MM_HINT_T0);
}

template <int Size, int Half, bool Average>
void PredictSse2(uint8_t* dst, const uint8_t* ref, ptrdiff_t stride) {
    if constexpr (Size == 8) {
        PrefetchNextLines(ref, stride);
        PrefetchNextLines(dst, stride);
    }
    for (int y = 0; y < Size; ++y) {
        const ptrdiff_t at = y * stride;
        __m128i p = Row<Half, Size == 16>(ref + at, stride);
        if constexpr (Average)
            p = _mm_avg_epu8(p, Size == 16 ? Load16(dst + at) : Load8(dst + at));
        if constexpr (Size == 16)
            Store16(dst + at, p);
        else
            Store8(dst + at, p);
    }
}

void DiffSse2(int16_t* block, const uint8_t* src, const uint8_t* pred, ptrdiff_t stride) {
    PrefetchNextLines(src, stride);
    PrefetchNextLines(pred, stride);
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y) {
        const __m128i d = _mm_sub_epi16(_mm_unpacklo_epi8(Load8(src + y * stride), zero),
                                        _mm_unpacklo_epi8(Load8(pred + y * stride), zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + y * 8), d);
    }
}

void AddClipSse2(uint8_t* dst, const int16_t* block, const uint8_t* pred, ptrdiff_t stride) {
    PrefetchNextLines(pred, stride);
    PrefetchNextLines(dst, stride);
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + y * 8));
        const __m128i v = _mm_adds_epi16(b, _mm_unpacklo_epi8(Load8(pred + y * stride), zero));
        Store8(dst + y * stride, _mm_packus_epi16(v, v));
    }
}

// floor(s + 0.499999) of two doubles, as int32 in the low two lanes. SSE2 has
// no floor: truncate, then step down where truncation went up (negatives).
inline __m128i RoundCoefficients(__m128d s) {
    const __m128d y = _mm_add_pd(s, _mm_set1_pd(0.499999));
    const __m128i t = _mm_cvttpd_epi32(y);
    const __m128d ft = _mm_cvtepi32_pd(t);
    const __m128d down = _mm_and_pd(_mm_cmplt_pd(y, ft), _mm_set1_pd(1.0));
    return _mm_cvttpd_epi32(_mm_sub_pd(ft, down));
}

void FdctSse2(int16_t* block) {
    // Rows: t[r][u] for u in pairs, each a sum over x = 0..7 in order.
    alignas(16) double t[8][8];
    for (int r = 0; r < 8; ++r) {
        __m128d d[8];
        for (int x = 0; x < 8; ++x)
            d[x] = _mm_set1_pd(static_cast<double>(block[r * 8 + x]));
        for (int u = 0; u < 8; u += 2) {
            __m128d s = _mm_setzero_pd();
            for (int x = 0; x < 8; ++x)
                s = _mm_add_pd(s, _mm_mul_pd(_mm_set_pd(kDctBasis[u + 1][x], kDctBasis[u][x]), d[x]));
            _mm_store_pd(&t[r][u], s);
        }
    }
    // Columns: F[v][u] for u in pairs, each a sum over r = 0..7 in order.
    for (int v = 0; v < 8; ++v) {
        __m128i out[4];
        for (int u = 0; u < 8; u += 2) {
            __m128d s = _mm_setzero_pd();
            for (int r = 0; r < 8; ++r)
                s = _mm_add_pd(s, _mm_mul_pd(_mm_set1_pd(kDctBasis[v][r]), _mm_load_pd(&t[r][u])));
            out[u / 2] = RoundCoefficients(s);
        }
        const __m128i lo = _mm_unpacklo_epi64(out[0], out[1]), hi = _mm_unpacklo_epi64(out[2], out[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + v * 8), _mm_packs_epi32(lo, hi));
    }
}

// |x| of eight int16 as int32 in two registers, and the sign masks.
inline void Magnitudes(__m128i x, __m128i& lo, __m128i& hi) {
    const __m128i sign = _mm_srai_epi16(x, 15);
    const __m128i slo = _mm_unpacklo_epi16(sign, sign), shi = _mm_unpackhi_epi16(sign, sign);
    lo = _mm_sub_epi32(_mm_xor_si128(_mm_unpacklo_epi16(x, sign), slo), slo);
    hi = _mm_sub_epi32(_mm_xor_si128(_mm_unpackhi_epi16(x, sign), shi), shi);
}

inline __m128i WithSign(__m128i magnitude16, __m128i x) {
    const __m128i sign = _mm_srai_epi16(x, 15);
    return _mm_sub_epi16(_mm_xor_si128(magnitude16, sign), sign);
}

// floor(n / d) for 0 <= n < 2^22 and d >= 1: (n + 0.5) / d lies at least
// 0.5 / d from the integers on either side, and the two single-precision
// roundings of (n + 0.5) * (1 / d) move it by at most (n + 0.5) / d * 2^-23,
// which is less. Every coefficient of int16 gives n below 2^21.
inline __m128i DivideSmall(__m128i n, __m128 inverse) {
    const __m128 q = _mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(n), _mm_set1_ps(0.5f)), inverse);
    return _mm_cvttps_epi32(q);
}

inline __m128 Inverses(const uint16_t* m) { return _mm_set_ps(1.0f / m[3], 1.0f / m[2], 1.0f / m[1], 1.0f / m[0]); }

// y = ((32|x| + w/2) / w + add) / div, then at most 255, with the sign of x;
// eight coefficients; `divInv` is 1/div.
inline __m128i QuantEight(__m128i x, const uint16_t* w, int add, __m128 divInv) {
    __m128i lo, hi;
    Magnitudes(x, lo, hi);
    const __m128i half = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)), 1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i nlo = _mm_add_epi32(_mm_slli_epi32(lo, 5), _mm_unpacklo_epi16(half, zero));
    const __m128i nhi = _mm_add_epi32(_mm_slli_epi32(hi, 5), _mm_unpackhi_epi16(half, zero));
    const __m128i addv = _mm_set1_epi32(add);
    const __m128i ylo = DivideSmall(_mm_add_epi32(DivideSmall(nlo, Inverses(w)), addv), divInv);
    const __m128i yhi = DivideSmall(_mm_add_epi32(DivideSmall(nhi, Inverses(w + 4)), addv), divInv);
    const __m128i y = _mm_min_epi16(_mm_packs_epi32(ylo, yhi), _mm_set1_epi16(255));
    return WithSign(y, x);
}

bool QuantIntraSse2(const int16_t* src, int16_t* dst, int dcPrecision, const uint16_t* matrix, int scale) {
    const int d = 8 >> dcPrecision;
    const int dc = src[0];
    const int16_t q0 = static_cast<int16_t>(dc >= 0 ? (dc + d / 2) / d : -((d / 2 - dc) / d));
    const __m128 divInv = _mm_set1_ps(1.0f / static_cast<float>(2 * scale));
    const int add = (3 * scale + 2) >> 2;
    __m128i any = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) {
        const __m128i q =
            QuantEight(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), matrix + i, add, divInv);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), q);
        any = _mm_or_si128(any, i == 0 ? _mm_srli_si128(q, 2) : q);
    }
    dst[0] = q0;
    return q0 != 0 || _mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF;
}

bool QuantNonIntraSse2(const int16_t* src, int16_t* dst, int scale, const uint16_t* matrix) {
    const __m128 divInv = _mm_set1_ps(1.0f / static_cast<float>(2 * scale));
    __m128i any = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) {
        const __m128i q = QuantEight(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), matrix + i, 0, divInv);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), q);
        any = _mm_or_si128(any, q);
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF;
}

// Products of eight int16 pairs as int32 (low four, high four).
inline void Products(__m128i a, __m128i b, __m128i& lo, __m128i& hi) {
    const __m128i l = _mm_mullo_epi16(a, b), h = _mm_mulhi_epi16(a, b);
    lo = _mm_unpacklo_epi16(l, h);
    hi = _mm_unpackhi_epi16(l, h);
}

// v / 2^shift truncated toward zero; then even nonzero values one step toward
// zero; then within -2048..2047; eight values packed back to int16.
inline __m128i DivideOddClip(__m128i lo, __m128i hi, int shift) {
    auto one = [shift](__m128i v) {
        const __m128i negative = _mm_srai_epi32(v, 31);
        const __m128i bias = _mm_and_si128(negative, _mm_set1_epi32((1 << shift) - 1));
        v = _mm_sra_epi32(_mm_add_epi32(v, bias), _mm_cvtsi32_si128(shift));
        const __m128i even = _mm_cmpeq_epi32(_mm_and_si128(v, _mm_set1_epi32(1)), _mm_setzero_si128());
        const __m128i nonzero = _mm_xor_si128(_mm_cmpeq_epi32(v, _mm_setzero_si128()), _mm_set1_epi32(-1));
        // toward zero: -1 for positives, +1 for negatives
        const __m128i step = _mm_or_si128(_mm_srai_epi32(v, 31), _mm_set1_epi32(1));
        return _mm_sub_epi32(v, _mm_and_si128(_mm_and_si128(even, nonzero), step));
    };
    const __m128i v = _mm_packs_epi32(one(lo), one(hi));
    return _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16(2047)), _mm_set1_epi16(-2048));
}

void DequantIntraSse2(int16_t* block, int dcPrecision, const uint16_t* matrix, int scale) {
    const int16_t dc = static_cast<int16_t>(block[0] * (1 << (3 - dcPrecision)));
    const __m128i m = _mm_set1_epi16(static_cast<int16_t>(scale));
    for (int i = 0; i < 64; i += 8) {
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
        const __m128i wm = _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(matrix + i)), m);
        __m128i lo, hi;
        Products(q, wm, lo, hi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i), DivideOddClip(lo, hi, 4));
    }
    block[0] = dc;
}

void DequantNonIntraSse2(int16_t* block, const uint16_t* matrix, int scale) {
    const __m128i m = _mm_set1_epi16(static_cast<int16_t>(scale));
    for (int i = 0; i < 64; i += 8) {
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
        const __m128i wm = _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(matrix + i)), m);
        // (2q + sign(q)) * wm = 2 * q * wm + sign(q) * wm, in 32 bits.
        __m128i lo, hi;
        Products(q, wm, lo, hi);
        const __m128i zero = _mm_setzero_si128();
        const __m128i sign = _mm_sub_epi16(_mm_cmpgt_epi16(zero, q), _mm_cmpgt_epi16(q, zero));
        __m128i slo, shi;
        Products(sign, wm, slo, shi);
        lo = _mm_add_epi32(_mm_slli_epi32(lo, 1), slo);
        hi = _mm_add_epi32(_mm_slli_epi32(hi, 1), shi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i), DivideOddClip(lo, hi, 5));
    }
}

}  // namespace

void InitKernelsSse2(KernelTable& k) {
    k.sad16[0] = SadSse2<0>;
    k.sad16[1] = SadSse2<1>;
    k.sad16[2] = SadSse2<2>;
    k.sad16[3] = SadSse2<3>;
    k.sad16List = SadListSse2;
    k.sad16Ring = SadRingSse2;
    k.candidates = CandidatesSse2;
    k.sse16[0] = SseSse2<0>;
    k.sse16[1] = SseSse2<1>;
    k.sse16[2] = SseSse2<2>;
    k.sse16[3] = SseSse2<3>;
    k.sseBi16 = SseBiSse2;
    k.variance16 = VarianceSse2;
    k.activity = ActivitySse2;
    k.put16[0] = PredictSse2<16, 0, false>;
    k.put16[1] = PredictSse2<16, 1, false>;
    k.put16[2] = PredictSse2<16, 2, false>;
    k.put16[3] = PredictSse2<16, 3, false>;
    k.avg16[0] = PredictSse2<16, 0, true>;
    k.avg16[1] = PredictSse2<16, 1, true>;
    k.avg16[2] = PredictSse2<16, 2, true>;
    k.avg16[3] = PredictSse2<16, 3, true>;
    k.put8[0] = PredictSse2<8, 0, false>;
    k.put8[1] = PredictSse2<8, 1, false>;
    k.put8[2] = PredictSse2<8, 2, false>;
    k.put8[3] = PredictSse2<8, 3, false>;
    k.avg8[0] = PredictSse2<8, 0, true>;
    k.avg8[1] = PredictSse2<8, 1, true>;
    k.avg8[2] = PredictSse2<8, 2, true>;
    k.avg8[3] = PredictSse2<8, 3, true>;
    k.diff8 = DiffSse2;
    k.fdct = FdctSse2;
    k.addClip8 = AddClipSse2;
    k.quantIntra = QuantIntraSse2;
    k.quantNonIntra = QuantNonIntraSse2;
    k.dequantIntra = DequantIntraSse2;
    k.dequantNonIntra = DequantNonIntraSse2;
}

bool BuildHasOptimisedKernels() { return true; }

}  // namespace refenc

#else

namespace refenc {

bool BuildHasOptimisedKernels() { return false; }
void InitKernelsSse2(KernelTable&) {}
void InitKernelsAvx2(KernelTable&) {}

}  // namespace refenc

#endif
