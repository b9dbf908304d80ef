// The hot kernels of the reference encoder, as one table of function pointers.
// InitKernels fills it with the plain versions first (they are the definition
// of every result), then lets the processor's versions replace entries; each
// replacement gives exactly the same outputs for every input, which the
// kernel tests check level by level.
//
// Blocks are 8-bit samples addressed by a pointer to their top-left sample and
// a line pitch; coefficient blocks are 64 int16 in raster order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace refenc {

// Processor levels a kernel table can use; a mask of these selects them.
enum CpuFlags : unsigned {
    kCpuSse2 = 1u << 0,
    kCpuAvx2 = 1u << 2,
    // Not a processor level: the encoder's restructured loops (pruned search,
    // skipped transforms, threads) with whatever kernels the other bits allow.
    kCpuFastLoops = 1u << 31,
};
inline constexpr unsigned kCpuAll = ~0u;

// What this processor (and its operating system) can run.
unsigned DetectCpuFlags();

// Luma 16 x 16 distortion against a reference at a half-sample position: `ref`
// points at its integer part, `half` is (u & 1) | (v & 1) << 1. The reference
// reads 17 columns or rows only in the directions that `half` interpolates.
using SadFunc = int32_t (*)(const uint8_t* ref, const uint8_t* cur, ptrdiff_t stride, int32_t limit);
using SseFunc = int32_t (*)(const uint8_t* ref, const uint8_t* cur, ptrdiff_t stride);
using SseBiFunc = int32_t (*)(const uint8_t* fwd, int fwdHalf, const uint8_t* bwd, int bwdHalf, const uint8_t* cur,
                              ptrdiff_t stride);
// The search's whole-sample SADs of one block at `count` positions
// ref + offsets[i], visited in order with a running best that starts at
// `best`: a position whose lower bound bounds[i] exceeds the running best is
// skipped, any other gets its SAD with the running best + 1 as the limit.
// Answers how many positions had a SAD not above the running best (which then
// becomes it), with their indices in `winners` and their (exact) SADs in
// `sads`, in visiting order.
using SadListFunc = int (*)(const uint8_t* ref, const uint8_t* cur, ptrdiff_t stride, const int32_t* offsets,
                            const uint16_t* bounds, int count, int32_t best, int32_t* winners, int32_t* sads);
// The SADs of all nine half-sample positions around a whole-sample one, in the
// refinement's order (v, then u, from -1/2 to +1/2): `ref` points at the
// sample one up and one left of that position, which must have a full ring
// of samples around its 16 x 16 block.
using Sad9Func = void (*)(const uint8_t* ref, const uint8_t* cur, ptrdiff_t stride, int32_t sads[9]);
// The search's lower bound of a 16 x 16 SAD: the sum over the four 8 x 8
// quadrants of |reference quadrant sum - current quadrant sum|. `sums` holds
// 8 x 8 sums (0..16320) at every position of a picture, `own` the current
// block's quadrants (top left, top right, bottom left, bottom right). For
// `rows` rows of a window of `columns` (1..32) positions: bounds[32 * r + i]
// receives the bound at sums + r * stride + i, and bit i of masks[r] is set
// where it is <= limit (limit >= 0). The kernels may read up to
// 8 + 8 * stride + 31 sums past a window row's start, and write all 32 bounds
// of a row.
using CandidateFunc = void (*)(const uint16_t* sums, ptrdiff_t stride, int rows, int columns, const int32_t own[4],
                               int32_t limit, uint16_t* bounds, uint32_t* masks);
using VarianceFunc = int32_t (*)(const uint8_t* cur, ptrdiff_t stride);
// 1 + the smallest variance of the four 8 x 8 luma blocks of a macroblock.
using ActivityFunc = double (*)(const uint8_t* y, ptrdiff_t stride);

// Prediction of a size x size block (16 luma, 8 chroma) from `ref` at a
// half-sample position into `dst`; the averaging form rounds the mean of what
// `dst` holds and the new prediction up.
using PredictFunc = void (*)(uint8_t* dst, const uint8_t* ref, ptrdiff_t stride);

// d = source - prediction of one 8 x 8 block.
using DiffFunc = void (*)(int16_t* block, const uint8_t* src, const uint8_t* pred, ptrdiff_t stride);
using FdctFunc = void (*)(int16_t* block);
using IdctFunc = void (*)(int16_t* block);
// dst = clip(block + pred) of one 8 x 8 block.
using AddClipFunc = void (*)(uint8_t* dst, const int16_t* block, const uint8_t* pred, ptrdiff_t stride);

// Quantisers answer whether a coefficient is nonzero; `scale` is the even
// linear quantiser scale 2..62, `matrix` raster order.
using QuantIntraFunc = bool (*)(const int16_t* src, int16_t* dst, int dcPrecision, const uint16_t* matrix, int scale);
using QuantNonIntraFunc = bool (*)(const int16_t* src, int16_t* dst, int scale, const uint16_t* matrix);
using DequantIntraFunc = void (*)(int16_t* block, int dcPrecision, const uint16_t* matrix, int scale);
using DequantNonIntraFunc = void (*)(int16_t* block, const uint16_t* matrix, int scale);

struct KernelTable {
    SadFunc sad16[4];
    SadListFunc sad16List;
    Sad9Func sad16Ring;
    CandidateFunc candidates;
    SseFunc sse16[4];
    SseBiFunc sseBi16;
    VarianceFunc variance16;
    ActivityFunc activity;
    PredictFunc put16[4];
    PredictFunc avg16[4];
    PredictFunc put8[4];
    PredictFunc avg8[4];
    DiffFunc diff8;
    FdctFunc fdct;
    IdctFunc idct;
    AddClipFunc addClip8;
    QuantIntraFunc quantIntra;
    QuantNonIntraFunc quantNonIntra;
    DequantIntraFunc dequantIntra;
    DequantNonIntraFunc dequantNonIntra;
    unsigned level;  // the CpuFlags actually used
};

// Plain versions, then those of every level in `cpuFlags` that this build has
// and the processor runs (cpuFlags & DetectCpuFlags()). 0 keeps the plain ones.
void InitKernels(KernelTable& k, unsigned cpuFlags);

// Per-level initialisers, each replacing the entries it has.
void InitKernelsPlain(KernelTable& k);
void InitKernelsSse2(KernelTable& k);
void InitKernelsAvx2(KernelTable& k);

// Whether this build contains optimised kernels at all (a build option can
// leave only the plain ones).
bool BuildHasOptimisedKernels();

}  // namespace refenc
