#include <gtest/gtest.h>

#include "codec/allocation.h"
#include "mediatype/decoder_output_types.h"
#include "mediatype/em_media_type.h"
#include "support/format_blocks.h"

namespace {

using test::OwnedType;

const std::vector<BYTE> kHeader = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0x24, 0x9F, 0x23, 0x80};

OwnedType* Mpeg2Input(LONG width, LONG height, REFERENCE_TIME frame = 400000, const GUID& major = MEDIATYPE_Video) {
    return new OwnedType(major, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video,
                         test::Mpeg2Block(width, height, frame, kHeader));
}

struct Expected {
    const GUID* subtype;
    const GUID* format;
};

TEST(DecoderOutputTypes, EightTypesInTheirOrder) {
    std::unique_ptr<OwnedType> input(Mpeg2Input(720, 576));
    CMediaTypeList list;
    ASSERT_EQ(BuildDecoderOutputTypes(list, input->get()), S_OK);
    const Expected expected[] = {
        {&MEDIASUBTYPE_YV12, &FORMAT_VideoInfo2},  {&MEDIASUBTYPE_YV12, &FORMAT_VideoInfo},
        {&MEDIASUBTYPE_YUY2, &FORMAT_VideoInfo2},  {&MEDIASUBTYPE_YUY2, &FORMAT_VideoInfo},
        {&MEDIASUBTYPE_RGB24, &FORMAT_VideoInfo2}, {&MEDIASUBTYPE_RGB24, &FORMAT_VideoInfo},
        {&MEDIASUBTYPE_RGB32, &FORMAT_VideoInfo2}, {&MEDIASUBTYPE_RGB32, &FORMAT_VideoInfo},
    };
    ASSERT_EQ(list.Count(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        const AM_MEDIA_TYPE& t = list.At(i);
        EXPECT_TRUE(IsEqualGUID(t.majortype, MEDIATYPE_Video)) << i;
        EXPECT_TRUE(IsEqualGUID(t.subtype, *expected[i].subtype)) << i;
        EXPECT_TRUE(IsEqualGUID(t.formattype, *expected[i].format)) << i;
        EXPECT_EQ(t.cbFormat, *expected[i].format == FORMAT_VideoInfo ? 88u : 112u) << i;
        EXPECT_EQ(t.bTemporalCompression, FALSE) << i;
        EXPECT_EQ(t.pUnk, nullptr) << i;
        EXPECT_EQ(CEMMediaType::AvgTimePerFrameOf(t), 400000) << i;
    }
}

TEST(DecoderOutputTypes, SizesPerLayout) {
    struct Case {
        const char* name;
        LONG width, height;
        const GUID* subtype;
        WORD bitCount;
        DWORD imageSize;
    };
    const Case cases[] = {
        {"YV12", 720, 576, &MEDIASUBTYPE_YV12, 0, 0},
        {"YUY2", 720, 576, &MEDIASUBTYPE_YUY2, 0, 0},
        {"RGB24", 720, 576, &MEDIASUBTYPE_RGB24, 24, 1244160},
        {"RGB32", 720, 576, &MEDIASUBTYPE_RGB32, 32, 1658880},
        {"RGB24 odd width, rows not rounded", 721, 576, &MEDIASUBTYPE_RGB24, 24, 1245888},
        {"RGB32 top-down", 720, -576, &MEDIASUBTYPE_RGB32, 32, 1658880},
    };
    for (const Case& c : cases) {
        std::unique_ptr<OwnedType> input(Mpeg2Input(c.width, c.height));
        for (bool vih : {false, true}) {
            CEMMediaType out;
            ASSERT_EQ(BuildDecoderOutputType(input->get(), &out, *c.subtype, vih), S_OK) << c.name;
            const BITMAPINFOHEADER* bmi = out.GetBitmapInfoHeader();
            ASSERT_NE(bmi, nullptr) << c.name;
            EXPECT_EQ(bmi->biSize, 40u);
            EXPECT_EQ(bmi->biWidth, c.width) << c.name;
            EXPECT_EQ(bmi->biHeight, c.height) << c.name;
            EXPECT_EQ(bmi->biPlanes, 1);
            EXPECT_EQ(bmi->biBitCount, c.bitCount) << c.name;
            EXPECT_EQ(bmi->biSizeImage, c.imageSize) << c.name;
            EXPECT_EQ(out.bFixedSizeSamples, c.imageSize ? TRUE : FALSE) << c.name;
            EXPECT_EQ(out.lSampleSize, c.imageSize ? c.imageSize : 1u) << c.name;
            RECT r;
            ASSERT_EQ(out.GetSourceRect(&r), S_OK);
            const auto* block = reinterpret_cast<const VIDEOINFOHEADER*>(out.pbFormat);
            EXPECT_EQ(block->rcSource.bottom, c.height) << c.name;
            EXPECT_EQ(block->rcTarget.right, c.width) << c.name;
            if (!vih) {
                EXPECT_EQ(out.GetVideoInfoHeader2()->dwPictAspectRatioX, DWORD(c.width < 0 ? -c.width : c.width));
                EXPECT_EQ(out.GetVideoInfoHeader2()->dwPictAspectRatioY, DWORD(c.height < 0 ? -c.height : c.height));
                EXPECT_EQ(out.GetInterlaceFlags(), 0u);
            }
        }
    }
}

TEST(DecoderOutputTypes, RawFormatBits) {
    WORD bits = 99;
    DWORD compression = 99;
    ASSERT_EQ(GetRawFormatBits(MEDIASUBTYPE_YV12, &bits, &compression), S_OK);
    EXPECT_EQ(bits, 0);
    EXPECT_EQ(compression, 0x32315659u);
    ASSERT_EQ(GetRawFormatBits(MEDIASUBTYPE_YUY2, &bits, &compression), S_OK);
    EXPECT_EQ(compression, 0x32595559u);
    ASSERT_EQ(GetRawFormatBits(MEDIASUBTYPE_RGB24, &bits, &compression), S_OK);
    EXPECT_EQ(bits, 24);
    EXPECT_EQ(compression, DWORD(BI_RGB));
    EXPECT_EQ(GetRawFormatBits(MEDIASUBTYPE_UYVY, &bits, &compression), E_INVALIDARG);
    std::unique_ptr<OwnedType> input(Mpeg2Input(720, 576));
    CEMMediaType out;
    EXPECT_EQ(BuildDecoderOutputType(input->get(), &out, MEDIASUBTYPE_UYVY, false), E_INVALIDARG);
}

TEST(DecoderOutputTypes, InputsThatGiveNoTypes) {
    CMediaTypeList list;
    EXPECT_EQ(BuildDecoderOutputTypes(list, nullptr), E_POINTER);
    for (const GUID* major : {&MEDIATYPE_MPEG2_PES, &MEDIATYPE_MPEG2_PACK, &MEDIATYPE_DVD_ENCRYPTED_PACK}) {
        std::unique_ptr<OwnedType> input(Mpeg2Input(720, 576, 400000, *major));
        ASSERT_EQ(BuildDecoderOutputTypes(list, input->get()), S_OK);
        EXPECT_TRUE(list.Empty());
        CEMMediaType out;
        EXPECT_EQ(BuildDecoderOutputType(input->get(), &out, MEDIASUBTYPE_YV12, false), E_INVALIDARG);
    }
    OwnedType noBlock(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, {});
    CEMMediaType out;
    EXPECT_EQ(BuildDecoderOutputType(noBlock.get(), &out, MEDIASUBTYPE_YV12, false), E_POINTER);
    EXPECT_EQ(BuildDecoderOutputTypes(list, noBlock.get()), S_OK);
    EXPECT_TRUE(list.Empty());
}

TEST(DecoderOutputTypes, RebuildingReplacesTheList) {
    CMediaTypeList list;
    std::unique_ptr<OwnedType> large(Mpeg2Input(1920, 1080));
    std::unique_ptr<OwnedType> small(Mpeg2Input(352, 288, NO_TIME));
    ASSERT_EQ(BuildDecoderOutputTypes(list, large->get()), S_OK);
    ASSERT_EQ(BuildDecoderOutputTypes(list, small->get()), S_OK);
    ASSERT_EQ(list.Count(), 8u);
    EXPECT_EQ(CEMMediaType::BitmapInfoHeaderOf(list.At(7))->biWidth, 352);
    EXPECT_EQ(CEMMediaType::AvgTimePerFrameOf(list.At(0)), NO_TIME) << "a missing frame duration stays missing";
}

// Sizes whose byte count does not fit a 32-bit sample size give no type, and
// no arithmetic on them overflows (the sanitizer build checks that).
TEST(DecoderOutputTypes, PictureSizesThatOverflowAreLeftOut) {
    struct Case {
        const char* name;
        LONG width, height;
        size_t types;
    };
    const Case cases[] = {
        {"largest width", INT32_MAX, 1, 0},
        {"most negative width", INT32_MIN, 1, 0},
        {"most negative height", 16, INT32_MIN, 0},
        {"both sizes largest (a fuzzer's find: the bit count overflowed 64 bits)", INT32_MAX, INT32_MAX, 0},
        {"both sizes most negative", INT32_MIN, INT32_MIN, 0},
        {"65536 squared", 65536, 65536, 0},
        {"RGB32 fits, 23170 squared", 23170, 23170, 8},
        {"only RGB24 fits", 26000, 26000, 2},
    };
    for (const Case& c : cases) {
        std::unique_ptr<OwnedType> input(Mpeg2Input(c.width, c.height));
        CMediaTypeList list;
        ASSERT_EQ(BuildDecoderOutputTypes(list, input->get()), S_OK) << c.name;
        EXPECT_EQ(list.Count(), c.types) << c.name;
    }
}

TEST(DecoderOutputTypes, OutOfMemoryLeavesThatEntryOut) {
    std::unique_ptr<OwnedType> input(Mpeg2Input(720, 576));
    CEMMediaType out;
    // The first allocation is the build's own copy of the input, the second the block.
    for (uint64_t failing : {1u, 2u}) {
        vantor::AllocationFaults::Arm(failing);
        EXPECT_EQ(BuildDecoderOutputType(input->get(), &out, MEDIASUBTYPE_RGB24, true), E_OUTOFMEMORY) << failing;
        vantor::AllocationFaults::Disarm();
    }
    CMediaTypeList list;
    vantor::AllocationFaults::Arm(2);
    ASSERT_EQ(BuildDecoderOutputTypes(list, input->get()), S_OK);
    vantor::AllocationFaults::Disarm();
    ASSERT_EQ(list.Count(), 7u);
    EXPECT_TRUE(IsEqualGUID(list.At(0).formattype, FORMAT_VideoInfo)) << "YV12/VIH2 was left out";
}

}  // namespace
