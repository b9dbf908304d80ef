// The optimised whole-sample motion search. The spiral's answer is the
// position of least SAD, the earliest in spiral order among equals: the same
// answer comes from visiting the positions in any order and comparing (SAD,
// spiral rank). That frees the order: the search starts from the left
// neighbour's vector as well as the centre, and a position is skipped without
// its SAD when a lower bound of the SAD exceeds the best SAD so far. The
// bound adds, over the four 8 x 8 quadrants, the difference of the
// reference's and the current block's sums (the SAD of each quadrant is at
// least that); it is much tighter than the difference of the 16 x 16 sums.
#include <algorithm>
#include <cstdlib>

#include "refencoder/mpeg12_ref_encoder.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace {

// Position of (dx, dy) in the spiral around the centre: rings outward, each
// ring from its top-left corner right, down, left and up.
int32_t SpiralRank(int32_t dx, int32_t dy) {
    const int32_t l = std::max(std::abs(dx), std::abs(dy));
    if (l == 0)
        return 0;
    const int32_t inner = (2 * l - 1) * (2 * l - 1);
    if (dy == -l && dx < l)
        return inner + dx + l;
    if (dx == l && dy < l)
        return inner + 2 * l + dy + l;
    if (dy == l && dx > -l)
        return inner + 4 * l + l - dx;
    return inner + 6 * l + l - dy;
}

// 8 x 8 sums at every position of a picture whose lines are `width` long;
// positions past width - 8 or height - 8 are 0. Column sums of 8 samples run
// down the picture; along a row, a block sum adds 8 neighbouring column sums
// (every sum is below 2^16).
void ComputeQuadrantSums(const uint8_t* picture, int32_t width, int32_t height, uint16_t* sums) {
    constexpr int32_t kSize = 8;
    const size_t w = static_cast<size_t>(width);
    uint16_t column[4096 + 16];
    for (int32_t x = 0; x < width; ++x) {
        uint16_t s = 0;
        for (int32_t y = 0; y < kSize; ++y)
            s = static_cast<uint16_t>(s + picture[y * w + static_cast<size_t>(x)]);
        column[x] = s;
    }
    for (int32_t y = 0; y < height; ++y) {
        uint16_t* out = sums + static_cast<size_t>(y) * w;
        if (y + kSize > height) {
            std::fill(out, out + width, uint16_t{0});
            continue;
        }
        int32_t x = 0;
#if defined(__x86_64__) || defined(__i386__)
        for (; x + 8 <= width - (kSize - 1); x += 8) {
            __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + x));
            for (int k = 1; k < kSize; ++k)
                s = _mm_add_epi16(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + x + k)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), s);
        }
#endif
        for (; x <= width - kSize; ++x) {
            uint16_t s = 0;
            for (int k = 0; k < kSize; ++k)
                s = static_cast<uint16_t>(s + column[x + k]);
            out[x] = s;
        }
        std::fill(out + std::max(width - (kSize - 1), 0), out + width, uint16_t{0});
        if (y + kSize < height) {
            const uint8_t* leaving = picture + static_cast<size_t>(y) * w;
            const uint8_t* entering = picture + static_cast<size_t>(y + kSize) * w;
            int32_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
            const __m128i zero = _mm_setzero_si128();
            for (; i + 8 <= width; i += 8) {
                __m128i col = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + i));
                col = _mm_add_epi16(
                    col, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(entering + i)), zero));
                col = _mm_sub_epi16(
                    col, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(leaving + i)), zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(column + i), col);
            }
#endif
            for (; i < width; ++i)
                column[i] = static_cast<uint16_t>(column[i] + entering[i] - leaving[i]);
        }
    }
}

