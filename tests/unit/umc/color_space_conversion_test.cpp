// ColorSpaceConversion: BT.601 studio-range YUV to DirectShow's RGB and packed
// YUV layouts, row order, odd widths, and plain copies between the 4:2:0 formats.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "frame_buffer.h"
#include "platform/umc/color_space_conversion.h"

namespace {

using namespace UMC;
using test::FrameBuffer;

struct Yuv {
    uint8_t y, u, v;
};

// Writes sample values into a 4:2:0, planar 4:2:2 or packed 4:2:2 source,
// whatever its layout.
template <typename LumaFn, typename ChromaFn>
void Paint(FrameBuffer& b, LumaFn luma, ChromaFn chroma) {
    VideoData& f = b.frame;
    // The layout size is used, not the visible size, so samples outside a reduced visible area are
    // painted too.
    const int w = f.GetLayoutWidth(), h = f.GetLayoutHeight();
    const PlaneInfo& p0 = f.GetPlane(0);
    switch (f.GetColorFormat()) {
        case YUY2:
        case UYVY: {
            const bool yuy2 = f.GetColorFormat() == YUY2;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Two pixels share four bytes. For x = 5 the pair starts at byte 8 of the row,
                    // and its second luma lies at byte 10 in YUY2 and byte 11 in UYVY.
                    uint8_t* pair = p0.data + y * p0.pitch + (x / 2) * 4;
                    // Packed 4:2:2 has chroma on every row, so y is passed undivided. Both pixels
                    // of a pair write the same u and v, and with an odd width the last pair still
                    // gets its chroma, while its second luma byte keeps the buffer's fill.
                    const Yuv c = chroma(x / 2, y);
                    pair[yuy2 ? (x % 2) * 2 : 1 + (x % 2) * 2] = luma(x, y);
                    pair[yuy2 ? 1 : 0] = c.u;
                    pair[yuy2 ? 3 : 2] = c.v;
                }
            return;
        }
        default:
            break;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p0.data[y * p0.pitch + x] = luma(x, y);
    // Planar 4:2:2 halves chroma only across; the 4:2:0 formats halve it down as well, rounding
    // up, so 17 luma rows have 9 chroma rows.
    const int chromaRows = f.GetColorFormat() == YUV422 ? h : (h + 1) / 2;
    for (int y = 0; y < chromaRows; ++y)
        for (int x = 0; x < (w + 1) / 2; ++x) {
            const Yuv c = chroma(x, y);
            const PlaneInfo& p1 = f.GetPlane(1);
            if (f.GetColorFormat() == NV12) {
                p1.data[y * p1.pitch + 2 * x] = c.u;
                p1.data[y * p1.pitch + 2 * x + 1] = c.v;
            } else {
                const PlaneInfo& p2 = f.GetPlane(2);
                // Planes are numbered in memory order, and YV12 stores V before U, so its plane 1
                // is V.
                const PlaneInfo& u = f.GetColorFormat() == YV12 ? p2 : p1;
                const PlaneInfo& v = f.GetColorFormat() == YV12 ? p1 : p2;
                u.data[y * u.pitch + x] = c.u;
                v.data[y * v.pitch + x] = c.v;
            }
        }
}

// Passes the same value for luma and chroma; Paint takes only u and v from what the chroma
// function returns.
void PaintUniform(FrameBuffer& b, Yuv c) {
    Paint(
        b, [&](int, int) { return c.y; }, [&](int, int) { return c; });
}

// The channels are int, so the differences taken in Near can go negative without wrapping.
struct Rgb {
    int r, g, b;
};

// Pixel (x, y) of an RGB target as displayed (row 0 at the top), as 8-bit values.
Rgb RgbAt(const FrameBuffer& f, int x, int y) {
    const PlaneInfo& p = f.frame.GetPlane(0);
    // For a bottom-up target the plane pointer is at the top displayed row and the pitch is
    // negative, so the same formula serves both row orders.
    const uint8_t* px = p.data + y * p.pitch + x * p.bytesPerSample;
    switch (f.frame.GetColorFormat()) {
        case RGB565: {
            // The 16-bit pixel is stored low byte first. The fields are then stretched to 0..255,
            // so a 5-bit 31 becomes 255 and a 5-bit 16 becomes 16 * 255 / 31 = 131.
            const int v = px[0] | px[1] << 8;
            return {(v >> 11) * 255 / 31, ((v >> 5) & 63) * 255 / 63, (v & 31) * 255 / 31};
        }
        case RGB555: {
            const int v = px[0] | px[1] << 8;
            return {((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31};
        }
        default:
            // RGB24 and RGB32 store blue first in memory, so red is byte 2.
            return {px[2], px[1], px[0]};
    }
}

// The tolerance is inclusive and applies to each channel by itself; 0 asks for an exact match.
bool Near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

TEST(ColorSpaceConversion, StudioRangeBt601ColoursBecomeFullRangeRgb) {
    struct Case {
        const char* name;
        Yuv yuv;
        Rgb rgb;
    } colours[] = {
        {"black", {16, 128, 128}, {0, 0, 0}},  {"white", {235, 128, 128}, {255, 255, 255}},
        {"red", {81, 90, 240}, {255, 0, 0}},   {"green", {145, 54, 34}, {0, 255, 0}},
        {"blue", {41, 240, 110}, {0, 0, 255}}, {"grey", {126, 128, 128}, {128, 128, 128}},
    };
    ColorSpaceConversion conversion;  // one converter for every pair: its context follows them
    for (ColorFormat source : {YV12, YUV420, NV12, YUY2, UYVY}) {
        for (ColorFormat target : {RGB24, RGB32, RGB565, RGB555}) {
            for (const Case& c : colours) {
                const bool wordRgb = target == RGB565 || target == RGB555;
                // Selects by first letter: black, white and blue stay for the 16-bit targets,
                // while red, green and grey are skipped.
                if (wordRgb && c.name[0] != 'b' && c.name[0] != 'w')
                    continue;  // 5 bits of red cannot show a difference of 2
                SCOPED_TRACE(::testing::Message() << c.name << " from " << source << " to " << target);
                FrameBuffer in(34, 18, source);
                // The fill 0x77 is 119, which differs by more than the tolerance of 2 from each
                // expected channel value, the nearest being grey's 128. A pixel the conversion
                // missed therefore fails the comparison.
                FrameBuffer out(34, 18, target, false, 0x77);
                PaintUniform(in, c.yuv);
                ASSERT_EQ(conversion.ProcessFrame(&in.frame, &out.frame), UMC_OK);
                // A successful conversion must also set the target's data size to the full frame,
                // row padding included.
                EXPECT_EQ(out.frame.GetDataSize(), out.size);
                EXPECT_TRUE(out.GuardIntact());
                for (int y = 0; y < 18; ++y)
                    for (int x = 0; x < 34; ++x)
                        ASSERT_TRUE(Near(RgbAt(out, x, y), c.rgb, 2)) << x << "," << y;
                if (target == RGB32) {
                    // Byte 3 of the bottom right pixel, which RgbAt does not read.
                    EXPECT_EQ(out.At(0, 33, 17, 3), 255);  // alpha
                }
            }
        }
    }
}

// YUY2 is Y0 U Y1 V in memory, UYVY is U Y0 V Y1; luma passes unchanged.
TEST(ColorSpaceConversion, PackedYuvByteOrder) {
    ColorSpaceConversion conversion;
    for (ColorFormat target : {YUY2, UYVY}) {
        FrameBuffer in(32, 8, YV12);
        FrameBuffer out(32, 8, target);
        // The largest luma is 20 + 6 * 31 + 7 = 213, so nothing wraps in the cast, and
        // neighbouring pixels differ by 6, which shows a swap of the two luma bytes in a pair.
        Paint(
            in, [](int x, int y) { return static_cast<uint8_t>(20 + 6 * x + y); },
            [](int, int) {
                return Yuv{0, 100, 200};
            });
        ASSERT_EQ(conversion.ProcessFrame(&in.frame, &out.frame), UMC_OK);
        const bool yuy2 = target == YUY2;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 32; x += 2) {
                // At two bytes per pixel and x in steps of two, x * 2 is the start of a four-byte
                // pair.
                const uint8_t* pair = out.frame.GetPlane(0).data + y * out.frame.GetPlane(0).pitch + x * 2;
                EXPECT_EQ(pair[yuy2 ? 0 : 1], 20 + 6 * x + y);
                EXPECT_EQ(pair[yuy2 ? 2 : 3], 20 + 6 * (x + 1) + y);
                // Chroma has to be spread from half the rows to all of them, so rounding by one is
                // accepted; luma is only moved and must match exactly.
                EXPECT_NEAR(pair[yuy2 ? 1 : 0], 100, 1);
                EXPECT_NEAR(pair[yuy2 ? 3 : 2], 200, 1);
            }
    }
}

// A bottom-up target receives the picture's bottom row first in memory.
TEST(ColorSpaceConversion, BottomUpTargetsStoreTheBottomRowFirst) {
    ColorSpaceConversion conversion;
    for (ColorFormat target : {RGB24, RGB32, RGB565, RGB555}) {
        for (bool bottomUp : {false, true}) {
            SCOPED_TRACE(::testing::Message() << target << (bottomUp ? " bottom-up" : " top-down"));
            FrameBuffer in(21, 6, YV12);
            // At 21 pixels the RGB24 rows hold 63 bytes in a pitch of 64, so row padding takes
            // part in this test.
            FrameBuffer out(21, 6, target, bottomUp);
            // Top half white, bottom half black.
            Paint(
                in, [](int, int y) { return static_cast<uint8_t>(y < 3 ? 235 : 16); },
                [](int, int) {
                    return Yuv{0, 128, 128};
                });
            ASSERT_EQ(conversion.ProcessFrame(&in.frame, &out.frame), UMC_OK);
            EXPECT_TRUE(out.GuardIntact());
            const uint8_t first = out.bytes[0];  // first byte of the first row in memory
            // Stepping back five whole pixels from the end clears the row padding. In RGB24 it
            // lands on byte 49 of the last 64-byte row, inside pixel 16; in RGB32 it lands on a
            // blue byte, not on alpha, which would be 255 for black too.
            const uint8_t last = out.bytes[out.size - 5 * out.frame.GetPlane(0).bytesPerSample];  // in the last row
            EXPECT_EQ(first, bottomUp ? 0 : 255);
            EXPECT_EQ(last, bottomUp ? 255 : 0);
            // x = 20 is the last column, and a tolerance of 0 requires pure white and pure black.
            EXPECT_TRUE(Near(RgbAt(out, 20, 0), {255, 255, 255}, 0));  // as displayed, whatever the order
            EXPECT_TRUE(Near(RgbAt(out, 20, 5), {0, 0, 0}, 0));
        }
    }
}

// Odd and unaligned widths: every sample of the visible area, the last column
// too, is written, and nothing past the layout is.
TEST(ColorSpaceConversion, OddWidthsFillTheLayoutExactly) {
    ColorSpaceConversion conversion;
    // Grey keeps the written bytes away from the fill 0x01, so a byte still equal to 0x01 was not
    // written.
    const Yuv grey{126, 128, 128};
    for (int32_t width : {722, 721, 3}) {
        for (int32_t height : {5, 4}) {
            for (ColorFormat source : {YV12, NV12, YUY2, YUV422}) {
                for (ColorFormat target : {YUY2, UYVY, RGB24, RGB32, RGB565, RGB555, YV12, YUV420, NV12}) {
                    SCOPED_TRACE(::testing::Message() << width << "x" << height << " " << source << " to " << target);
                    FrameBuffer in(width, height, source);
                    // RGB24 alone is laid out bottom-up here, which puts a negative pitch through
                    // the odd widths as well.
                    FrameBuffer out(width, height, target, target == RGB24, 0x01);
                    PaintUniform(in, grey);
                    ASSERT_EQ(conversion.ProcessFrame(&in.frame, &out.frame), UMC_OK);
                    EXPECT_TRUE(out.GuardIntact());
                    const PlaneInfo& p = out.frame.GetPlane(0);
                    for (int y = 0; y < height; ++y) {
                        // The row's last written byte: the last pixel, or for
                        // packed 4:2:2 the pair that holds it.
                        const bool packed422 = target == YUY2 || target == UYVY;
                        // For width 721 the packed formats end at byte 361 * 4 - 1 = 1443, the end
                        // of the last whole pair, and RGB24 ends at 721 * 3 - 1 = 2162. Padding
                        // after that is not examined.
                        const int lastByte = packed422 ? (width + 1) / 2 * 4 - 1 : width * p.bytesPerSample - 1;
                        ASSERT_NE(p.data[y * p.pitch + lastByte], 0x01) << "row " << y;
                        ASSERT_NE(p.data[y * p.pitch], 0x01) << "row " << y;
                    }
                }
            }
        }
    }
}

TEST(ColorSpaceConversion, CopiesBetween420LayoutsExactly) {
    ColorSpaceConversion conversion;
    // Different steps across and down make a shifted row or column visible. The cast wraps on
    // purpose of the pattern: x = 32, y = 16 gives 432, stored as 176.
    auto luma = [](int x, int y) { return static_cast<uint8_t>(x * 7 + y * 13); };
    auto chroma = [](int x, int y) {
        // Over the 17 x 9 chroma samples U stays at or below 56 and V at or above 199, so
        // exchanged chroma planes cannot pass.
        return Yuv{0, static_cast<uint8_t>(x * 3 + y), static_cast<uint8_t>(255 - x - 5 * y)};
    };
    for (ColorFormat source : {YV12, YUV420, NV12}) {
        for (ColorFormat target : {YV12, YUV420, NV12}) {
            SCOPED_TRACE(::testing::Message() << source << " to " << target);
            FrameBuffer in(33, 17, source);
            FrameBuffer out(33, 17, target);
            Paint(in, luma, chroma);
            ASSERT_EQ(conversion.ProcessFrame(&in.frame, &out.frame), UMC_OK);
            EXPECT_TRUE(out.GuardIntact());
            // The expected result is painted straight into the target layout rather than
            // converted, so plane order and interleaving are checked independently of the
            // converter. The comparison covers the guard bytes too.
            FrameBuffer expected(33, 17, target);
            Paint(expected, luma, chroma);
            EXPECT_EQ(out.bytes, expected.bytes);
        }
    }
    // Packed to the same packed format is a copy too.
    FrameBuffer in(33, 3, YUY2);
    // With width 33 the second luma byte of each row's last pair is not painted. It is 0 in both
    // buffers from the start, so the comparison holds whether or not the copy includes it.
    FrameBuffer out(33, 3, YUY2);
    Paint(in, luma, chroma);
    ASSERT_EQ(conversion.ProcessFrame(&in.frame, &out.frame), UMC_OK);
    EXPECT_EQ(out.bytes, in.bytes);
}

// Planar 4:2:2 holds the chroma of the packed layouts: to them it is a repack,
// at odd widths too.
TEST(ColorSpaceConversion, Planar422ToPacked422IsExact) {
    ColorSpaceConversion conversion;
    auto luma = [](int x, int y) { return static_cast<uint8_t>(x * 7 + y * 13); };
    auto chroma = [](int x, int y) {
        return Yuv{0, static_cast<uint8_t>(x * 3 + y), static_cast<uint8_t>(255 - x - 5 * y)};
    };
    for (int32_t width : {34, 33}) {
        for (ColorFormat target : {YUY2, UYVY}) {
            SCOPED_TRACE(::testing::Message() << width << " to " << target);
            FrameBuffer in(width, 7, YUV422);
            FrameBuffer out(width, 7, target);
            Paint(in, luma, chroma);
            ASSERT_EQ(conversion.ProcessFrame(&in.frame, &out.frame), UMC_OK);
            // Both layouts hold one chroma row per luma row and equally many chroma columns, so
            // painting the target with the same functions gives the exact bytes to expect, without
            // any tolerance.
            FrameBuffer expected(width, 7, target);
            Paint(expected, luma, chroma);
            // An odd width's last pair holds a luma sample past the picture:
            // whatever the conversion puts there is not compared.
            if (width % 2) {
                const PlaneInfo& p = out.frame.GetPlane(0);
                // Width 33 makes pairs 0 to 16, and the last starts at byte 64. Its unused second
                // luma is byte 66 in YUY2 and byte 67 in UYVY.
                const ptrdiff_t phantom = (width / 2) * 4 + (target == YUY2 ? 2 : 3);
                for (int y = 0; y < 7; ++y)
                    expected.bytes[y * p.pitch + phantom] = out.bytes[y * p.pitch + phantom];
            }
            EXPECT_EQ(out.bytes, expected.bytes);
        }
    }
}

// Only the visible area is converted; a smaller visible area in a larger layout
// leaves the rest of the target as it was.
TEST(ColorSpaceConversion, ConvertsTheVisibleAreaOnly) {
    ColorSpaceConversion conversion;
    for (ColorFormat target : {RGB32, YUY2, YV12}) {
        FrameBuffer in(64, 32, YV12);
        // White gives 255 in RGB, and 235 and 128 in YUV, none of which equals the fill 0x11, so a
        // byte differs from the fill exactly when it was written. RGB32 is bottom-up to show that
        // the visible area is counted from the top displayed row.
        FrameBuffer out(64, 32, target, target == RGB32, 0x11);
        PaintUniform(in, {235, 128, 128});
        ASSERT_EQ(in.frame.SetVisibleSize(50, 20), UMC_OK);
        ASSERT_EQ(out.frame.SetVisibleSize(50, 20), UMC_OK);
        ASSERT_EQ(conversion.ProcessFrame(&in.frame, &out.frame), UMC_OK);
        const PlaneInfo& p = out.frame.GetPlane(0);
        // Only plane 0 is examined, so YV12 counts one byte per pixel. The 50 visible columns are
        // 200 bytes in RGB32, 100 in YUY2 and 50 in YV12.
        const int bytesPerPixel = target == RGB32 ? 4 : target == YUY2 ? 2 : 1;
        // The check works both ways: inside the visible 50 x 20 each byte must have changed, and
        // outside it each must still hold the fill.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64 * bytesPerPixel; ++x)
                ASSERT_EQ(p.data[y * p.pitch + x] != 0x11, y < 20 && x < 50 * bytesPerPixel)
                    << target << " at byte " << x << " of row " << y;
    }
}

TEST(ColorSpaceConversion, RefusesWhatItCannotConvert) {
    ColorSpaceConversion conversion;
    FrameBuffer in(64, 32, YV12);
    FrameBuffer out(64, 30, RGB24);
    // Source and target heights differ, 32 against 30, and no scaling is done. Reducing the
    // source's visible height to 30 makes the same pair acceptable, so visible sizes are compared,
    // not layouts.
    EXPECT_EQ(conversion.ProcessFrame(&in.frame, &out.frame), UMC_ERR_INVALID_PARAMS);
    ASSERT_EQ(in.frame.SetVisibleSize(64, 30), UMC_OK);
    EXPECT_EQ(conversion.ProcessFrame(&in.frame, &out.frame), UMC_OK);
    ASSERT_EQ(in.frame.SetVisibleSize(0, 30), UMC_OK);
    ASSERT_EQ(out.frame.SetVisibleSize(0, 30), UMC_OK);
    // The visible sizes agree again, so it is the zero width that is refused.
    EXPECT_EQ(conversion.ProcessFrame(&in.frame, &out.frame), UMC_ERR_INVALID_PARAMS);

    FrameBuffer a(16, 16, YV12), b(16, 16, RGB32);
    // A MediaData that is not a VideoData is answered like a null pointer, on either side.
    MediaData notAPicture;
    EXPECT_EQ(conversion.ProcessFrame(&notAPicture, &b.frame), UMC_ERR_NULL_PTR);
    EXPECT_EQ(conversion.ProcessFrame(&a.frame, &notAPicture), UMC_ERR_NULL_PTR);
    EXPECT_EQ(conversion.ProcessFrame(nullptr, &b.frame), UMC_ERR_NULL_PTR);
    VideoData noBuffer;
    // Init only describes the layout; without a buffer the planes have no memory to write to.
    ASSERT_EQ(noBuffer.Init(16, 16, RGB32), UMC_OK);
    EXPECT_EQ(conversion.ProcessFrame(&a.frame, &noBuffer), UMC_ERR_NULL_PTR);

    FrameBuffer rgb(16, 16, RGB24), yvu9(16, 16, YVU9);
    // RGB is accepted as a target but not as a source, and YVU9 is not accepted as a target.
    EXPECT_EQ(conversion.ProcessFrame(&rgb.frame, &b.frame), UMC_ERR_UNSUPPORTED);
    EXPECT_EQ(conversion.ProcessFrame(&a.frame, &yvu9.frame), UMC_ERR_UNSUPPORTED);
    // Each call on b so far was refused, so its data size must still be 0.
    EXPECT_EQ(b.frame.GetDataSize(), 0u);

    EXPECT_EQ(conversion.InitEngine(nullptr), UMC_OK);
    EXPECT_EQ(conversion.SetParams(nullptr), UMC_ERR_NULL_PTR);
    BaseCodecParams params;
    EXPECT_EQ(conversion.SetParams(&params), UMC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(conversion.CloseEngine(), UMC_OK);
    // The same pair of frames now converts, so neither the refusals nor CloseEngine leave the
    // converter in a state that needs another InitEngine.
    EXPECT_EQ(conversion.ProcessFrame(&a.frame, &b.frame), UMC_OK);  // usable after closing
}

}  // namespace
