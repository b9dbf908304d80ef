// The colour conversions of the encoder's input: whole pictures into planar
// 4:2:0 (Y, Cb, Cr). A table of kernels, the plain version first, as for the
// other hot loops; faster versions must give exactly the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

struct Planes420 {
    uint8_t* y;
    uint8_t* cb;
    uint8_t* cr;
    ptrdiff_t yPitch;
    ptrdiff_t cPitch;
};

struct InputKernels {
    // RGB24 (3 bytes B, G, R) or RGB32 (B, G, R, x) pixels, `rows[0]` the first
    // row to take (the picture's top) and `pitch` the step to the next one
    // (negative for a bottom-up picture read upright). BT.601 studio range:
    // Y of every pixel, Cb and Cr of each 2x2 block from its mean R, G and B.
    void (*rgbTo420)(const uint8_t* top, ptrdiff_t pitch, int bytesPerPixel, int width, int height,
                     const Planes420& out);
    // Packed 4:2:2 (`y0`, `cb`, `y1`, `cr` the byte offsets inside each
    // 4-byte pair): Y of every pixel, chroma of each pair of rows from the
    // upper row.
    void (*packedTo420)(const uint8_t* top, ptrdiff_t pitch, int width, int height, int y0, int cb, int y1, int cr,
                        const Planes420& out);
};

// Plain versions only (the reference every other version is checked against).
void InitPlainInputKernels(InputKernels& kernels);
// The fastest versions the processor runs.
void InitInputKernels(InputKernels& kernels);
