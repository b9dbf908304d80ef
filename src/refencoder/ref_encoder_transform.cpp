/*
 * Takes a picture from samples to DCT coefficients and back, one 8 by 8 block at a time.
 * TransformPicture fills six blocks per macroblock with the difference between source and
 * prediction; once these are quantised, ReconstructPicture dequantises them, inverts the transform
 * and adds the prediction again. Both go through the macroblock rows by way of ForRows and find a
 * block's samples with BlockPosition, so the two directions agree on the layout.
 */
#include "refencoder/mpeg12_ref_encoder.h"

// x and y are the macroblock's luma position; blocks 0 to 3 are luma, while 4 and 5 are planes 1
// and 2 at half that position. With width 352, x = 16, y = 32, block 3 gives (32 + 8) * 352 + 16 +
// 8 = 14104. The pitch must be set before the offset that uses it.
void CMPEG12RefEncoderTransform::BlockPosition(int32_t x, int32_t y, int b, int& plane, ptrdiff_t& offset,
                                               ptrdiff_t& pitch) const {
    const CMPEG12RefEncoder::Sequence& s = encoder->seq;
    if (b < 4) {
        plane = 0;
        pitch = s.width;
        offset = (y + (b >> 1) * 8) * pitch + x + (b & 1) * 8;
    } else {
        plane = b - 3;
        pitch = s.chromaWidth;
        offset = (y / 2) * pitch + x / 2;
    }
}

void CMPEG12RefEncoderTransform::TransformRows(int32_t firstRow, int32_t endRow, const PlaneSet& prediction,
                                               const PlaneSet& source, MacroblockInfo* macroblocks, int16_t* blocks) {
    const refenc::KernelTable& k = encoder->kernels;
    const int32_t mbWidth = encoder->seq.mbWidth;
    for (int32_t row = firstRow; row < endRow; ++row) {
        for (int32_t column = 0; column < mbWidth; ++column) {
            const int32_t index = row * mbWidth + column;
            macroblocks[index].dctType = 0;
            int16_t* mbBlocks = blocks + static_cast<size_t>(index) * 6 * 64;
            for (int b = 0; b < 6; ++b) {
                int plane;
                ptrdiff_t offset, pitch;
                BlockPosition(16 * column, 16 * row, b, plane, offset, pitch);
                // Intra blocks take the difference too, so the prediction planes must hold for
                // them the same values that ReconstructRows adds back.
                k.diff8(mbBlocks + b * 64, source.plane[plane] + offset, prediction.plane[plane] + offset, pitch);
                // The optimised loops leave non-intra blocks to the quantiser,
                // which skips those that can only quantise to zeros.
                if (!encoder->optimisedLoops || (macroblocks[index].type & MB_INTRA))
                    k.fdct(mbBlocks + b * 64);
            }
        }
    }
}

void CMPEG12RefEncoderTransform::TransformPicture(const PlaneSet& prediction, const PlaneSet& source,
                                                  MacroblockInfo* macroblocks, int16_t* blocks) {
    encoder->ForRows(
        [&](int32_t first, int32_t end) { TransformRows(first, end, prediction, source, macroblocks, blocks); });
}

// Works in place: coded blocks end up holding residual samples instead of quantised levels, so
// anything that needs the levels must read them first.
void CMPEG12RefEncoderTransform::ReconstructRows(int32_t firstRow, int32_t endRow, const PlaneSet& prediction,
                                                 const PlaneSet& reconstruction, const MacroblockInfo* macroblocks,
                                                 int16_t* blocks) {
    const refenc::KernelTable& k = encoder->kernels;
    const CMPEG12RefEncoder::Sequence& s = encoder->seq;
    const CMPEG12RefEncoderQuantizer& q = encoder->quantizer;
    for (int32_t row = firstRow; row < endRow; ++row) {
        for (int32_t column = 0; column < s.mbWidth; ++column) {
            const int32_t index = row * s.mbWidth + column;
            const MacroblockInfo& mb = macroblocks[index];
            const bool intra = (mb.type & MB_INTRA) != 0;
            int16_t* mbBlocks = blocks + static_cast<size_t>(index) * 6 * 64;
            // Bit 32 >> b of cbp stands for block b: cbp 60 means that blocks 0 to 3 are coded and
            // both chroma blocks are empty. Intra blocks count as coded whatever cbp says.
            for (int b = 0; b < 6; ++b) {
                int16_t* block = mbBlocks + b * 64;
                int plane;
                ptrdiff_t offset, pitch;
                BlockPosition(16 * column, 16 * row, b, plane, offset, pitch);
                // A block quantised to zeros stays zero through both inverses;
                // the plain loop runs them anyway.
                const bool empty = !intra && !(mb.cbp & (32 >> b));
                if (!(empty && encoder->optimisedLoops)) {
                    if (intra)
                        q.DequantizeIntra(block, 0, s.intraMatrix, mb.quantScale);
                    else
                        q.DequantizeNonIntra(block, s.nonIntraMatrix, mb.quantScale);
                    k.idct(block);
                }
                if (empty && encoder->optimisedLoops) {
                    // A zero residual leaves just the prediction, so the block's contents are not
                    // needed here.
                    k.put8[0](reconstruction.plane[plane] + offset, prediction.plane[plane] + offset, pitch);
                } else {
                    k.addClip8(reconstruction.plane[plane] + offset, block, prediction.plane[plane] + offset, pitch);
                }
            }
        }
    }
}

// The const on reconstruction covers its three pointers, not the samples, which are overwritten.
void CMPEG12RefEncoderTransform::ReconstructPicture(const PlaneSet& prediction, const PlaneSet& reconstruction,
                                                    const MacroblockInfo* macroblocks, int16_t* blocks) {
    encoder->ForRows([&](int32_t first, int32_t end) {
        ReconstructRows(first, end, prediction, reconstruction, macroblocks, blocks);
    });
}
