/*
 * Draws a picture from its index alone, then either lays it out as a source would deliver it or
 * works out the 4:2:0 planes an encoder should see. Write and Expected start from the same
 * drawing, Yuv for the YUV layouts and Rgb for the others, so what one delivers can be checked
 * against the other. Both drawings place the same moving box. Nothing is carried from one picture
 * to the next, so pictures can be asked for in any order and repeated.
 */
#include "support/raw_frames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace graphtest {

namespace {

// {59565955-0000-0010-8000-00AA00389B71}: not every SDK header names it.
const GUID kSubtypeUyvy = {0x59565955, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// Limits before narrowing: a plain cast would wrap 300 to 44, while this gives 255.
uint8_t Clamp(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// One period of a sine over 256 steps, -127..127, in integers so that every
// build makes the same pictures.
const int* SineTable() {
    // Built once, on first use, and only read afterwards. Step 0 holds 0, step 64 holds 127 and
    // step 192 holds -127.
    static const std::vector<int> table = [] {
        std::vector<int> t(256);
        for (int i = 0; i < 256; ++i)
            t[i] = static_cast<int>(std::lround(127.0 * std::sin(i * 3.14159265358979323846 / 128.0)));
        return t;
    }();
    return table.data();
}

// The mask wraps negative phases too: -2 becomes 254. Yuv relies on this, since y * 3 - index * 2
// drops below zero near the top of later pictures.
int Sine(int phase) { return SineTable()[phase & 255]; }

// Unsigned arithmetic wraps in a defined way, so the same x, y and t give the same value on every
// build. The shifts bring high bits down into the low ones, which are the only bits the caller
// uses.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t t) {
    uint32_t h = x * 374761393u + y * 668265263u + t * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// The right and bottom edges are exclusive, so a box from x0 = 6 to x1 = 41 covers 35 columns.
struct Box {
    int x0, y0, x1, y1;
    bool Holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// At 176x144 the box is 35x36. Picture 21 puts its left edge at 147 % 141 = 6 and its top at 18 +
// 63 = 81. The moduli keep it inside the picture at this size: the left edge stays below 141 and
// the top below 90.
Box MovingBox(int width, int height, int index) {
    const int w = std::max(2, width / 5), h = std::max(2, height / 4);
    const int x = (index * 7) % std::max(1, width - w);
    const int y = height / 8 + (index * 3) % std::max(1, height / 2);
    return {x, y, x + w, y + h};
}

// Rounds a row of three-byte pixels up to a multiple of 4: width 5 gives 15 bytes and a stride of
// 16, while width 176 stays at 528.
LONG Rgb24Stride(int width) { return (3 * width + 3) & ~3; }

}  // namespace

const GUID& SubtypeOf(RawFormat format) {
    switch (format) {
        case RawFormat::Yv12:
            return MEDIASUBTYPE_YV12;
        case RawFormat::Yuy2:
            return MEDIASUBTYPE_YUY2;
        case RawFormat::Uyvy:
            return kSubtypeUyvy;
        case RawFormat::Rgb24:
            return MEDIASUBTYPE_RGB24;
        case RawFormat::Rgb32:
            // Rgb32 leaves the switch for the return below, which also gives a value outside the
            // enumeration a result.
            break;
    }
    return MEDIASUBTYPE_RGB32;
}

const char* NameOf(RawFormat format) {
    switch (format) {
        case RawFormat::Yv12:
            return "YV12";
        case RawFormat::Yuy2:
            return "YUY2";
        case RawFormat::Uyvy:
            return "UYVY";
        case RawFormat::Rgb24:
            return "RGB24";
        case RawFormat::Rgb32:
            break;
    }
    return "RGB32";
}

WORD BitCountOf(RawFormat format) {
    switch (format) {
        case RawFormat::Yv12:
            return 12;
        case RawFormat::Yuy2:
        case RawFormat::Uyvy:
            return 16;
        case RawFormat::Rgb24:
            return 24;
        case RawFormat::Rgb32:
            break;
    }
    return 32;
}

DWORD CompressionOf(RawFormat format) {
    switch (format) {
        case RawFormat::Yv12:
            return MAKEFOURCC('Y', 'V', '1', '2');
        case RawFormat::Yuy2:
            return MAKEFOURCC('Y', 'U', 'Y', '2');
        case RawFormat::Uyvy:
            return MAKEFOURCC('U', 'Y', 'V', 'Y');
        // Both RGB layouts are BI_RGB; only the bit count from BitCountOf tells them apart.
        default:
            return BI_RGB;
    }
}

// At 176x144 this gives 38016 bytes for YV12, 50688 for YUY2 and UYVY, 76032 for RGB24 and 101376
// for RGB32. Write fills a buffer of this size.
LONG FrameBytes(RawFormat format, int width, int height) {
    switch (format) {
        case RawFormat::Yv12:
            return width * height + 2 * (width / 2) * (height / 2);
        case RawFormat::Yuy2:
        case RawFormat::Uyvy:
            return 2 * width * height;
        case RawFormat::Rgb24:
            return Rgb24Stride(width) * height;
        case RawFormat::Rgb32:
            break;
    }
    return 4 * width * height;
}

Planes Clip::Yuv(int index) const {
    Planes p;
    p.width = width;
    p.height = height;
    const int cw = width / 2, ch = height / 2;
    p.y.resize(static_cast<size_t>(width) * height);
    p.cb.resize(static_cast<size_t>(cw) * ch);
    p.cr.resize(p.cb.size());
    const Box box = MovingBox(width, height, index);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A vertical ramp plus two waves. The x wave repeats every 64 pixels and drifts left
            // by 1.5 pixels a picture. At height 144 the sum stays within 11 to 208, so it is not
            // clipped before texture is added.
            int v = 50 + y * 120 / height + Sine(x * 4 + index * 6) / 5 + Sine(y * 3 - index * 2) / 9;
            if (box.Holds(x, y))
                v = 220 - (x - box.x0);
            // The first noise term, -16 to 15, is the same in every picture; the second, -4 to 3,
            // depends on the index and so changes over time.
            if (textured)
                v += static_cast<int>(Hash(x, y, 0) & 31) - 16 + static_cast<int>(Hash(x, y, index) & 7) - 4;
            p.y[static_cast<size_t>(y) * width + x] = Clamp(v);
        }
    }
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            // One chroma sample stands for a 2x2 block and takes the side of the block's top left
            // pixel: chroma column 5 tests luma column 10.
            const bool inBox = box.Holds(2 * x, 2 * y);
            // Outside the box Cb varies only down the picture and Cr only across it, so the two
            // planes cannot be mistaken for each other.
            p.cb[static_cast<size_t>(y) * cw + x] = Clamp(inBox ? 60 : 128 + Sine(y * 5 + index * 3) / 3);
            p.cr[static_cast<size_t>(y) * cw + x] = Clamp(inBox ? 200 : 70 + x * 120 / std::max(1, cw));
        }
    }
    return p;
}

