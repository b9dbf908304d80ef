// The plain kernels: the arithmetic exactly as the encoder defines it, one
// sample or coefficient at a time. Every optimised kernel is checked against
// these, so they stay simple enough to read against the definitions.
#include "refencoder/ref_encoder_kernels.h"

#include <cmath>
#include <cstdlib>

#include "refencoder/ref_encoder_tables.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace refenc {

namespace {

// Bit 0 of `half` asks for the horizontal half sample, bit 1 for the vertical one. Averages round
// up at a tie: 10 and 11 give 11. Half positions read one more column, row or both, so a block
// needs that margin in the reference.
inline int Interpolate(const uint8_t* p, ptrdiff_t stride, int half) {
    switch (half) {
        case 0:
            return p[0];
        case 1:
            return (p[0] + p[1] + 1) >> 1;
        case 2:
            return (p[0] + p[stride] + 1) >> 1;
        default:
            return (p[0] + p[1] + p[stride] + p[stride + 1] + 2) >> 2;
    }
}

template <int Half>
int32_t SadPlain(const uint8_t* ref, const uint8_t* cur, ptrdiff_t stride, int32_t limit) {
    int32_t sum = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x)
            sum += std::abs(Interpolate(ref + y * stride + x, stride, Half) - cur[y * stride + x]);
        // Checked once a row. A result at or above `limit` may be a partial sum and says only that
        // the candidate has lost; a result below it is complete.
        if (sum >= limit)
            return sum;
    }
    return sum;
}

// Writes the index and SAD of each candidate that is at least as good as the best so far, so the
// last entry is the winner and 0 means none matched `best`. Ties go to the later one: with best
// 500 and SADs 480, 490, 480 the winners are 0 and 2. Both arrays need room for `count` entries.
int SadListPlain(const uint8_t* ref, const uint8_t* cur, ptrdiff_t stride, const int32_t* offsets,
                 const uint16_t* bounds, int count, int32_t best, int32_t* winners, int32_t* sads) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
        // bounds[i] must not exceed the candidate's true SAD, as the values from CandidatesPlain
        // do not; then a skipped candidate could not have won.
        if (bounds[i] > best)
            continue;
        // With best + 1 as the limit a sum equal to best is still complete, so a tie can be
        // accepted with its exact value.
        const int32_t d = SadPlain<0>(ref + offsets[i], cur, stride, best + 1);
        if (d <= best) {
            winners[n] = i;
            sads[n++] = d;
            best = d;
        }
    }
    return n;
}

// `ref` is the corner one full sample above and left of the centre, and sads[4] is the centre. For
// du = 1, dv = -1 the position is (3, 1): full sample (1, 0), both half bits set, result in
// sads[2]. The ring reads 18 x 18 samples from the corner.
void SadRingPlain(const uint8_t* ref, const uint8_t* cur, ptrdiff_t stride, int32_t sads[9]) {
    // Half-sample position (u, v) = (2 + du, 2 + dv) from the ring's corner.
    for (int dv = -1; dv <= 1; ++dv) {
        for (int du = -1; du <= 1; ++du) {
            const int u = 2 + du, v = 2 + dv;
            const uint8_t* p = ref + (v >> 1) * stride + (u >> 1);
            int32_t& out = sads[(dv + 1) * 3 + du + 1];
            switch ((u & 1) | (v & 1) << 1) {
                case 0:
                    // The largest SAD is 256 * 255 = 65280, so with 65536 the sums are never cut
                    // short.
                    out = SadPlain<0>(p, cur, stride, 65536);
                    break;
                case 1:
                    out = SadPlain<1>(p, cur, stride, 65536);
                    break;
                case 2:
                    out = SadPlain<2>(p, cur, stride, 65536);
                    break;
                default:
                    out = SadPlain<3>(p, cur, stride, 65536);
                    break;
            }
        }
    }
}

// Compares the sums of the four 8x8 quarters of a block with `own`. The difference of two sums is
// never more than the sum of the differences, so the total is a lower bound of the SAD and a
// position above `limit` can be dropped.
void CandidatesPlain(const uint16_t* sums, ptrdiff_t stride, int rows, int columns, const int32_t own[4], int32_t limit,
                     uint16_t* bounds, uint32_t* masks) {
    for (int r = 0; r < rows; ++r) {
        uint32_t mask = 0;
        for (int i = 0; i < columns; ++i) {
            const uint16_t* s = sums + r * stride + i;
            const int32_t bound = std::abs(s[0] - own[0]) + std::abs(s[8] - own[1]) + std::abs(s[8 * stride] - own[2]) +
                                  std::abs(s[8 * stride + 8] - own[3]);
            // Rows of bounds are 32 apart whatever `columns` is, and a mask has 32 bits, so
            // columns may be at most 32. The bound fits 16 bits: four quarters of at most 64 * 255
            // make 65280.
            bounds[32 * r + i] = static_cast<uint16_t>(bound);
            if (bound <= limit)
                mask |= 1u << i;
        }
        masks[r] = mask;
    }
}

