// The input converter's five routes into planar 4:2:0: colour values, plane
// order, row order, and that input samples are only read.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "encoder/input_frame_converter.h"
#include "encoder/input_kernels.h"
#include "mediatype/color_format.h"
#include "support/fake_com.h"
#include "support/format_blocks.h"

namespace {

using test::FakeMediaSample;
using test::OwnedType;

// Both sizes are even, as 4:2:0 needs: the luma plane holds 8 x 4 = 32 samples and each chroma
// plane 4 x 2 = 8. A packed YUY2 or UYVY picture takes 2 x 32 = 64 bytes.
constexpr int W = 8, H = 4;

// The planes stand row after row with no padding, so sample (x, y) of the luma is y[W * y + x].
// All three stay empty when the converter gives no frame.
struct Planar {
    std::vector<uint8_t> y, cb, cr;
};

// Converts `bytes` as one sample of `subtype` at W x H and reads the planes back.
Planar Convert(const GUID& subtype, const std::vector<uint8_t>& bytes) {
    // 400000 is the frame duration in units of 100 ns, which makes 0.04 s or 25 frames a second.
    OwnedType type(MEDIATYPE_Video, subtype, FORMAT_VideoInfo, test::VideoInfoBlock(W, H, 400000));
    InputFrameConverter converter;
    EXPECT_EQ(converter.Configure(CEMMediaType(*type.get())), S_OK);
    FakeMediaSample sample(static_cast<long>(bytes.size()));
    sample.buffer = bytes;
    const std::vector<uint8_t> before = bytes;
    UMC::VideoData* frame = converter.PrepareFrame(&sample, nullptr);
    // Compared ahead of the null check, so a sample that gives no frame must come through
    // unchanged as well.
    EXPECT_EQ(sample.buffer, before) << "the input sample is never written";
    Planar p;
    // Empty planes make the callers fail: ExpectAll refuses an empty plane, and the other tests
    // compare sizes or contents.
    if (!frame)
        return p;
    for (int r = 0; r < H; ++r) {
        // Rows are found through the plane's own pitch, which may be larger than W; only the W
        // picture samples are kept.
        const uint8_t* row = frame->GetPlane(0).data + frame->GetPlane(0).pitch * r;
        p.y.insert(p.y.end(), row, row + W);
    }
    for (int r = 0; r < H / 2; ++r) {
        const uint8_t* cb = frame->GetPlane(1).data + frame->GetPlane(1).pitch * r;
        const uint8_t* cr = frame->GetPlane(2).data + frame->GetPlane(2).pitch * r;
        p.cb.insert(p.cb.end(), cb, cb + W / 2);
        p.cr.insert(p.cr.end(), cr, cr + W / 2);
    }
    return p;
}

std::vector<uint8_t> FlatRgb(int bytesPerPixel, uint8_t b, uint8_t g, uint8_t r) {
    // RGB rows are padded to a multiple of four bytes. Eight RGB24 pixels make 24 bytes and need
    // no padding, while seven would make 21 and round up to 24.
    const int stride = (W * bytesPerPixel + 3) & ~3;
    std::vector<uint8_t> bytes(size_t(stride) * H, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* px = bytes.data() + y * stride + x * bytesPerPixel;
            // Pixels lie in memory as blue, green, red. The fourth byte of a 32-bit pixel keeps
            // the zero it was created with.
            px[0] = b;
            px[1] = g;
            px[2] = r;
        }
    return bytes;
}

// A difference of 1 is allowed for rounding in the colour matrix. The emptiness check matters
// because the loop would pass without testing a single sample.
void ExpectAll(const std::vector<uint8_t>& plane, int value, const char* what) {
    ASSERT_FALSE(plane.empty()) << what;
    for (uint8_t v : plane)
        EXPECT_NEAR(v, value, 1) << what;
}

TEST(InputConverter, Bt601StudioRangeColours) {
    struct Case {
        const char* name;
        uint8_t b, g, r;
        int y, cb, cr;
    };
    // Red, for example, works out as Y = 16 + 65.5 = 81.5, Cb = 128 - 37.8 = 90.2 and Cr = 128 +
    // 112 = 240. White and black have no colour, so both chroma values are 128. Flat pictures keep
    // the way chroma is averaged out of the result.
    const Case cases[] = {
        {"red", 0, 0, 255, 82, 90, 240},         {"blue", 255, 0, 0, 41, 240, 110}, {"green", 0, 255, 0, 145, 54, 34},
        {"white", 255, 255, 255, 235, 128, 128}, {"black", 0, 0, 0, 16, 128, 128},
    };
    for (const Case& c : cases) {
        for (const GUID* subtype : {&MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB24}) {
            Planar p = Convert(*subtype, FlatRgb(*subtype == MEDIASUBTYPE_RGB32 ? 4 : 3, c.b, c.g, c.r));
            ExpectAll(p.y, c.y, c.name);
            ExpectAll(p.cb, c.cb, c.name);
            ExpectAll(p.cr, c.cr, c.name);
        }
    }
}

TEST(InputConverter, RgbIsReadBottomUp) {
    // The last row in memory is the picture's top: paint it white, the rest black.
    std::vector<uint8_t> bytes = FlatRgb(4, 0, 0, 0);
    // One row of 32-bit pixels is W * 4 = 32 bytes, so this whitens exactly the last row in
    // memory.
    std::fill(bytes.end() - W * 4, bytes.end(), 255);
    Planar p = Convert(MEDIASUBTYPE_RGB32, bytes);
    ASSERT_EQ(p.y.size(), size_t(W * H));
    EXPECT_NEAR(p.y[0], 235, 1) << "top row";
    EXPECT_NEAR(p.y[W * (H - 1)], 16, 1) << "bottom row";
}

TEST(InputConverter, PackedFormatsAgreeAndTakeTheUpperRowsChroma) {
    std::vector<uint8_t> yuy2(2 * W * H), uyvy(2 * W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; x += 2) {
            // Luma runs from 0 to 37, Cb from 100 to 136 and Cr from 164 to 200. The ranges do not
            // meet, so a sample that lands in the wrong plane is noticed.
            const uint8_t y0 = uint8_t(10 * y + x), y1 = uint8_t(10 * y + x + 1);
            const uint8_t u = uint8_t(100 + 10 * y + x), v = uint8_t(200 - 10 * y - x);
            uint8_t* a = &yuy2[size_t(y) * 2 * W + 2 * x];
            uint8_t* b = &uyvy[size_t(y) * 2 * W + 2 * x];
            a[0] = y0, a[1] = u, a[2] = y1, a[3] = v;
            b[0] = u, b[1] = y0, b[2] = v, b[3] = y1;
        }
    Planar a = Convert(MEDIASUBTYPE_YUY2, yuy2);
    Planar b = Convert(MEDIASUBTYPE_UYVY, uyvy);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.cb, b.cb);
    EXPECT_EQ(a.cr, b.cr);
    ASSERT_EQ(a.cb.size(), size_t(W / 2 * H / 2));
    // Picture row 2 has Cb 120 at its left edge and row 3 has 130. Averaging the two rows would
    // give 125, so the exact match shows that only the upper row is used.
    EXPECT_EQ(a.cb[W / 2], 100 + 20) << "chroma row 1 comes from picture row 2";
    EXPECT_EQ(a.y[W + 3], 13);