std::vector<uint8_t> Clip::Rgb(int index) const {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    const Box box = MovingBox(width, height, index);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* px = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            if (box.Holds(x, y)) {
                px[0] = 230;
                // Green rises by 4 a row, so the box has a top and a bottom that can be told
                // apart; from row 54 on it stays at 255.
                px[1] = Clamp(40 + (y - box.y0) * 4);
                px[2] = 30;
                continue;
            }
            px[0] = Clamp(30 + y * 190 / height);
            px[1] = Clamp(128 + Sine(x * 4 + index * 6) / 2);
            px[2] = Clamp(40 + x * 170 / width);
        }
    }
    return rgb;
}

Planes Clip::Expected(RawFormat format, int index) const {
    // The YUV drawing is already 4:2:0, and Write only repeats its chroma rows for the packed
    // layouts, so it is the expected result as it stands.
    if (format != RawFormat::Rgb24 && format != RawFormat::Rgb32)
        return Yuv(index);
    const std::vector<uint8_t> rgb = Rgb(index);
    Planes p;
    p.width = width;
    p.height = height;
    const int cw = width / 2, ch = height / 2;
    p.y.resize(static_cast<size_t>(width) * height);
    p.cb.resize(static_cast<size_t>(cw) * ch);
    p.cr.resize(p.cb.size());
    auto at = [&](int x, int y, int c) {
        return static_cast<double>(rgb[(static_cast<size_t>(y) * width + x) * 3 + c]);
    };
    // Black gives 16 and white gives 16 + 0.859 * 255 = 235 after rounding, the ends of the studio
    // range.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.y[static_cast<size_t>(y) * width + x] = Clamp(
                static_cast<int>(std::lround(16 + 0.257 * at(x, y, 0) + 0.504 * at(x, y, 1) + 0.098 * at(x, y, 2))));
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            // The mean stays a double so that rounding happens once, after the conversion. The
            // block's far column 2 * x + 1 stays below the width because cw is rounded down.
            double mean[3];
            for (int c = 0; c < 3; ++c)
                mean[c] = (at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) +
                           at(2 * x + 1, 2 * y + 1, c)) /
                          4.0;
            const size_t i = static_cast<size_t>(y) * cw + x;
            // In each chroma line the three weights add up to zero, so any grey gives 128. Pure
            // red gives Cb 90 and Cr 240.
            p.cb[i] = Clamp(static_cast<int>(std::lround(128 - 0.148 * mean[0] - 0.291 * mean[1] + 0.439 * mean[2])));
            p.cr[i] = Clamp(static_cast<int>(std::lround(128 + 0.439 * mean[0] - 0.368 * mean[1] - 0.071 * mean[2])));
        }
    }
    return p;
}

