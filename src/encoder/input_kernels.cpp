/*
 * Holds the portable integer conversions and fills the kernel table with them. InitInputKernels
 * puts the plain functions in first and then lets the SSE2 set replace them, so the table is
 * complete on every build. The SSE2 code also calls the plain functions for leftover columns and
 * layouts it does not handle, so a change to the arithmetic here must be made there too.
 */
#include "encoder/input_kernels.h"

#include "encoder/input_kernels_sse2.h"

namespace {

// BT.601 studio range in 16-bit fixed point: Y = 16 + 0.257 R + 0.504 G + 0.098 B,
// Cb = 128 - 0.148 R - 0.291 G + 0.439 B, Cr = 128 + 0.439 R - 0.368 G - 0.071 B.
// The chroma equations take sums of four pixels, hence two more bits of shift.
constexpr int32_t kYr = 16843, kYg = 33030, kYb = 6423;
// The three weights sum to zero (9699 + 19071 = 28770), as do those of Cr, so a grey block gives
// exactly 128.
constexpr int32_t kCbR = -9699, kCbG = -19071, kCbB = 28770;
constexpr int32_t kCrR = 28770, kCrG = -24117, kCrB = -4653;

inline uint8_t Clamp(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Adding 1 << 15 rounds to nearest. White gives 56296 * 255 + 32768, which shifts down to 219, so
// Y is 235; black gives 16.
inline uint8_t Luma(int32_t r, int32_t g, int32_t b) {
    return Clamp(16 + ((kYr * r + kYg * g + kYb * b + (1 << 15)) >> 16));
}

// Here cr, cg and cb are the weights of R, G and B, not chroma samples. A pure blue block has bs =
// 1020, which yields 112 and so a Cb of 240.
inline uint8_t Chroma(int32_t cr, int32_t cg, int32_t cb, int32_t rs, int32_t gs, int32_t bs) {
    return Clamp(128 + ((cr * rs + cg * gs + cb * bs + (1 << 17)) >> 18));
}

void RgbTo420Plain(const uint8_t* top, ptrdiff_t pitch, int bpp, int width, int height, const Planes420& out) {
    for (int y = 0; y < height; y += 2) {
        const uint8_t* row0 = top + pitch * y;
        const uint8_t* row1 = row0 + pitch;
        uint8_t* y0 = out.y + out.yPitch * y;
        uint8_t* y1 = y0 + out.yPitch;
        uint8_t* cb = out.cb + out.cPitch * (y / 2);
        uint8_t* cr = out.cr + out.cPitch * (y / 2);
        for (int x = 0; x < width; x += 2) {
            const uint8_t* p[4] = {row0 + x * bpp, row0 + (x + 1) * bpp, row1 + x * bpp, row1 + (x + 1) * bpp};
            int32_t rs = 0, gs = 0, bs = 0;
            for (const uint8_t* px : p) {
                // Bytes lie in the order B, G, R. Four of them sum to 1020 at most, so the
                // weighted sums stay well inside 32 bits.
                bs += px[0];
                gs += px[1];
                rs += px[2];
            }
            y0[x] = Luma(p[0][2], p[0][1], p[0][0]);
            y0[x + 1] = Luma(p[1][2], p[1][1], p[1][0]);
            y1[x] = Luma(p[2][2], p[2][1], p[2][0]);
            y1[x + 1] = Luma(p[3][2], p[3][1], p[3][0]);
            cb[x / 2] = Chroma(kCbR, kCbG, kCbB, rs, gs, bs);
            cr[x / 2] = Chroma(kCrR, kCrG, kCrB, rs, gs, bs);
        }
    }
}

void PackedTo420Plain(const uint8_t* top, ptrdiff_t pitch, int width, int height, int oy0, int ocb, int oy1, int ocr,
                      const Planes420& out) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = top + pitch * y;
        uint8_t* luma = out.y + out.yPitch * y;
        for (int x = 0; x < width; x += 2) {
            // Two pixels take four bytes, hence 2 * x: in UYVY the pair at x = 4 starts at byte 8,
            // with luma at 9 and 11.
            luma[x] = row[2 * x + oy0];
            luma[x + 1] = row[2 * x + oy1];
        }
        if (y % 2 == 0) {
            uint8_t* cb = out.cb + out.cPitch * (y / 2);
            uint8_t* cr = out.cr + out.cPitch * (y / 2);
            for (int x = 0; x < width; x += 2) {
                cb[x / 2] = row[2 * x + ocb];
                cr[x / 2] = row[2 * x + ocr];
            }
        }
    }
}

}  // namespace

void InitPlainInputKernels(InputKernels& kernels) {
    kernels.rgbTo420 = RgbTo420Plain;
    kernels.packedTo420 = PackedTo420Plain;
}

void InitInputKernels(InputKernels& kernels) {
    InitPlainInputKernels(kernels);
    InitSse2InputKernels(kernels);
}
