/*
 * Rearranges a planar 4:2:0 picture into the byte layout of one raw format. PackPicture picks the
 * routine, and each routine finds the Cb and Cr planes by offset from the single input pointer.
 * The packed and RGB routines take their row size from PictureStride, so their output agrees with
 * the buffer size PictureBytes gives. The RGB route also converts every pixel through YCbCrToRgb.
 */
#include "picture_packer.h"

#include <algorithm>
#include <cstring>

namespace vantor::tool {

namespace {

// Saturates, because the cast alone would wrap: 256 would turn into 0.
uint8_t Clamp(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// Without row padding each plane is one copy. For 4 x 2, luma takes 8 bytes and each chroma plane
// 2, so Cb is read from offset 8 and written at 10, while Cr goes the other way.
void PackYv12(uint32_t width, uint32_t height, const uint8_t* planes, uint8_t* out) {
    const size_t luma = size_t{width} * height;
    const size_t chroma = size_t{width / 2} * (height / 2);
    std::memcpy(out, planes, luma);
    std::memcpy(out + luma, planes + luma + chroma, chroma);  // V (Cr) first
    std::memcpy(out + luma + chroma, planes + luma, chroma);
}

// Packed 4:2:2 with the chroma row of each pair of picture rows repeated.
void PackPacked(bool uyvy, uint32_t width, uint32_t height, const uint8_t* planes, uint8_t* out) {
    const size_t cw = width / 2;
    const uint8_t* yPlane = planes;
    const uint8_t* cbPlane = planes + size_t{width} * height;
    const uint8_t* crPlane = cbPlane + cw * (height / 2);
    const size_t stride = PictureStride(uyvy ? PictureFormat::Uyvy : PictureFormat::Yuy2, width);
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* y = yPlane + size_t{row} * width;
        const uint8_t* cb = cbPlane + (row / 2) * cw;
        const uint8_t* cr = crPlane + (row / 2) * cw;
        uint8_t* o = out + row * stride;
        // Each turn writes four bytes for two pixels. With an even width that fills the stride
        // exactly, so no padding is left to clear.
        for (size_t pair = 0; pair < cw; ++pair, o += 4) {
            if (uyvy) {
                o[0] = cb[pair];
                o[1] = y[2 * pair];
                o[2] = cr[pair];
                o[3] = y[2 * pair + 1];
            } else {
                o[0] = y[2 * pair];
                o[1] = cb[pair];
                o[2] = y[2 * pair + 1];
                o[3] = cr[pair];
            }
        }
    }
}

void PackRgb(bool rgb32, uint32_t width, uint32_t height, const uint8_t* planes, uint8_t* out) {
    const size_t cw = width / 2;
    const uint8_t* yPlane = planes;
    const uint8_t* cbPlane = planes + size_t{width} * height;
    const uint8_t* crPlane = cbPlane + cw * (height / 2);
    const PictureFormat format = rgb32 ? PictureFormat::Rgb32 : PictureFormat::Rgb24;
    // RGB24 at width 6 has 18 bytes of pixels in a stride of 20, so two bytes per row are cleared
    // below; for RGB32 that count is zero.
    const size_t stride = PictureStride(format, width);
    const size_t pixel = rgb32 ? 4 : 3;
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* y = yPlane + size_t{row} * width;
        const uint8_t* cb = cbPlane + (row / 2) * cw;
        const uint8_t* cr = crPlane + (row / 2) * cw;
        // A DIB with a positive height stores its bottom row first.
        uint8_t* o = out + (height - 1 - row) * stride;
        for (uint32_t x = 0; x < width; ++x, o += pixel) {
            // Two neighbouring pixels share a chroma sample. The red pointer comes first in the
            // call but is o[2], since the bytes are stored as B, G, R.
            YCbCrToRgb(y[x], cb[x / 2], cr[x / 2], &o[2], &o[1], &o[0]);
            if (rgb32)
                o[3] = 255;
        }
        // Padding bytes are written too: the sample is handed on whole.
        std::memset(o, 0, stride - pixel * width);
    }
}

}  // namespace

// The factors are scaled by 256, and the 128 added to c rounds the later shift by 8. With neutral
// chroma, Y = 235 gives (298 * 219 + 128) >> 8 = 255 and Y = 16 gives 0, while Y = 255 gives 278,
// which Clamp brings back to 255.
void YCbCrToRgb(int y, int cb, int cr, uint8_t* r, uint8_t* g, uint8_t* b) {
    // 1.164, 1.596, 0.391, 0.813 and 2.018 in 8-bit fixed point.
    const int c = 298 * (y - 16) + 128;
    // Chroma is centred on 128, so a neutral pixel has d and e at zero and comes out grey.
    const int d = cb - 128;
    const int e = cr - 128;
    *r = Clamp((c + 409 * e) >> 8);
    *g = Clamp((c - 100 * d - 208 * e) >> 8);
    *b = Clamp((c + 516 * d) >> 8);
}

// Width and height must be even because the routines place the chroma planes using width / 2 and
// height / 2.
void PackPicture(PictureFormat format, uint32_t width, uint32_t height, const uint8_t* planes, uint8_t* out) {
    switch (format) {
        case PictureFormat::Yv12:
            PackYv12(width, height, planes, out);
            return;
        case PictureFormat::Yuy2:
        case PictureFormat::Uyvy:
            PackPacked(format == PictureFormat::Uyvy, width, height, planes, out);
            return;
        case PictureFormat::Rgb24:
        case PictureFormat::Rgb32:
            PackRgb(format == PictureFormat::Rgb32, width, height, planes, out);
            return;
        // Leaves `out` untouched.
        case PictureFormat::Nv12:
            return;  // not an encoder input: the command line refuses it
    }
}

}  // namespace vantor::tool
