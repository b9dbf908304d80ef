// The optimised whole-sample motion search. The spiral's answer is the
// position of least SAD, the earliest in spiral order among equals: the same
// answer comes from visiting the positions in any order and comparing (SAD,
// spiral rank). That frees the order: the search starts from the left
// neighbour's vector as well as the centre, and a position is skipped without
// its SAD when the difference of its 16 x 16 sum from the current block's
// (a lower bound of the SAD) exceeds the best SAD so far.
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

// 16 x 16 sums at every position of a picture whose lines are `width` long;
// positions past width - 16 or height - 16 are 0. Column sums run down the
// picture; along a row, a block sum is the difference of two prefix sums of
// the column sums, taken modulo 2^16 (every block sum is below 2^16).
void ComputeBlockSums(const uint8_t* picture, int32_t width, int32_t height, uint16_t* sums) {
    const size_t w = static_cast<size_t>(width);
    uint16_t column[4096 + 16];
    uint16_t prefix[4096 + 16];
    for (int32_t x = 0; x < width; ++x) {
        uint16_t s = 0;
        for (int32_t y = 0; y < 16; ++y)
            s = static_cast<uint16_t>(s + picture[y * w + static_cast<size_t>(x)]);
        column[x] = s;
    }
    for (int32_t y = 0; y < height; ++y) {
        uint16_t* out = sums + static_cast<size_t>(y) * w;
        if (y + 16 > height) {
            std::fill(out, out + width, uint16_t{0});
            continue;
        }
        prefix[0] = 0;
        for (int32_t x = 0; x < width; ++x)
            prefix[x + 1] = static_cast<uint16_t>(prefix[x] + column[x]);
        int32_t x = 0;
#if defined(__x86_64__) || defined(__i386__)
        for (; x + 8 <= width - 15; x += 8) {
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prefix + x + 16));
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prefix + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_sub_epi16(hi, lo));
        }
#endif
        for (; x <= width - 16; ++x)
            out[x] = static_cast<uint16_t>(prefix[x + 16] - prefix[x]);
        std::fill(out + std::max(width - 15, 0), out + width, uint16_t{0});
        if (y + 16 < height) {
            const uint8_t* leaving = picture + static_cast<size_t>(y) * w;
            const uint8_t* entering = picture + static_cast<size_t>(y + 16) * w;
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

int32_t BlockSum(const uint8_t* block, ptrdiff_t stride) {
#if defined(__x86_64__) || defined(__i386__)
    __m128i s = _mm_setzero_si128();
    for (int y = 0; y < 16; ++y)
        s = _mm_add_epi64(s, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + y * stride)),
                                          _mm_setzero_si128()));
    return _mm_cvtsi128_si32(_mm_add_epi64(s, _mm_srli_si128(s, 8)));
#else
    int32_t s = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            s += block[y * stride + x];
    return s;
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
        ComputeBlockSums(sources[anchor].plane[0], seq.width, seq.height, blockSums[anchor].get());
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
    const int32_t own = BlockSum(cur, stride);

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
    const uint16_t* window = sums + yMin * stride + xMin;
    kernels.candidates(window, stride, rows, columns, own, limit(), masks);
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t y = yMin + r;
        const uint16_t* row = window + r * stride;
        for (uint32_t mask = masks[r]; mask; mask &= mask - 1) {
            const int32_t i = __builtin_ctz(mask);
            const int32_t x = xMin + i;
            // The best may have dropped since the masks were made.
            if (std::abs(row[i] - own) <= limit() && !(x == x0 && y == y0) && !(x == hx && y == hy))
                test(x, y);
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