template <int Half>
int32_t SsePlain(const uint8_t* ref, const uint8_t* cur, ptrdiff_t stride) {
    // At most 256 * 255 * 255 = 16646400, well within 32 bits.
    int32_t sum = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int d = Interpolate(ref + y * stride + x, stride, Half) - cur[y * stride + x];
            sum += d * d;
        }
    }
    return sum;
}

int32_t SseBiPlain(const uint8_t* fwd, int fwdHalf, const uint8_t* bwd, int bwdHalf, const uint8_t* cur,
                   ptrdiff_t stride) {
    int32_t sum = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const ptrdiff_t at = y * stride + x;
            const int f = Interpolate(fwd + at, stride, fwdHalf);
            const int b = Interpolate(bwd + at, stride, bwdHalf);
            // Each direction is rounded on its own and the average once more, the same steps as a
            // put followed by an avg in PredictPlain, so the error measured is that of the
            // prediction that is built.
            const int d = ((f + b + 1) >> 1) - cur[at];
            sum += d * d;
        }
    }
    return sum;
}

int32_t VariancePlain(const uint8_t* cur, ptrdiff_t stride) {
    uint32_t sum = 0, squares = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const uint32_t v = cur[y * stride + x];
            sum += v;
            squares += v * v;
        }
    }
    // This is 256 times the variance, on the scale of the SSE kernels: 128 samples of 0 and 128 of
    // 2 give 512 - 256 = 256. The square of the sum reaches 65280 * 65280, which fits unsigned 32
    // bits but not signed.
    return static_cast<int32_t>(squares - sum * sum / 256);
}

// One plus the smallest variance of the four 8x8 quarters, so a single flat quarter makes the
// whole macroblock count as flat. The 1 keeps the result from being zero; the divisions by 64 are
// exact in double, so the variance cannot fall below 0.
double ActivityPlain(const uint8_t* y, ptrdiff_t stride) {
    double smallest = 0.0;
    for (int b = 0; b < 4; ++b) {
        const uint8_t* p = y + (b >> 1) * 8 * stride + (b & 1) * 8;
        int32_t sum = 0, squares = 0;
        for (int r = 0; r < 8; ++r) {
            for (int x = 0; x < 8; ++x) {
                const int v = p[r * stride + x];
                sum += v;
                squares += v * v;
            }
        }
        const double mean = sum / 64.0;
        const double var = squares / 64.0 - mean * mean;
        if (b == 0 || var < smallest)
            smallest = var;
    }
    return 1.0 + smallest;
}

template <int Size, int Half, bool Average>
void PredictPlain(uint8_t* dst, const uint8_t* ref, ptrdiff_t stride) {
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            const int p = Interpolate(ref + y * stride + x, stride, Half);
            uint8_t& d = dst[y * stride + x];
            // With Average, dst must already hold the first prediction, so the put for one
            // direction has to come before the avg for the other.
            d = static_cast<uint8_t>(Average ? (d + p + 1) >> 1 : p);
        }
    }
}

void DiffPlain(int16_t* block, const uint8_t* src, const uint8_t* pred, ptrdiff_t stride) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            block[y * 8 + x] = static_cast<int16_t>(src[y * stride + x] - pred[y * stride + x]);
}

// Rows go into t and then columns back into block, so the input is not overwritten before the
// first pass has read it.
void FdctPlain(int16_t* block) {
    double t[8][8];
    for (int r = 0; r < 8; ++r) {
        for (int u = 0; u < 8; ++u) {
            double s = 0.0;
            for (int x = 0; x < 8; ++x)
                s += kDctBasis[u][x] * block[r * 8 + x];
            t[r][u] = s;
        }
    }
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            double s = 0.0;
            for (int r = 0; r < 8; ++r)
                s += kDctBasis[v][r] * t[r][u];
            // Rounds to the nearest integer with an exact half going down: 2.5 gives 2 and -2.5
            // gives -3.
            block[v * 8 + u] = static_cast<int16_t>(std::floor(s + 0.499999));
        }
    }
}

