/*
 * Picks a prediction mode and half-sample vectors for each 16 x 16 macroblock. EstimateMotion
 * hands out ranges of rows, EstimateRows walks a row from left to right, and EstimateMacroblock
 * writes the decision into the macroblock's record. The plain search finds the best whole-sample
 * position in the source picture and refines it in the reconstructed one, from which the mode
 * decision also measures its errors. Searches return absolute picture positions, which become
 * relative vectors only when they are stored.
 */
#include <algorithm>

#include "refencoder/mpeg12_ref_encoder.h"

namespace {

// Larger than any 16 x 16 sum of absolute differences of 8-bit samples.
constexpr int32_t kNoLimit = 65536;
// 9 x 256: below this mean square error per sample (x 256) nothing is worth
// intra or motion compensation.
constexpr int32_t kErrorFloor = 2304;

}  // namespace

// Walks square rings outward from (x0, y0) and keeps the position with the smallest sum of
// absolute differences. Only a strictly smaller sum replaces the best, so on a tie the inner ring
// wins. The start itself is measured without a range check and must already lie inside the
// picture.
CMPEG12RefEncoderMotionEstimator::Match CMPEG12RefEncoderMotionEstimator::IntegerSearch(const uint8_t* sourceRef,
                                                                                        const uint8_t* cur, int32_t x0,
                                                                                        int32_t y0, int32_t sx,
                                                                                        int32_t sy, int32_t width,
                                                                                        int32_t height) const {
    const refenc::SadFunc sad = encoder->kernels.sad16[0];
    const ptrdiff_t stride = width;
    // Keeps the whole 16 x 16 block inside the picture: with width 352, x0 = 320 and sx = 31, xMax
    // is 336, not 351.
    const int32_t xMin = std::max(x0 - sx, 0), xMax = std::min(x0 + sx, width - 16);
    const int32_t yMin = std::max(y0 - sy, 0), yMax = std::min(y0 + sy, height - 16);
    Match best;
    best.u = x0;
    best.v = y0;
    best.distance = sad(sourceRef + y0 * stride + x0, cur, stride, kNoLimit);
    const int32_t rings = std::max(sx, sy);
    for (int32_t l = 1; l <= rings; ++l) {
        int32_t x = x0 - l, y = y0 - l;
        // Right along the top, down the right, left along the bottom, up the left.
        const int32_t steps[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        // Each side takes 2 * l steps, so ring 1 visits 8 positions and ring 2 visits 16.
        // Positions outside the window are stepped over unmeasured, which keeps the walk on its
        // ring near the picture edges.
        for (const auto& step : steps) {
            for (int32_t k = 0; k < 2 * l; ++k) {
                if (x >= xMin && x <= xMax && y >= yMin && y <= yMax) {
                    const int32_t d = sad(sourceRef + y * stride + x, cur, stride, best.distance);
                    if (d < best.distance) {
                        best.distance = d;
                        best.u = x;
                        best.v = y;
                    }
                }
                x += step[0];
                y += step[1];
            }
        }
    }
    return best;
}

// Tries the whole-sample position and up to eight neighbours half a sample away; u and v now count
// half samples. The scan runs in raster order without favouring the centre, so a neighbour above
// or to the left wins a tie against it.
CMPEG12RefEncoderMotionEstimator::Match CMPEG12RefEncoderMotionEstimator::HalfSampleRefine(
    const uint8_t* reconRef, const uint8_t* cur, int32_t xBest, int32_t yBest, int32_t width, int32_t height) const {
    const refenc::KernelTable& k = encoder->kernels;
    const ptrdiff_t stride = width;
    const int32_t u0 = 2 * xBest, v0 = 2 * yBest;
    // Leaves out neighbours whose interpolation would need samples beyond the edge. With width 352
    // and xBest = 336, u0 is 672, which equals the limit, so uMax stays 672.
    const int32_t uMin = u0 - (u0 > 0 ? 1 : 0), uMax = u0 + (u0 < 2 * (width - 16) ? 1 : 0);
    const int32_t vMin = v0 - (v0 > 0 ? 1 : 0), vMax = v0 + (v0 < 2 * (height - 16) ? 1 : 0);
    Match best;
    best.distance = kNoLimit;
    for (int32_t v = vMin; v <= vMax; ++v) {
        for (int32_t u = uMin; u <= uMax; ++u) {
            const uint8_t* ref = reconRef + (v >> 1) * stride + (u >> 1);
            // Bit 0 of the index asks for horizontal and bit 1 for vertical interpolation: u = 5,
            // v = 4 reads from column 2, row 2 with index 1.
            const int32_t d = k.sad16[(u & 1) | (v & 1) << 1](ref, cur, stride, best.distance);
            if (d < best.distance) {
                best.distance = d;
                best.u = u;
                best.v = v;
            }
        }
    }
    return best;
}

CMPEG12RefEncoderMotionEstimator::Match CMPEG12RefEncoderMotionEstimator::FullSearch(
    const uint8_t* sourceRef, const uint8_t* reconRef, const uint8_t* cur, int32_t x0, int32_t y0, int32_t sx,
    int32_t sy, int32_t width, int32_t height) const {
    const Match whole = IntegerSearch(sourceRef, cur, x0, y0, sx, sy, width, height);
    return HalfSampleRefine(reconRef, cur, whole.u, whole.v, width, height);
}

// Both branches have to answer in absolute half-sample positions, since the caller treats them
// alike. FullSearch uses neither the anchor nor the hint.
CMPEG12RefEncoderMotionEstimator::Match CMPEG12RefEncoderMotionEstimator::SearchOne(
    int anchor, const uint8_t* sourceRef, const uint8_t* reconRef, const uint8_t* cur, int32_t x, int32_t y, int32_t sx,
    int32_t sy, int32_t hint[2]) const {
    const CMPEG12RefEncoder::Sequence& s = encoder->seq;
    if (encoder->optimisedLoops)
        return encoder->FastFullSearch(anchor, reconRef, cur, x, y, sx, sy, hint);
    return FullSearch(sourceRef, reconRef, cur, x, y, sx, sy, s.width, s.height);
}

void CMPEG12RefEncoderMotionEstimator::EstimateMacroblock(int32_t x, int32_t y, const PlaneSet& pastSource,
                                                          const PlaneSet& futureSource,
                                                          const PlaneSet& pastReconstruction,
                                                          const PlaneSet& futureReconstruction, const PlaneSet& current,
                                                          const SearchRanges& r, MacroblockInfo& mb,
                                                          Hints& hints) const {
    const refenc::KernelTable& k = encoder->kernels;
    const ptrdiff_t stride = encoder->seq.width;
    const uint8_t* cur = current.plane[0] + y * stride + x;
    mb.motionType = 2;
    mb.dctType = 0;
    mb.forward[0] = mb.forward[1] = 0;
    mb.backward[0] = mb.backward[1] = 0;
    const int32_t pictureType = encoder->pictureType;
    if (pictureType == REF_I_PICTURE) {
        mb.type = MB_INTRA;
        return;
    }
    auto at = [&](const PlaneSet& picture, int32_t u, int32_t v) {
        return picture.plane[0] + (v >> 1) * stride + (u >> 1);
    };
    auto half = [](int32_t u, int32_t v) { return (u & 1) | (v & 1) << 1; };
    const int32_t var = k.variance16(cur, stride);

    if (pictureType == REF_P_PICTURE) {
        const Match m = SearchOne(CMPEG12RefEncoder::kOldAnchor, pastSource.plane[0], pastReconstruction.plane[0], cur,
                                  x, y, r.forwardH, r.forwardV, hints.forward);
        const int32_t vmc = k.sse16[half(m.u, m.v)](at(pastReconstruction, m.u, m.v), cur, stride);
        // Intra needs an error both above the block's own variance and at the floor: with var =
        // 2000, vmc = 2200 stays predicted and 2400 turns intra.
        if (vmc > var && vmc >= kErrorFloor) {
            mb.type = MB_INTRA;
            return;
        }
        // With vmc = 4000, the zero vector is kept up to vzero = 5000 and the searched one used
        // from 5001 on.
        const int32_t vzero = k.sse16[0](pastReconstruction.plane[0] + y * stride + x, cur, stride);
        // The zero vector wins unless the searched one is more than 20 % better.
        if (4 * vzero > 5 * vmc && vzero >= kErrorFloor) {
            mb.type = MB_FORWARD;
            // Relative and in half samples: x = 16 and m.u = 29 give -3, one and a half samples to
            // the left.
            mb.forward[0] = m.u - 2 * x;
            mb.forward[1] = m.v - 2 * y;
        } else {
            // The vectors are still zero from above, and the predictor makes a forward prediction
            // in a P picture even without MB_FORWARD.
            mb.type = 0;
        }
        return;
    }

    const Match f = SearchOne(CMPEG12RefEncoder::kOldAnchor, pastSource.plane[0], pastReconstruction.plane[0], cur, x,
                              y, r.forwardH, r.forwardV, hints.forward);
    const int32_t vmcf = k.sse16[half(f.u, f.v)](at(pastReconstruction, f.u, f.v), cur, stride);
    const Match b = SearchOne(CMPEG12RefEncoder::kNewAnchor, futureSource.plane[0], futureReconstruction.plane[0], cur,
                              x, y, r.backwardH, r.backwardV, hints.backward);
    const int32_t vmcr = k.sse16[half(b.u, b.v)](at(futureReconstruction, b.u, b.v), cur, stride);
    const int32_t vmci = k.sseBi16(at(pastReconstruction, f.u, f.v), half(f.u, f.v), at(futureReconstruction, b.u, b.v),
                                   half(b.u, b.v), cur, stride);
    int32_t vmc, type;
    // Ties go to forward first, then to backward, so two references are averaged only when that is
    // strictly better than either one.
    if (vmcf <= vmcr && vmcf <= vmci) {
        vmc = vmcf;
        type = MB_FORWARD;
    } else if (vmcr <= vmci) {
        vmc = vmcr;
        type = MB_BACKWARD;
    } else {
        vmc = vmci;
        type = MB_FORWARD | MB_BACKWARD;
    }
    if (vmc > var && vmc >= kErrorFloor) {
        mb.type = MB_INTRA;
        return;
    }
    // Both vectors are stored whichever direction won, so the type bits tell which of them count.
    mb.type = type;
    mb.forward[0] = f.u - 2 * x;
    mb.forward[1] = f.v - 2 * y;
    mb.backward[0] = b.u - 2 * x;
    mb.backward[1] = b.v - 2 * y;
}

void CMPEG12RefEncoderMotionEstimator::EstimateRows(int32_t firstRow, int32_t endRow, const PlaneSet& pastSource,
                                                    const PlaneSet& futureSource, const PlaneSet& pastReconstruction,
                                                    const PlaneSet& futureReconstruction, const PlaneSet& current,
                                                    const SearchRanges& ranges, MacroblockInfo* macroblocks) {
    const CMPEG12RefEncoder::Sequence& s = encoder->seq;
    for (int32_t row = firstRow; row < endRow; ++row) {
        // Fresh hints for each row keep rows independent of each other, so the result does not
        // depend on how ForRows divides them.
        Hints hints;
        for (int32_t column = 0; column < s.mbWidth; ++column)
            EstimateMacroblock(16 * column, 16 * row, pastSource, futureSource, pastReconstruction,
                               futureReconstruction, current, ranges, macroblocks[row * s.mbWidth + column], hints);
    }
}

void CMPEG12RefEncoderMotionEstimator::EstimateMotion(const PlaneSet& pastSource, const PlaneSet& futureSource,
                                                      const PlaneSet& pastReconstruction,
                                                      const PlaneSet& futureReconstruction, const PlaneSet& current,
                                                      const SearchRanges& ranges, MacroblockInfo* macroblocks) {
    encoder->PrepareSearch();
    encoder->ForRows([&](int32_t first, int32_t end) {
        EstimateRows(first, end, pastSource, futureSource, pastReconstruction, futureReconstruction, current, ranges,
                     macroblocks);
    });
}