// The current block's four quadrant sums, in the order of the bound.
void QuadrantSums(const uint8_t* block, ptrdiff_t stride, int32_t own[4]) {
#if defined(__x86_64__) || defined(__i386__)
    __m128i top = _mm_setzero_si128(), bottom = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y) {
        top = _mm_add_epi64(top, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + y * stride)),
                                              _mm_setzero_si128()));
        bottom = _mm_add_epi64(bottom,
                               _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + (y + 8) * stride)),
                                            _mm_setzero_si128()));
    }
    own[0] = _mm_cvtsi128_si32(top);
    own[1] = _mm_cvtsi128_si32(_mm_srli_si128(top, 8));
    own[2] = _mm_cvtsi128_si32(bottom);
    own[3] = _mm_cvtsi128_si32(_mm_srli_si128(bottom, 8));
#else
    for (int q = 0; q < 4; ++q) {
        const uint8_t* p = block + (q >> 1) * 8 * stride + (q & 1) * 8;
        int32_t s = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                s += p[y * stride + x];
        own[q] = s;
    }
#endif
}

}  // namespace

void CMPEG12RefEncoder::PrepareSearch() {
    if (!optimisedLoops || pictureType == REF_I_PICTURE)
        return;
    const int needed[2] = {kOldAnchor, kNewAnchor};
    const int count = pictureType == REF_B_PICTURE ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        const int anchor = needed[i];
        if (blockSumsValid[anchor])
            continue;
        ComputeQuadrantSums(sources[anchor].plane[0], seq.width, seq.height, blockSums[anchor].get());
        blockSumsValid[anchor] = true;
    }
}

CMPEG12RefEncoderMotionEstimator::Match CMPEG12RefEncoder::FastFullSearch(int anchor, const uint8_t* reconRef,
                                                                          const uint8_t* cur, int32_t x0, int32_t y0,
                                                                          int32_t sx, int32_t sy,
                                                                          int32_t hint[2]) const {
    const refenc::SadFunc sad = kernels.sad16[0];
    const int32_t width = seq.width, height = seq.height;
    const ptrdiff_t stride = width;
    const uint8_t* sourceRef = sources[anchor].plane[0];
    const uint16_t* sums = blockSums[anchor].get();
    const int32_t xMin = std::max(x0 - sx, 0), xMax = std::min(x0 + sx, width - 16);
    const int32_t yMin = std::max(y0 - sy, 0), yMax = std::min(y0 + sy, height - 16);
    int32_t own[4];
    QuadrantSums(cur, stride, own);

    int32_t bestX = x0, bestY = y0, bestRank = 0;
    int32_t best = sad(sourceRef + y0 * stride + x0, cur, stride, 65536);
    auto test = [&](int32_t x, int32_t y) {
        const int32_t d = sad(sourceRef + y * stride + x, cur, stride, best + 1);
        if (d > best)
            return;
        const int32_t rank = SpiralRank(x - x0, y - y0);
        if (d < best || rank < bestRank) {
            best = d;
            bestX = x, bestY = y, bestRank = rank;
        }
    };
    // The left neighbour's vector first: on moving pictures it is close to
    // this block's, and a small best early prunes most of the window.
    const int32_t hx = x0 + hint[0], hy = y0 + hint[1];
    if ((hint[0] != 0 || hint[1] != 0) && hx >= xMin && hx <= xMax && hy >= yMin && hy <= yMax)
        test(hx, hy);
    // A position can win only with a smaller SAD, or an equal one and an
    // earlier place in the spiral: while the centre holds the best, only a
    // smaller SAD, so only a bound below the best.
    auto limit = [&] { return bestRank == 0 ? best - 1 : best; };
    const int32_t columns = xMax - xMin + 1;
    int32_t rows = yMax - yMin + 1;
    if (limit() < 0)
        rows = 0;
    uint32_t masks[32];
    uint16_t windowBounds[32 * 32];
    const uint16_t* window = sums + yMin * stride + xMin;
    kernels.candidates(window, stride, rows, columns, own, limit(), windowBounds, masks);
    // The positions that may still win, in window order, for one pass of the
    // list kernel, which keeps the running best as a loop of single SADs
    // would; only its winners are replayed, with the spiral's tie rule. The
    // centre and the hint are done.
    auto drop = [&](int32_t x, int32_t y) {
        if (x >= xMin && x <= xMax && y >= yMin && y - yMin < rows)
            masks[y - yMin] &= ~(1u << (x - xMin));
    };
    drop(x0, y0);
    drop(hx, hy);
    int32_t offsets[32 * 32];
    uint16_t bounds[32 * 32];
    int count = 0;
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t base = (yMin + r) * width + xMin;
        const uint16_t* row = windowBounds + 32 * r;
        for (uint32_t mask = masks[r]; mask; mask &= mask - 1) {
            const int32_t i = __builtin_ctz(mask);
            offsets[count] = base + i;
            bounds[count] = row[i];
            ++count;
        }
    }
    int32_t winners[32 * 32], sads[32 * 32];
    const int found = kernels.sad16List(sourceRef, cur, stride, offsets, bounds, count, best, winners, sads);
    for (int n = 0; n < found; ++n) {
        const int32_t d = sads[n], at = offsets[winners[n]];
        const int32_t x = at % width, y = at / width;
        const int32_t rank = SpiralRank(x - x0, y - y0);
        if (d < best || rank < bestRank) {
            best = d;
            bestX = x, bestY = y, bestRank = rank;
        }
    }
    hint[0] = bestX - x0;
    hint[1] = bestY - y0;
    return FastHalfSampleRefine(reconRef, cur, bestX, bestY);
}