void Clip::Write(RawFormat format, int index, uint8_t* out) const {
    const int cw = width / 2, ch = height / 2;
    if (format == RawFormat::Rgb24 || format == RawFormat::Rgb32) {
        const std::vector<uint8_t> rgb = Rgb(index);
        const int bytes = format == RawFormat::Rgb24 ? 3 : 4;
        const LONG stride = format == RawFormat::Rgb24 ? Rgb24Stride(width) : 4 * width;
        for (int row = 0; row < height; ++row) {
            // A DIB is stored bottom row first; the padding and the fourth
            // byte carry junk that must not show.
            uint8_t* line = out + static_cast<size_t>(height - 1 - row) * stride;
            // The junk must go in before the pixels: what the loop below leaves alone, the row
            // padding and the fourth byte of RGB32, keeps it.
            std::memset(line, 0xA5, static_cast<size_t>(stride));
            for (int x = 0; x < width; ++x) {
                const uint8_t* px = &rgb[(static_cast<size_t>(row) * width + x) * 3];
                // The drawing holds R, G, B, while a DIB pixel holds B, G, R, so the ends are
                // swapped.
                line[x * bytes + 0] = px[2];
                line[x * bytes + 1] = px[1];
                line[x * bytes + 2] = px[0];
            }
        }
        return;
    }
    const Planes p = Yuv(index);
    if (format == RawFormat::Yv12) {
        // YV12 puts Cr before Cb. At 176x144 Cr starts at byte 25344 and Cb at 31680.
        uint8_t* v = out + p.y.size();
        std::memcpy(out, p.y.data(), p.y.size());
        std::memcpy(v, p.cr.data(), p.cr.size());
        std::memcpy(v + p.cr.size(), p.cb.data(), p.cb.size());
        return;
    }
    const bool yuy2 = format == RawFormat::Yuy2;
    for (int y = 0; y < height; ++y) {
        uint8_t* line = out + static_cast<size_t>(y) * 2 * width;
        const int cy = std::min(y / 2, ch - 1);
        for (int x = 0; x < cw; ++x) {
            const uint8_t y0 = p.y[static_cast<size_t>(y) * width + 2 * x];
            const uint8_t y1 = p.y[static_cast<size_t>(y) * width + 2 * x + 1];
            const uint8_t u = p.cb[static_cast<size_t>(cy) * cw + x];
            const uint8_t v = p.cr[static_cast<size_t>(cy) * cw + x];
            uint8_t* q = line + 4 * x;
            if (yuy2) {
                q[0] = y0, q[1] = u, q[2] = y1, q[3] = v;
            } else {
                q[0] = u, q[1] = y0, q[2] = v, q[3] = y1;
            }
        }
    }
}

// Empty planes also give -1, which keeps the division below from dividing by zero.
double MeanSquareError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty())
        return -1.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    return sum / static_cast<double>(a.size());
}

// Identical planes have no finite ratio, so 99 stands for them. A mean square error of 1 gives
// about 48.1 dB.
double PsnrOf(double meanSquareError) {
    if (meanSquareError <= 0.0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 / meanSquareError);
}

}  // namespace graphtest