// The inverse transform works in 32-bit integers that wrap like the registers
// of the vector versions; the products cannot overflow for coefficients in the
// dequantisers' range, and wrapping keeps every build identical if they did.
constexpr uint32_t W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;

// The sums are kept unsigned so that wrapping is defined; here they are read as signed again so
// that the shift keeps the sign.
inline int32_t Sar(uint32_t v, int shift) { return static_cast<int32_t>(v) >> shift; }

inline int16_t ClipIdct(int32_t v) { return static_cast<int16_t>(v < -256 ? -256 : (v > 255 ? 255 : v)); }

void IdctRow(const int16_t* in, int32_t* out) {
    const uint32_t x0 = static_cast<uint32_t>(in[0]), x1 = static_cast<uint32_t>(in[1]),
                   x2 = static_cast<uint32_t>(in[2]), x3 = static_cast<uint32_t>(in[3]),
                   x4 = static_cast<uint32_t>(in[4]), x5 = static_cast<uint32_t>(in[5]),
                   x6 = static_cast<uint32_t>(in[6]), x7 = static_cast<uint32_t>(in[7]);
    // The same result as the long way, since ((x0 << 11) + 128) >> 8 is x0 << 3. Row results are 8
    // times too large, and the column pass takes that out again.
    if ((in[1] | in[2] | in[3] | in[4] | in[5] | in[6] | in[7]) == 0) {
        const int32_t dc = static_cast<int32_t>(x0 << 3);
        for (int i = 0; i < 8; ++i)
            out[i] = dc;
        return;
    }
    const uint32_t a = W7 * x7 + W1 * x1, b = W7 * x1 - W1 * x7;
    const uint32_t c = W3 * x3 + W5 * x5, d = W3 * x5 - W5 * x3;
    const uint32_t e = W6 * x6 + W2 * x2, g = W6 * x2 - W2 * x6;
    const uint32_t p = (x0 << 11) + 128;
    const uint32_t s0 = p + (x4 << 11), s1 = p - (x4 << 11);
    // 181 / 256 stands for 1 / sqrt(2), and the 128 rounds the shift by 8.
    const uint32_t h = static_cast<uint32_t>(Sar(181 * (a + b - c - d) + 128, 8));
    const uint32_t k = static_cast<uint32_t>(Sar(181 * (a - b - c + d) + 128, 8));
    out[0] = Sar(s0 + e + a + c, 8);
    out[1] = Sar(s1 + g + h, 8);
    out[2] = Sar(s1 - g + k, 8);
    out[3] = Sar(s0 - e + b + d, 8);
    out[4] = Sar(s0 - e - b - d, 8);
    out[5] = Sar(s1 - g - k, 8);
    out[6] = Sar(s1 + g - h, 8);
    out[7] = Sar(s0 + e - a - c, 8);
}

void IdctColumn(const int32_t* in, int16_t* out) {
    const uint32_t y0 = static_cast<uint32_t>(in[0]), y1 = static_cast<uint32_t>(in[8]),
                   y2 = static_cast<uint32_t>(in[16]), y3 = static_cast<uint32_t>(in[24]),
                   y4 = static_cast<uint32_t>(in[32]), y5 = static_cast<uint32_t>(in[40]),
                   y6 = static_cast<uint32_t>(in[48]), y7 = static_cast<uint32_t>(in[56]);
    // Equal to the long way too: ((y0 << 8) + 8192) >> 14 is (y0 + 32) >> 6. For a block with only
    // a DC of 80 the rows give 640 and every sample becomes 672 >> 6 = 10.
    if ((in[8] | in[16] | in[24] | in[32] | in[40] | in[48] | in[56]) == 0) {
        const int16_t v = ClipIdct(Sar(y0 + 32, 6));
        for (int i = 0; i < 8; ++i)
            out[i * 8] = v;
        return;
    }
    // The products drop 3 bits here, rounded, to leave room in 32 bits. The terms of y0 and y4 are
    // shifted by 8 instead of 11 to match; changing one without the other would break the scale.
    const uint32_t a = static_cast<uint32_t>(Sar(W7 * y7 + W1 * y1 + 4, 3));
    const uint32_t b = static_cast<uint32_t>(Sar(W7 * y1 - W1 * y7 + 4, 3));
    const uint32_t c = static_cast<uint32_t>(Sar(W3 * y3 + W5 * y5 + 4, 3));
    const uint32_t d = static_cast<uint32_t>(Sar(W3 * y5 - W5 * y3 + 4, 3));
    const uint32_t e = static_cast<uint32_t>(Sar(W6 * y6 + W2 * y2 + 4, 3));
    const uint32_t g = static_cast<uint32_t>(Sar(W6 * y2 - W2 * y6 + 4, 3));
    const uint32_t p = (y0 << 8) + 8192;
    const uint32_t s0 = p + (y4 << 8), s1 = p - (y4 << 8);
    const uint32_t h = static_cast<uint32_t>(Sar(181 * (a + b - c - d) + 128, 8));
    const uint32_t k = static_cast<uint32_t>(Sar(181 * (a - b - c + d) + 128, 8));
    out[0] = ClipIdct(Sar(s0 + e + a + c, 14));
    out[8] = ClipIdct(Sar(s1 + g + h, 14));
    out[16] = ClipIdct(Sar(s1 - g + k, 14));
    out[24] = ClipIdct(Sar(s0 - e + b + d, 14));
    out[32] = ClipIdct(Sar(s0 - e - b - d, 14));
    out[40] = ClipIdct(Sar(s1 - g - k, 14));
    out[48] = ClipIdct(Sar(s1 + g - h, 14));
    out[56] = ClipIdct(Sar(s0 + e - a - c, 14));
}