// The refinement's answer is the least SAD among its (up to) nine positions,
// the earliest in its loop order (v, then u, ascending) among equals. The
// whole-sample centre goes first: its SAD is cheap and usually close to the
// best, so that the interpolated ones stop early.
CMPEG12RefEncoderMotionEstimator::Match CMPEG12RefEncoder::FastHalfSampleRefine(const uint8_t* reconRef,
                                                                                const uint8_t* cur, int32_t xBest,
                                                                                int32_t yBest) const {
    const ptrdiff_t stride = seq.width;
    const int32_t u0 = 2 * xBest, v0 = 2 * yBest;
    const int32_t uMin = u0 - (u0 > 0 ? 1 : 0), uMax = u0 + (u0 < 2 * (seq.width - 16) ? 1 : 0);
    const int32_t vMin = v0 - (v0 > 0 ? 1 : 0), vMax = v0 + (v0 < 2 * (seq.height - 16) ? 1 : 0);
    CMPEG12RefEncoderMotionEstimator::Match best;
    if (uMax - uMin == 2 && vMax - vMin == 2) {
        // All nine positions exist: one pass computes them.
        int32_t sads[9];
        kernels.sad16Ring(reconRef + (yBest - 1) * stride + xBest - 1, cur, stride, sads);
        int n = 0;
        for (int i = 1; i < 9; ++i)
            if (sads[i] < sads[n])
                n = i;
        best.u = uMin + n % 3;
        best.v = vMin + n / 3;
        best.distance = sads[n];
        return best;
    }
    best.u = u0;
    best.v = v0;
    best.distance = kernels.sad16[0](reconRef + yBest * stride + xBest, cur, stride, 65536);
    int32_t bestOrder = (v0 - vMin) * 3 + (u0 - uMin);
    for (int32_t v = vMin; v <= vMax; ++v) {
        for (int32_t u = uMin; u <= uMax; ++u) {
            if (u == u0 && v == v0)
                continue;
            const uint8_t* ref = reconRef + (v >> 1) * stride + (u >> 1);
            const int32_t d = kernels.sad16[(u & 1) | (v & 1) << 1](ref, cur, stride, best.distance + 1);
            const int32_t order = (v - vMin) * 3 + (u - uMin);
            if (d < best.distance || (d == best.distance && order < bestOrder)) {
                best.distance = d;
                best.u = u;
                best.v = v;
                bestOrder = order;
            }
        }
    }
    return best;
}
