/*
 * Pins the exact line of text that DescribeOutputType makes of a video media type. Each table row
 * joins a subtype, a format type and the raw bytes of a format block, and the loop wraps them in
 * an OwnedType and compares the whole string, so a change of wording or punctuation fails too.
 */
#include "output_type_text.h"

#include <gtest/gtest.h>

#include "formats/subtypes.h"
#include "support/format_blocks.h"

namespace {

using test::OwnedType;

// Fields that are not passed in stay zero, apart from those test::Bitmap sets.
std::vector<BYTE> Info2(LONG width, LONG height, DWORD interlace, DWORD aspectX, DWORD aspectY, DWORD image) {
    VIDEOINFOHEADER2 v{};
    v.dwInterlaceFlags = interlace;
    v.dwPictAspectRatioX = aspectX;
    v.dwPictAspectRatioY = aspectY;
    v.bmiHeader = test::Bitmap(width, height);
    v.bmiHeader.biSizeImage = image;
    return test::BytesOf(v);
}

TEST(OutputTypeText, SaysSubtypeSizeAspectAndInterlacing) {
    const GUID kOther = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
    struct Case {
        GUID subtype;
        GUID format;
        std::vector<BYTE> block;
        const char* text;
    };
    std::vector<BYTE> info = test::VideoInfoBlock(352, 288, 400000);
    reinterpret_cast<VIDEOINFOHEADER*>(info.data())->bmiHeader.biSizeImage = 152064;
    // The flags add up from single bits: 0x85 is interlaced (0x01), first field on top (0x04) and
    // bob or weave (0x80), while 0x47 adds one field per sample (0x02) and has weave only (0x40).
    // A height of -8 means top-down rows and prints as 8. The last block is one byte too short for
    // its structure, so no field of it may be read.
    const Case cases[] = {
        {MEDIASUBTYPE_YV12, FORMAT_VideoInfo2, Info2(720, 576, 0x85, 16, 9, 622080),
         "YV12 720x576 VIDEOINFOHEADER2, biSizeImage 622080, picture aspect 16:9, interlace flags 0x00000085 "
         "(interlaced, top field first, bob or weave)"},
        {kSubtypeNV12, FORMAT_VideoInfo2, Info2(722, 480, 0x81, 361, 240, 519840),
         "NV12 722x480 VIDEOINFOHEADER2, biSizeImage 519840, picture aspect 361:240, interlace flags 0x00000081 "
         "(interlaced, bottom field first, bob or weave)"},
        {MEDIASUBTYPE_UYVY, FORMAT_VideoInfo2, Info2(352, 288, 0x47, 4, 3, 0),
         "UYVY 352x288 VIDEOINFOHEADER2, biSizeImage 0, picture aspect 4:3, interlace flags 0x00000047 "
         "(interlaced, one field per sample, top field first, weave only)"},
        {MEDIASUBTYPE_RGB32, FORMAT_VideoInfo2, Info2(16, -8, 0, 2, 1, 512),
         "RGB32 16x8 top-down VIDEOINFOHEADER2, biSizeImage 512, picture aspect 2:1, interlace flags 0x00000000 "
         "(progressive)"},
        {MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, info,
         "YUY2 352x288 VIDEOINFOHEADER, biSizeImage 152064 (no picture aspect or interlace flags)"},
        {kOther, FORMAT_VideoInfo2, std::vector<BYTE>(sizeof(VIDEOINFOHEADER2) - 1),
         "{12345678-9ABC-DEF0-0102-030405060708} without a video format block"},
    };
    for (const Case& c : cases) {
        OwnedType type(MEDIATYPE_Video, c.subtype, c.format, c.block);
        EXPECT_EQ(vantor::tool::DescribeOutputType(*type), c.text);
    }
}

}  // namespace