// Rows first, then columns: the two passes round differently, so swapping them could change the
// samples.
void IdctPlain(int16_t* block) {
    int32_t rows[64];
    for (int r = 0; r < 8; ++r)
        IdctRow(block + r * 8, rows + r * 8);
    for (int c = 0; c < 8; ++c)
        IdctColumn(rows + c, block + c);
}

void AddClipPlain(uint8_t* dst, const int16_t* block, const uint8_t* pred, ptrdiff_t stride) {
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The sum is formed as int and then limited: 230 + 40 is stored as 255. Each sample is
            // read before its place is written, so dst and pred may be the same block.
            const int v = block[y * 8 + x] + pred[y * stride + x];
            dst[y * stride + x] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
}

bool QuantIntraPlain(const int16_t* src, int16_t* dst, int dcPrecision, const uint16_t* matrix, int scale) {
    const int d = 8 >> dcPrecision;
    const int dc = src[0];
    // Rounds to the nearest step with halves away from zero, the same for both signs: with d = 8,
    // 12 gives 2 and -12 gives -2. dcPrecision must be 0 to 3, or d becomes 0.
    dst[0] = static_cast<int16_t>(dc >= 0 ? (dc + d / 2) / d : -((d / 2 - dc) / d));
    bool nonzero = dst[0] != 0;
    // Adds about 3/8 of the step 2 * scale, so a value moves up from a fraction of about 5/8. For
    // x = 100, weight 16 and scale 16: y = 200, round = 12, and 212 / 32 gives 6.
    const int round = (3 * scale + 2) >> 2;
    for (int i = 1; i < 64; ++i) {
        const int x = src[i];
        const int w = matrix[i];
        int y = (32 * std::abs(x) + w / 2) / w;
        y = (y + round) / (2 * scale);
        if (y >= 256)
            y = 255;
        dst[i] = static_cast<int16_t>(x < 0 ? -y : y);
        nonzero |= y != 0;
    }
    return nonzero;
}

bool QuantNonIntraPlain(const int16_t* src, int16_t* dst, int scale, const uint16_t* matrix) {
    bool nonzero = false;
    for (int i = 0; i < 64; ++i) {
        const int x = src[i];
        const int w = matrix[i];
        // No rounding is added, unlike the intra case, so anything below one full step becomes 0:
        // with weight 16 and scale 16, 15 gives 30 / 32 = 0 and 100 gives 200 / 32 = 6.
        int y = ((32 * std::abs(x) + w / 2) / w) / (2 * scale);
        if (y > 255)
            y = 255;
        dst[i] = static_cast<int16_t>(x < 0 ? -y : y);
        nonzero |= y != 0;
    }
    return nonzero;
}

// The mismatch control of MPEG-1: a nonzero even value moves one towards zero (96 to 95, -96 to
// -95) before the range is applied; 0 stays 0.
inline int16_t OddTowardZeroAndClip(int v) {
    if (v != 0 && (v & 1) == 0)
        v += v > 0 ? -1 : 1;
    return static_cast<int16_t>(v < -2048 ? -2048 : (v > 2047 ? 2047 : v));
}

void DequantIntraPlain(int16_t* block, int dcPrecision, const uint16_t* matrix, int scale) {
    // Undoes the DC divisor 8 >> dcPrecision of QuantIntraPlain. The DC is neither weighted nor
    // made odd.
    block[0] = static_cast<int16_t>(block[0] * (1 << (3 - dcPrecision)));
    for (int i = 1; i < 64; ++i)
        block[i] = OddTowardZeroAndClip(block[i] * matrix[i] * scale / 16);
}

