// Generated moving pictures in the raw layouts a DirectShow source hands an
// encoder (YV12, YUY2, UYVY, RGB24, RGB32 with bottom-up rows), and what each
// of them should become as a 4:2:0 picture.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sdk.h"

namespace graphtest {

enum class RawFormat { Yv12, Yuy2, Uyvy, Rgb24, Rgb32 };

const GUID& SubtypeOf(RawFormat format);
const char* NameOf(RawFormat format);
WORD BitCountOf(RawFormat format);
DWORD CompressionOf(RawFormat format);
// Bytes of one picture in the layout (RGB24 rows padded to 4 bytes).
LONG FrameBytes(RawFormat format, int width, int height);

// A 4:2:0 picture: Y, then Cb and Cr of (width/2) x (height/2).
struct Planes {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y, cb, cr;
};

// Picture `index` of a clip: gradients, a moving stripe pattern and a moving
// box, none of it symmetric (a picture upside down or with its chroma planes
// swapped does not look like itself). `textured` adds fine, changing detail
// that costs bits, for rate and quality measurements.
struct Clip {
    int width = 176;
    int height = 144;
    bool textured = false;

    // What the encoder should see of picture `index` given in `format`: the
    // planes themselves for the YUV layouts, the BT.601 studio-range
    // conversion (chroma from each 2x2 block's mean) for the RGB ones.
    Planes Expected(RawFormat format, int index) const;
    // Picture `index` written in `format`'s layout into `out` (FrameBytes).
    void Write(RawFormat format, int index, uint8_t* out) const;

private:
    Planes Yuv(int index) const;
    // Top-down R, G, B triplets.
    std::vector<uint8_t> Rgb(int index) const;
};

// Mean square error of two planes of the same size; -1 when sizes differ.
double MeanSquareError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
double PsnrOf(double meanSquareError);

}  // namespace graphtest