    // The same bytes under the other subtype: byte 1 of each pixel pair now counts as Cr and byte
    // 3 as Cb, so the chroma planes must change places.
    Planar swapped = Convert(kSubtypeYVYU, yuy2);  // Y0 V Y1 U
    EXPECT_EQ(swapped.cb, a.cr);
    EXPECT_EQ(swapped.cr, a.cb);
}

TEST(InputConverter, Yv12PlanesAreCopiedWithChromaInPlace) {
    // The picture is 32 + 8 + 8 = 48 bytes and each byte holds its own offset: luma 0 to 31, V 32
    // to 39, U 40 to 47.
    std::vector<uint8_t> yv12(W * H + 2 * (W / 2) * (H / 2));
    for (size_t i = 0; i < yv12.size(); ++i)
        yv12[i] = uint8_t(i);
    Planar p = Convert(MEDIASUBTYPE_YV12, yv12);
    EXPECT_EQ(p.y, std::vector<uint8_t>(yv12.begin(), yv12.begin() + W * H));
    EXPECT_EQ(p.cr, std::vector<uint8_t>(yv12.begin() + W * H, yv12.begin() + W * H + 8)) << "V is the source's second";
    EXPECT_EQ(p.cb, std::vector<uint8_t>(yv12.begin() + W * H + 8, yv12.end()));
}

