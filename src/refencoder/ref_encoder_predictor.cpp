/*
 * Builds the prediction picture, luma and both chroma planes, from the mode and vectors in each
 * macroblock's record. PredictPicture hands out ranges of rows, and PredictMacroblock writes only
 * its own 16 x 16 luma and two 8 x 8 chroma blocks. Rows can therefore be done in any order,
 * provided the prediction planes are not those of a reference.
 */
#include <cstring>

#include "refencoder/mpeg12_ref_encoder.h"

namespace {

// Chroma vectors are the luma ones halved toward zero; samples then sit at
// (x + floor(d / 2)) with the half flag d & 1, in both planes alike.
inline int32_t ChromaVector(int32_t v) { return v / 2; }

}  // namespace

void CMPEG12RefEncoderPredictor::PredictMacroblock(int32_t x, int32_t y, const PlaneSet& past, const PlaneSet& future,
                                                   const PlaneSet& prediction, const MacroblockInfo& mb) const {
    const refenc::KernelTable& k = encoder->kernels;
    const ptrdiff_t lumaStride = encoder->seq.width, chromaStride = encoder->seq.chromaWidth;
    uint8_t* dstY = prediction.plane[0] + y * lumaStride + x;
    uint8_t* dstU = prediction.plane[1] + (y / 2) * chromaStride + x / 2;
    uint8_t* dstV = prediction.plane[2] + (y / 2) * chromaStride + x / 2;
    // Intra blocks get a flat mid-grey, so that 8-bit samples minus the prediction lie in
    // -128..127.
    if (mb.type & MB_INTRA) {
        for (int r = 0; r < 16; ++r)
            std::memset(dstY + r * lumaStride, 128, 16);
        for (int r = 0; r < 8; ++r) {
            std::memset(dstU + r * chromaStride, 128, 8);
            std::memset(dstV + r * chromaStride, 128, 8);
        }
        return;
    }
    auto predict = [&](const PlaneSet& ref, const int32_t vector[2], bool average) {
        const int32_t dx = vector[0], dy = vector[1];
        const uint8_t* srcY = ref.plane[0] + (y + (dy >> 1)) * lumaStride + x + (dx >> 1);
        const int halfY = (dx & 1) | (dy & 1) << 1;
        (average ? k.avg16 : k.put16)[halfY](dstY, srcY, lumaStride);
        // A luma dx of -3 is read at offset -2 with the half flag set, that is -1.5 samples. Its
        // cx is -1, read at offset -1 with the half flag, that is -0.5 chroma samples.
        const int32_t cx = ChromaVector(dx), cy = ChromaVector(dy);
        const ptrdiff_t chromaOffset = (y / 2 + (cy >> 1)) * chromaStride + x / 2 + (cx >> 1);
        const int halfC = (cx & 1) | (cy & 1) << 1;
        const refenc::PredictFunc chroma = (average ? k.avg8 : k.put8)[halfC];
        chroma(dstU, ref.plane[1] + chromaOffset, chromaStride);
        chroma(dstV, ref.plane[2] + chromaOffset, chromaStride);
    };
    bool predicted = false;
    // In a P picture a macroblock of type 0 also comes through here, with the zero vector the
    // estimator left in it.
    if ((mb.type & MB_FORWARD) || encoder->pictureType == REF_P_PICTURE) {
        predict(past, mb.forward, false);
        predicted = true;
    }
    // Must follow the forward step: the backward samples are averaged into what that step wrote,
    // or simply stored if it did not run.
    if (mb.type & MB_BACKWARD)
        predict(future, mb.backward, predicted);
}

void CMPEG12RefEncoderPredictor::PredictRows(int32_t firstRow, int32_t endRow, const PlaneSet& past,
                                             const PlaneSet& future, const PlaneSet& prediction,
                                             const MacroblockInfo* macroblocks) {
    const int32_t mbWidth = encoder->seq.mbWidth;
    for (int32_t row = firstRow; row < endRow; ++row)
        for (int32_t column = 0; column < mbWidth; ++column)
            PredictMacroblock(16 * column, 16 * row, past, future, prediction, macroblocks[row * mbWidth + column]);
}

void CMPEG12RefEncoderPredictor::PredictPicture(const PlaneSet& past, const PlaneSet& future,
                                                const PlaneSet& prediction, const MacroblockInfo* macroblocks) {
    encoder->ForRows(
        [&](int32_t first, int32_t end) { PredictRows(first, end, past, future, prediction, macroblocks); });
}
