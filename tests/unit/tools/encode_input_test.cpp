// What `vantor encode` gives the encoder: pictures packed into each raw
// layout must come out of the encoder's own input converter as the y4m
// planes they were made from, and the input type must describe them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "encode_source.h"
#include "encoder/input_frame_converter.h"
#include "mediatype/em_media_type.h"
#include "picture_packer.h"
#include "raw_input_type.h"
#include "support/fake_com.h"

namespace {

using namespace vantor::tool;

// Sets only the size and rate and leaves the aspect fields at their defaults, which the type test
// below counts as an unknown sample aspect. The rate defaults to 25/1.
Y4mInfo Info(uint32_t width, uint32_t height, uint32_t num = 25, uint32_t den = 1) {
    Y4mInfo info;
    info.width = width;
    info.height = height;
    info.rateNumerator = num;
    info.rateDenominator = den;
    return info;
}

// BT.601 studio range, the inverse of the converter's equations.
void RgbToYCbCr(int r, int g, int b, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    *y = static_cast<uint8_t>(16.5 + 0.257 * r + 0.504 * g + 0.098 * b);
    *cb = static_cast<uint8_t>(128.5 - 0.148 * r - 0.291 * g + 0.439 * b);
    *cr = static_cast<uint8_t>(128.5 + 0.439 * r - 0.368 * g - 0.071 * b);
}

// Y, Cb, Cr planes of random colours, one per 2x2 block (each block's chroma
// is then exact after 4:2:0 subsampling), with distinct luma in each pixel.
std::vector<uint8_t> Planes(uint32_t width, uint32_t height, unsigned seed) {
    // `size_t{width}` widens the product before it is taken. A quarter of the luma is the right
    // chroma size only for even width and height: 18x6 gives 108 luma bytes and 27 for each chroma
    // plane, 162 in all.
    const size_t luma = size_t{width} * height, chroma = luma / 4;
    std::vector<uint8_t> planes(luma + 2 * chroma);
    std::mt19937 random(seed);
    for (uint32_t by = 0; by < height / 2; ++by) {
        for (uint32_t bx = 0; bx < width / 2; ++bx) {
            // Three declarators, so the draws happen in the order r, g, b and a seed gives the
            // same picture everywhere. As arguments of one call their order would be unspecified.
            const int r = static_cast<int>(random() % 256), g = static_cast<int>(random() % 256),
                      b = static_cast<int>(random() % 256);
            uint8_t y = 0, cb = 0, cr = 0;
            RgbToYCbCr(r, g, b, &y, &cb, &cr);
            // `k / 2` picks the row and `k % 2` the column inside the block, so k = 3 is the lower
            // right pixel. All four pixels get the same luma, since the block has one colour.
            for (uint32_t k = 0; k < 4; ++k)
                planes[(2 * by + k / 2) * width + 2 * bx + k % 2] = y;
            // Chroma rows are `width / 2` bytes long without padding, Cb directly after the luma
            // and Cr directly after Cb.
            planes[luma + by * (width / 2) + bx] = cb;
            planes[luma + chroma + by * (width / 2) + bx] = cr;
        }
    }
    return planes;
}

// Largest absolute difference between a converter plane, whose rows lie `pitch` bytes apart, and a
// tightly packed expected plane. The bytes are promoted to int before the subtraction, so a
// negative difference does not wrap.
int MaxDifference(const UMC::PlaneInfo& plane, const uint8_t* expected, uint32_t width, uint32_t height) {
    int worst = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            worst = std::max(worst, std::abs(plane.data[y * plane.pitch + x] - expected[y * width + x]));
    return worst;
}

// 18 pixels a row makes 54-byte RGB24 rows, padded to 56.
TEST(PackPicture, EveryLayoutReachesTheEncodersConverterAsTheY4mPlanes) {
    const uint32_t width = 18, height = 6;
    const std::vector<uint8_t> planes = Planes(width, height, 7);
    const size_t luma = size_t{width} * height, chroma = luma / 4;
    // The YUV layouts allow no difference at all: even chroma that goes through the 4:2:2 layouts
    // has to return to 4:2:0 unchanged.
    const struct {
        PictureFormat format;
        int tolerance;  // RGB holds the colours only as closely as 8-bit RGB can
    } cases[] = {{PictureFormat::Yv12, 0},
                 {PictureFormat::Yuy2, 0},
                 {PictureFormat::Uyvy, 0},
                 {PictureFormat::Rgb24, 2},
                 {PictureFormat::Rgb32, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(PictureFormatName(c.format));
        CMediaType type;
        ASSERT_EQ(BuildRawInputType(Info(width, height), c.format, FieldOrder::Progressive, &type), S_OK);
        // A new converter for each layout, so nothing configured for the previous one can carry
        // over.
        InputFrameConverter converter;
        ASSERT_EQ(converter.Configure(CEMMediaType(type)), S_OK);
        // Includes row padding: for RGB24 this is 56 * 6 = 336 bytes, not 54 * 6 = 324.
        const size_t bytes = PictureBytes(c.format, width, height);
        test::FakeMediaSample sample(static_cast<long>(bytes));
        // Row padding must be written too: nothing of an old frame shows through.
        std::fill(sample.buffer.begin(), sample.buffer.end(), 0xAB);
        PackPicture(c.format, width, height, planes.data(), sample.buffer.data());
        if (c.format == PictureFormat::Rgb24) {
            for (uint32_t row = 0; row < height; ++row)
                EXPECT_EQ(sample.buffer[row * 56 + 54], 0) << "padding of row " << row;
        }
        // Planes come back in the order Y, Cb, Cr whatever the layout. YV12 stores Cr before Cb,
        // so a mix-up between packer and converter would show in planes 1 and 2.
        const UMC::VideoData* frame = converter.PrepareFrame(&sample, nullptr);
        ASSERT_NE(frame, nullptr);
        EXPECT_LE(MaxDifference(frame->GetPlane(0), planes.data(), width, height), c.tolerance) << "Y";
        EXPECT_LE(MaxDifference(frame->GetPlane(1), planes.data() + luma, width / 2, height / 2), c.tolerance) << "Cb";
        EXPECT_LE(MaxDifference(frame->GetPlane(2), planes.data() + luma + chroma, width / 2, height / 2),
                  c.tolerance)
            << "Cr";
    }
}

TEST(PackPicture, RgbTakesTheStudioRangeEquations) {
    // Red, for example: R = 1.164 * (82 - 16) + 1.596 * (240 - 128), about 255. The last row lies
    // outside the studio range: R and B come out negative and must clamp to 0 instead of wrapping,
    // while G still reaches about 135.
    const struct {
        int y, cb, cr;
        int r, g, b;
    } cases[] = {
        {235, 128, 128, 255, 255, 255}, {16, 128, 128, 0, 0, 0},  {82, 90, 240, 255, 0, 0},
        {41, 240, 110, 0, 0, 255},      {145, 54, 34, 0, 255, 0}, {0, 0, 0, 0, 135, 0},
    };
    for (const auto& c : cases) {
        uint8_t r = 0, g = 0, b = 0;
        YCbCrToRgb(c.y, c.cb, c.cr, &r, &g, &b);
        EXPECT_NEAR(r, c.r, 1) << c.y << "," << c.cb << "," << c.cr;
        EXPECT_NEAR(g, c.g, 1) << c.y << "," << c.cb << "," << c.cr;
        EXPECT_NEAR(b, c.b, 1) << c.y << "," << c.cb << "," << c.cr;
    }
    // A DIB stores its bottom row first: the picture's top row ends the buffer.
    std::vector<uint8_t> planes(4 * 2 + 2 + 2, 128);
    // 4x2 picture: 8 luma bytes, then 2 Cb and 2 Cr, all neutral at 128. The top row becomes
    // white; the bottom row keeps luma 128, which gives 1.164 * 112, about 130.
    planes[0] = planes[1] = planes[2] = planes[3] = 235;
    // Four pixels of 4 bytes make 16-byte rows, so offset 16 starts the second row in memory.
    std::vector<uint8_t> rgb(PictureBytes(PictureFormat::Rgb32, 4, 2));
    PackPicture(PictureFormat::Rgb32, 4, 2, planes.data(), rgb.data());
    EXPECT_EQ(rgb[16], 255) << "the top row, white, second in the buffer";
    EXPECT_NEAR(rgb[0], 130, 1) << "the bottom row, grey 128, first";
    EXPECT_EQ(rgb[3], 255) << "RGB32's fourth byte";
}

TEST(RawInputType, DescribesTheLayoutTheRateAndTheFields) {
    Y4mInfo pal = Info(720, 576);
    // 16:15 samples make the picture 720 * 16 : 576 * 15 = 4:3, the aspect expected in the
    // interlaced PAL case.
    pal.aspectX = 16;
    pal.aspectY = 15;
    // `frame` is in units of 100 ns, rounded to nearest: 10000000 * 1001 / 30000 = 333666.7
    // becomes 333667. In progressive rows `interlace` and the aspects are unused zeros, since
    // VIDEOINFOHEADER has no such fields. Bottom field first is the interlaced flag without
    // Field1First.
    const struct {
        Y4mInfo info;
        PictureFormat format;
        FieldOrder fields;
        REFERENCE_TIME frame;
        WORD bits;
        DWORD compression, sizeImage, interlace, aspectX, aspectY;
    } cases[] = {
        {pal, PictureFormat::Yv12, FieldOrder::Progressive, 400000, 12, MAKEFOURCC('Y', 'V', '1', '2'), 622080, 0, 0,
         0},
        {Info(720, 480, 30000, 1001), PictureFormat::Uyvy, FieldOrder::Progressive, 333667, 16,
         MAKEFOURCC('U', 'Y', 'V', 'Y'), 691200, 0, 0, 0},
        {pal, PictureFormat::Yuy2, FieldOrder::TopFieldFirst, 400000, 16, MAKEFOURCC('Y', 'U', 'Y', '2'), 829440,
         AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First, 4, 3},
        // Unknown sample aspect: square samples, 720:576 = 5:4.
        {Info(720, 576), PictureFormat::Rgb24, FieldOrder::BottomFieldFirst, 400000, 24, 0, 1244160,
         AMINTERLACE_IsInterlaced, 5, 4},
        {Info(22, 2, 24000, 1001), PictureFormat::Rgb32, FieldOrder::Progressive, 417083, 32, 0, 176, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(PictureFormatName(c.format));
        CMediaType type;
        ASSERT_EQ(BuildRawInputType(c.info, c.format, c.fields, &type), S_OK);
        EXPECT_TRUE(IsEqualGUID(type.majortype, MEDIATYPE_Video));
        EXPECT_TRUE(IsEqualGUID(type.subtype, PictureFormatSubtype(c.format)));
        EXPECT_TRUE(type.bFixedSizeSamples);
        EXPECT_FALSE(type.bTemporalCompression);
        EXPECT_EQ(type.lSampleSize, c.sizeImage);
        const bool interlaced = c.fields != FieldOrder::Progressive;
        EXPECT_TRUE(IsEqualGUID(type.formattype, interlaced ? FORMAT_VideoInfo2 : FORMAT_VideoInfo));
        // The bitmap header sits at different offsets in the two format structures, so it is
        // looked up through the type.
        const BITMAPINFOHEADER* bmi = CEMMediaType::BitmapInfoHeaderOf(type);
        ASSERT_NE(bmi, nullptr);
        EXPECT_EQ(bmi->biWidth, static_cast<LONG>(c.info.width));
        EXPECT_EQ(bmi->biHeight, static_cast<LONG>(c.info.height)) << "positive: bottom-up RGB";
        EXPECT_EQ(bmi->biBitCount, c.bits);
        EXPECT_EQ(bmi->biCompression, c.compression);
        EXPECT_EQ(bmi->biSizeImage, c.sizeImage);
        if (interlaced) {
            // The size is asserted before the cast so that the reads below stay inside the format
            // block.
            ASSERT_EQ(type.cbFormat, sizeof(VIDEOINFOHEADER2));
            const auto* v = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
            EXPECT_EQ(v->AvgTimePerFrame, c.frame);
            EXPECT_EQ(v->dwInterlaceFlags, c.interlace);
            EXPECT_EQ(v->dwPictAspectRatioX, c.aspectX);
            EXPECT_EQ(v->dwPictAspectRatioY, c.aspectY);
        } else {
            ASSERT_EQ(type.cbFormat, sizeof(VIDEOINFOHEADER));
            EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame, c.frame);
        }
    }
    // These are the flags of a single sample, not those of the format block. Bottom field first
    // has no flag of its own and is expressed by 0.
    EXPECT_EQ(FieldFlagsOf(FieldOrder::TopFieldFirst), static_cast<DWORD>(AM_VIDEO_FLAG_FIELD1FIRST));
    EXPECT_EQ(FieldFlagsOf(FieldOrder::BottomFieldFirst), 0u);
}

// The field order reaches the encoder's frames through the sample properties
// and, without them, through the type.
TEST(RawInputType, TheConverterTakesTheFieldOrderOfTypeAndSample) {
    for (FieldOrder fields : {FieldOrder::TopFieldFirst, FieldOrder::BottomFieldFirst}) {
        CMediaType type;
        ASSERT_EQ(BuildRawInputType(Info(16, 16), PictureFormat::Yv12, fields, &type), S_OK);
        InputFrameConverter converter;
        ASSERT_EQ(converter.Configure(CEMMediaType(type)), S_OK);
        test::FakeMediaSample sample(static_cast<long>(PictureBytes(PictureFormat::Yv12, 16, 16)));
        const UMC::PictureStructure wanted =
            fields == FieldOrder::TopFieldFirst ? UMC::PS_TOP_FIELD_FIRST : UMC::PS_BOTTOM_FIELD_FIRST;
        // Without properties the field order can come only from the configured type.
        const UMC::VideoData* frame = converter.PrepareFrame(&sample, nullptr);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->GetPictureStructure(), wanted);
        AM_SAMPLE2_PROPERTIES properties{};
        properties.cbData = sizeof properties;
        // For bottom field first this stores 0, and the frame must still come out as bottom field
        // first.
        properties.dwTypeSpecificFlags = FieldFlagsOf(fields);
        frame = converter.PrepareFrame(&sample, &properties);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->GetPictureStructure(), wanted);
    }
}

// Frames per second divide by the time spent encoding, the bit rate by the playing time. The
// second case tells them apart: 30000 / 100 s = 300 fps, but 1001000000 * 8 / 1001 s = 8000000
// bit/s; that bit count also exceeds 32 bits.
TEST(EncodeSummary, StatesTheStreamsRateOverItsDuration) {
    EXPECT_EQ(EncodeSummary(50, 720, 576, 2.0, 1250000, 25, 1),
              "encoded 50 frames 720x576 in 2.00 s (25.0 fps), 5000000 bit/s");
    // 30000 frames at 29.97 Hz last 1001 s.
    EXPECT_EQ(EncodeSummary(30000, 720, 480, 100.0, 1001000000, 30000, 1001),
              "encoded 30000 frames 720x480 in 100.00 s (300.0 fps), 8000000 bit/s");
    // With no frames both the encoding time and the playing time are zero, and both rates must
    // print as 0 rather than as the result of a division by zero.
    EXPECT_EQ(EncodeSummary(0, 64, 48, 0.0, 0, 25, 1), "encoded 0 frames 64x48 in 0.00 s (0.0 fps), 0 bit/s");
}

}  // namespace