TEST(InputConverter, ASampleShortOfAPictureGivesNoFrame) {
    OwnedType type(MEDIATYPE_Video, MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, test::VideoInfoBlock(W, H, 400000));
    InputFrameConverter converter;
    ASSERT_EQ(converter.Configure(CEMMediaType(*type.get())), S_OK);
    FakeMediaSample sample(2 * W * H);
    // One byte less than the 64 a picture needs. The buffer itself is full size, so the refusal
    // must come from the stated data length.
    sample.actual = 2 * W * H - 1;
    EXPECT_EQ(converter.PrepareFrame(&sample, nullptr), nullptr);
    // The refused sample must not move the clock or the counter: the next frame still gets 0.04 s,
    // and the count ends at 2 after three calls.
    sample.actual = 2 * W * H;
    UMC::VideoData* frame = converter.PrepareFrame(&sample, nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_DOUBLE_EQ(frame->GetTime(), 0.04) << "the first frame carries one frame duration";
    frame = converter.PrepareFrame(&sample, nullptr);
    EXPECT_DOUBLE_EQ(frame->GetTime(), 0.08);
    EXPECT_EQ(converter.framesPrepared, 2);
}

// Any faster kernel must give the plain kernels' bytes: extreme patterns
// first, then random ones, at widths that leave every kind of tail, read
// top-down and bottom-up, into planes with room either side of each row.
TEST(InputKernels, EveryVersionMatchesThePlainOne) {
    InputKernels plain, fast;
    InitPlainInputKernels(plain);
    InitInputKernels(fast);
    // The numbers are byte offsets within a group of four bytes that holds two pixels. In uyvy,
    // for instance, Cb is byte 0 and the first luma sample byte 1.
    struct Packed {
        const char* name;
        int y0, cb, y1, cr;
    };
    const Packed layouts[] = {{"yuy2", 0, 1, 2, 3}, {"uyvy", 1, 0, 3, 2}, {"yvyu", 0, 3, 2, 1}};
    const int h = 6;
    // A fixed seed gives the same bytes on every run, so a failing width and round can be
    // repeated.
    uint32_t seed = 12345;
    for (int w : {2, 8, 14, 16, 38, 64, 102}) {
        for (int round = 0; round < 5; ++round) {
            // Four bytes a pixel is the widest format read here, and the same buffer serves the
            // narrower ones. The extra 12 bytes keep the pitch apart from the row length.
            const size_t srcPitch = size_t(w) * 4 + 12;
            std::vector<uint8_t> src(srcPitch * h);
            for (size_t i = 0; i < src.size(); ++i) {
                seed = seed * 1103515245u + 12345u;
                // The round selects the pattern: all 0, all 255, 0 and 255 in turn, then two
                // different bytes of the random state.
                const uint8_t patterns[] = {0, 255, uint8_t(i & 1 ? 255 : 0), uint8_t(seed >> 16), uint8_t(seed >> 8)};
                src[i] = patterns[round];
            }
            const int yPitch = w + 16, cPitch = w / 2 + 16;
            const size_t bytes = size_t(yPitch) * h + 2 * size_t(cPitch) * (h / 2);
            // Both buffers start with the same filler and are compared whole, so a stray write
            // into the gaps by just one of the kernels shows up too.
            std::vector<uint8_t> a(bytes, 0xEE), b(bytes, 0xEE);
            auto planes = [&](std::vector<uint8_t>& v) {
                uint8_t* base = v.data();
                return Planes420{base, base + yPitch * h, base + yPitch * h + cPitch * (h / 2), yPitch, cPitch};
            };
            const Planes420 pa = planes(a), pb = planes(b);
            for (int bpp : {3, 4}) {
                for (bool bottomUp : {false, true}) {
                    // For bottom-up reading the start is the last row in memory and the pitch is
                    // negative, so the kernel steps back towards the start of the buffer.
                    const uint8_t* top = bottomUp ? src.data() + srcPitch * (h - 1) : src.data();
                    const ptrdiff_t pitch = bottomUp ? -ptrdiff_t(srcPitch) : ptrdiff_t(srcPitch);
                    plain.rgbTo420(top, pitch, bpp, w, h, pa);
                    fast.rgbTo420(top, pitch, bpp, w, h, pb);
                    ASSERT_EQ(a, b) << "rgb" << bpp * 8 << " width " << w << " round " << round
                                    << (bottomUp ? " bottom-up" : " top-down");
                }
            }
            for (const Packed& l : layouts) {
                plain.packedTo420(src.data(), ptrdiff_t(srcPitch), w, h, l.y0, l.cb, l.y1, l.cr, pa);
                fast.packedTo420(src.data(), ptrdiff_t(srcPitch), w, h, l.y0, l.cb, l.y1, l.cr, pb);
                ASSERT_EQ(a, b) << l.name << " width " << w << " round " << round;
            }
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(a[size_t(yPitch) * y + w], 0xEE) << "nothing written past a row, width " << w;
        }
    }
}

}  // namespace
