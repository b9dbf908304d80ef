// The reference encoder's working components besides the bit writer and the
// rate controller: motion estimation, prediction, transform, quantisation and
// statistics. Each holds a pointer back to the encoder and works on its
// picture buffers and macroblock records.
#pragma once

#include <cstdint>

#include "refencoder/ref_encoder_types.h"

class CMPEG12RefEncoder;

class CMPEG12RefEncoderMotionEstimator {
public:
    struct Match {
        int32_t u = 0, v = 0;  // absolute half-sample position
        int32_t distance = 0;
    };

    explicit CMPEG12RefEncoderMotionEstimator(CMPEG12RefEncoder* encoder) : encoder(encoder) {}

    // Chooses type and vectors of every macroblock of the current picture.
    void EstimateMotion(const PlaneSet& pastSource, const PlaneSet& futureSource, const PlaneSet& pastReconstruction,
                        const PlaneSet& futureReconstruction, const PlaneSet& current, const SearchRanges& ranges,
                        MacroblockInfo* macroblocks);
    // Macroblock rows [firstRow, endRow) only; rows are independent of each other.
    void EstimateRows(int32_t firstRow, int32_t endRow, const PlaneSet& pastSource, const PlaneSet& futureSource,
                      const PlaneSet& pastReconstruction, const PlaneSet& futureReconstruction, const PlaneSet& current,
                      const SearchRanges& ranges, MacroblockInfo* macroblocks);

    // The whole-sample spiral search on `sourceRef` around (x0, y0) within
    // (+-sx, +-sy), then the half-sample refinement on `reconRef`. `cur` is
    // the current block; all three share the luma line pitch `width`.
    Match FullSearch(const uint8_t* sourceRef, const uint8_t* reconRef, const uint8_t* cur, int32_t x0, int32_t y0,
                     int32_t sx, int32_t sy, int32_t width, int32_t height) const;
    // The whole-sample part alone: the best whole-sample position.
    Match IntegerSearch(const uint8_t* sourceRef, const uint8_t* cur, int32_t x0, int32_t y0, int32_t sx, int32_t sy,
                        int32_t width, int32_t height) const;
    Match HalfSampleRefine(const uint8_t* reconRef, const uint8_t* cur, int32_t xBest, int32_t yBest, int32_t width,
                           int32_t height) const;

private:
    // Whole-sample vectors of the previous macroblock of the row, forward and
    // backward: where the optimised search looks first.
    struct Hints {
        int32_t forward[2] = {0, 0};
        int32_t backward[2] = {0, 0};
    };
    void EstimateMacroblock(int32_t x, int32_t y, const PlaneSet& pastSource, const PlaneSet& futureSource,
                            const PlaneSet& pastReconstruction, const PlaneSet& futureReconstruction,
                            const PlaneSet& current, const SearchRanges& ranges, MacroblockInfo& mb,
                            Hints& hints) const;
    Match SearchOne(int anchor, const uint8_t* sourceRef, const uint8_t* reconRef, const uint8_t* cur, int32_t x,
                    int32_t y, int32_t sx, int32_t sy, int32_t hint[2]) const;

    CMPEG12RefEncoder* encoder;
};

class CMPEG12RefEncoderPredictor {
public:
    explicit CMPEG12RefEncoderPredictor(CMPEG12RefEncoder* encoder) : encoder(encoder) {}

    void PredictPicture(const PlaneSet& pastReconstruction, const PlaneSet& futureReconstruction,
                        const PlaneSet& prediction, const MacroblockInfo* macroblocks);
    void PredictRows(int32_t firstRow, int32_t endRow, const PlaneSet& pastReconstruction,
                     const PlaneSet& futureReconstruction, const PlaneSet& prediction,
                     const MacroblockInfo* macroblocks);

private:
    void PredictMacroblock(int32_t x, int32_t y, const PlaneSet& past, const PlaneSet& future,
                           const PlaneSet& prediction, const MacroblockInfo& mb) const;

    CMPEG12RefEncoder* encoder;
};

class CMPEG12RefEncoderTransform {
public:
    explicit CMPEG12RefEncoderTransform(CMPEG12RefEncoder* encoder) : encoder(encoder) {}

    // Sets every macroblock's DCT type (frame) and transforms source minus
    // prediction into the coefficient blocks.
    void TransformPicture(const PlaneSet& prediction, const PlaneSet& source, MacroblockInfo* macroblocks,
                          int16_t* blocks);
    void TransformRows(int32_t firstRow, int32_t endRow, const PlaneSet& prediction, const PlaneSet& source,
                       MacroblockInfo* macroblocks, int16_t* blocks);
    // Inverse quantisation of every block, then the inverse transform added to
    // the prediction into `reconstruction`.
    void ReconstructPicture(const PlaneSet& prediction, const PlaneSet& reconstruction,
                            const MacroblockInfo* macroblocks, int16_t* blocks);
    void ReconstructRows(int32_t firstRow, int32_t endRow, const PlaneSet& prediction, const PlaneSet& reconstruction,
                         const MacroblockInfo* macroblocks, int16_t* blocks);

    // The sample positions of block b (0..5) of the macroblock at luma (x, y):
    // plane, offset of its top-left sample and the plane's line pitch.
    void BlockPosition(int32_t x, int32_t y, int b, int& plane, ptrdiff_t& offset, ptrdiff_t& pitch) const;

private:
    CMPEG12RefEncoder* encoder;
};

class CMPEG12RefEncoderQuantizer {
public:
    explicit CMPEG12RefEncoderQuantizer(CMPEG12RefEncoder* encoder) : encoder(encoder) {}

    bool QuantizeIntra(const int16_t* src, int16_t* dst, int dcPrecision, const uint16_t* matrix, int scale) const;
    bool QuantizeNonIntra(const int16_t* src, int16_t* dst, int scale, const uint16_t* matrix) const;
    void DequantizeIntra(int16_t* block, int dcPrecision, const uint16_t* matrix, int scale) const;
    void DequantizeNonIntra(int16_t* block, const uint16_t* matrix, int scale) const;

    // Quantises the six blocks of macroblock `index` in place with its scale
    // (intra or non-intra by its type) and answers its coded block pattern
    // (63 for intra, else one bit per block with a nonzero coefficient, block
    // 0 the most significant).
    int32_t QuantizeMacroblock(int32_t index, const MacroblockInfo& mb) const;

private:
    CMPEG12RefEncoder* encoder;
};

class CMPEG12RefEncoderStatistics {
public:
    explicit CMPEG12RefEncoderStatistics(CMPEG12RefEncoder* encoder) : encoder(encoder) {}

    void ReportPictureQuality(const PlaneSet& source, const PlaneSet& reconstruction) const;
    void ReportPictureStatistics() const;

    CMPEG12RefEncoderTextSink* statisticsSink = nullptr;

private:
    void Print(const char* format, ...) const;

    CMPEG12RefEncoder* encoder;
};