void DequantNonIntraPlain(int16_t* block, const uint16_t* matrix, int scale) {
    for (int i = 0; i < 64; ++i) {
        const int q = block[i];
        // The extra 1 puts the value in the middle of its step, as the quantiser truncates: level
        // 6 with weight 16 and scale 16 gives 13 * 256 / 32 = 104, then 103. Zero is taken out
        // first, or it would turn into a coefficient.
        const int v = q == 0 ? 0 : (2 * q + (q > 0 ? 1 : -1)) * matrix[i] * scale / 32;
        block[i] = OddTowardZeroAndClip(v);
    }
}

}  // namespace

// Fills the table with the plain versions; InitKernels relies on this running first, so that an
// entry an optimised set leaves alone still has a kernel. The index of the four-way entries is the
// `half` value of Interpolate.
void InitKernelsPlain(KernelTable& k) {
    k.sad16[0] = SadPlain<0>;
    k.sad16[1] = SadPlain<1>;
    k.sad16[2] = SadPlain<2>;
    k.sad16[3] = SadPlain<3>;
    k.sad16List = SadListPlain;
    k.sad16Ring = SadRingPlain;
    k.candidates = CandidatesPlain;
    k.sse16[0] = SsePlain<0>;
    k.sse16[1] = SsePlain<1>;
    k.sse16[2] = SsePlain<2>;
    k.sse16[3] = SsePlain<3>;
    k.sseBi16 = SseBiPlain;
    k.variance16 = VariancePlain;
    k.activity = ActivityPlain;
    k.put16[0] = PredictPlain<16, 0, false>;
    k.put16[1] = PredictPlain<16, 1, false>;
    k.put16[2] = PredictPlain<16, 2, false>;
    k.put16[3] = PredictPlain<16, 3, false>;
    k.avg16[0] = PredictPlain<16, 0, true>;
    k.avg16[1] = PredictPlain<16, 1, true>;
    k.avg16[2] = PredictPlain<16, 2, true>;
    k.avg16[3] = PredictPlain<16, 3, true>;
    k.put8[0] = PredictPlain<8, 0, false>;
    k.put8[1] = PredictPlain<8, 1, false>;
    k.put8[2] = PredictPlain<8, 2, false>;
    k.put8[3] = PredictPlain<8, 3, false>;
    k.avg8[0] = PredictPlain<8, 0, true>;
    k.avg8[1] = PredictPlain<8, 1, true>;
    k.avg8[2] = PredictPlain<8, 2, true>;
    k.avg8[3] = PredictPlain<8, 3, true>;
    k.diff8 = DiffPlain;
    k.fdct = FdctPlain;
    k.idct = IdctPlain;
    k.addClip8 = AddClipPlain;
    k.quantIntra = QuantIntraPlain;
    k.quantNonIntra = QuantNonIntraPlain;
    k.dequantIntra = DequantIntraPlain;
    k.dequantNonIntra = DequantNonIntraPlain;
    k.level = 0;
}

unsigned DetectCpuFlags() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned flags = 0;
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return 0;
    if (d & bit_SSE2)
        flags |= kCpuSse2;
    // AVX2 needs the processor's bit and an operating system that saves the
    // upper halves of the registers (OSXSAVE, then XCR0 bits 1 and 2).
    const bool osSavesYmm = [&] {
        // OSXSAVE has to be tested before xgetbv, which is an invalid instruction without it. c
        // still holds leaf 1 here; the cpuid call for leaf 7 below overwrites it.
        if (!(c & bit_OSXSAVE) || !(c & bit_AVX))
            return false;
        unsigned lo, hi;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        return (lo & 6) == 6;
    }();
    if (osSavesYmm && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2))
        flags |= kCpuAvx2;
    return flags;
#else
    return 0;
#endif
}

void InitKernels(KernelTable& k, unsigned cpuFlags) {
    InitKernelsPlain(k);
    if (!BuildHasOptimisedKernels())
        return;
    // The caller's flags can only narrow the choice: a set the processor lacks is not installed,
    // and cpuFlags 0 keeps the plain kernels.
    const unsigned usable = cpuFlags & DetectCpuFlags();
    if (usable & kCpuSse2) {
        InitKernelsSse2(k);
        k.level |= kCpuSse2;
    }
    // After SSE2, so that the entries AVX2 sets replace those set before. level collects the bits
    // of the sets installed.
    if (usable & kCpuAvx2) {
        InitKernelsAvx2(k);
        k.level |= kCpuAvx2;
    }
}

}  // namespace refenc
