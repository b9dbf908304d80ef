// A planar 4:2:0 picture (Y, Cb, Cr as a y4m FRAME holds them) laid out as a
// DirectShow media sample of one raw format holds it, so that `vantor encode`
// can feed the encoder each of its input routes:
//   YV12        Y, then V, then U, no row padding;
//   YUY2, UYVY  packed 4:2:2 (Y0 U Y1 V / U Y0 V Y1), each chroma row used for
//               the two picture rows it covers;
//   RGB24/32    bottom-up DIB rows (24-bit rows padded to four bytes), B G R
//               (and 255), from BT.601 studio-range YCbCr.
#pragma once

#include <cstdint>

#include "picture_format.h"

namespace vantor::tool {

// `width` and `height` must be even; `out` holds PictureBytes(format, width,
// height) bytes and is written whole (row padding included).
void PackPicture(PictureFormat format, uint32_t width, uint32_t height, const uint8_t* planes, uint8_t* out);

// One pixel through the BT.601 studio-range equations (Y 16..235, Cb and Cr
// 16..240 map onto 0..255), rounded and clamped.
void YCbCrToRgb(int y, int cb, int cr, uint8_t* r, uint8_t* g, uint8_t* b);

}  // namespace vantor::tool
