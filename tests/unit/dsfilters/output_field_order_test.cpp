/*
 * Checks that an output type's field order is corrected from the order a decoded picture reports,
 * and that those picture flags are read from a media sample. The table-driven test builds a type
 * per row, passes it with the row's flags to CorrectFieldOrder and compares the answer with the
 * source type. A separate test covers SampleTypeSpecificFlags, which would supply such flags, on
 * samples that do and do not give them.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "output_field_order.h"
#include "support/fake_com.h"
#include "support/format_blocks.h"

namespace {

using test::OwnedType;

constexpr DWORD kBobOrWeave = 0x80;  // AMINTERLACE_DisplayModeBobOrWeave
constexpr DWORD kInterlaced = AMINTERLACE_IsInterlaced | kBobOrWeave;
constexpr DWORD kTopFirst = AM_VIDEO_FLAG_FIELD1FIRST;

struct OrderCase {
    const char* what;
    bool videoInfo2;
    size_t blockCut;      // 0: the whole block
    DWORD typeInterlace;  // dwInterlaceFlags of the type
    DWORD pictureFlags;   // the sample's dwTypeSpecificFlags
    bool corrected;
    // Read only when corrected is true; the other rows leave it 0.
    DWORD correctedInterlace;
};

// The order counts as wrong when Field1First in the type and FIELD1FIRST in the picture differ. In
// the first row 0x85 becomes 0x81: only the order bit goes. The last row has the same disagreement
// but keeps just two of the field's four bytes, so the length alone must prevent a correction.
const OrderCase kOrderCases[] = {
    {"top first guessed, bottom first found", true, 0, kInterlaced | AMINTERLACE_Field1First, AM_VIDEO_FLAG_WEAVE, true,
     kInterlaced},
    {"bottom first named, top first found", true, 0, kInterlaced, kTopFirst | AM_VIDEO_FLAG_B_SAMPLE, true,
     kInterlaced | AMINTERLACE_Field1First},
    {"both top first", true, 0, kInterlaced | AMINTERLACE_Field1First, kTopFirst | AM_VIDEO_FLAG_P_SAMPLE, false, 0},
    {"both bottom first", true, 0, kInterlaced, AM_VIDEO_FLAG_REPEAT_FIELD, false, 0},
    {"a progressive type names no order", true, 0, 0, kTopFirst, false, 0},
    {"VIDEOINFOHEADER cannot name one", false, 0, 0, kTopFirst, false, 0},
    {"a block too short for dwInterlaceFlags", true, offsetof(VIDEOINFOHEADER2, dwInterlaceFlags) + 2,
     kInterlaced | AMINTERLACE_Field1First, 0, false, 0},
};

// GoogleTest finds this by argument lookup and prints the row's description instead of its raw
// bytes.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.what; }

class FieldOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(FieldOrder, CorrectsOnlyAnInterlacedVideoInfo2TypeThatDisagrees) {
    const OrderCase& c = GetParam();
    OwnedType type(MEDIATYPE_Video, MEDIASUBTYPE_YV12, c.videoInfo2 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo,
                   c.videoInfo2 ? test::VideoInfo2Block(720, 576, 400000, c.typeInterlace)
                                : test::VideoInfoBlock(720, 576, 400000));
    if (c.blockCut)
        type.Truncate(c.blockCut);
    CMediaType corrected;
    corrected.SetSubtype(&MEDIASUBTYPE_RGB32);  // a mark: an untouched answer keeps it
    ASSERT_EQ(CorrectFieldOrder(*type, c.pictureFlags, &corrected), c.corrected);
    if (!c.corrected) {
        EXPECT_TRUE(IsEqualGUID(corrected.subtype, MEDIASUBTYPE_RGB32));
        return;
    }
    // Must stop the test on a mismatch, since the memcmp below reads cbFormat bytes from both
    // blocks.
    ASSERT_EQ(corrected.FormatLength(), type->cbFormat);
    auto* info = reinterpret_cast<VIDEOINFOHEADER2*>(corrected.Format());
    EXPECT_EQ(info->dwInterlaceFlags, c.correctedInterlace);
    // Nothing else of the type changes.
    info->dwInterlaceFlags = c.typeInterlace;
    EXPECT_EQ(std::memcmp(corrected.Format(), type->pbFormat, type->cbFormat), 0);
    EXPECT_TRUE(IsEqualGUID(corrected.majortype, type->majortype));
    EXPECT_TRUE(IsEqualGUID(corrected.subtype, type->subtype));
    EXPECT_TRUE(IsEqualGUID(corrected.formattype, type->formattype));
    EXPECT_EQ(corrected.lSampleSize, type->lSampleSize);
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldOrder, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<OrderCase>& info) {
                             // Test names allow no spaces or punctuation, so the index stands in
                             // for the description.
                             return "case" + std::to_string(info.index);
                         });

// An IMediaSample2 that cannot give its properties.
class SampleWithoutProperties : public test::FakeMediaSample {
public:
    HRESULT STDMETHODCALLTYPE GetProperties(DWORD, BYTE*) override { return E_NOTIMPL; }
};

TEST(FieldOrderSampleFlags, ReadThroughIMediaSample2Only) {
    test::FakeMediaSample sample;
    sample.typeSpecificFlags = kTopFirst | AM_VIDEO_FLAG_WEAVE;
    DWORD flags = 0;
    ASSERT_TRUE(SampleTypeSpecificFlags(&sample, &flags));
    EXPECT_EQ(flags, kTopFirst | AM_VIDEO_FLAG_WEAVE);

    sample.offersSample2 = false;
    // A mark again: a failed read must leave the caller's value alone.
    flags = 0x1234;
    EXPECT_FALSE(SampleTypeSpecificFlags(&sample, &flags));
    EXPECT_EQ(flags, 0x1234u);

    SampleWithoutProperties unreadable;
    EXPECT_FALSE(SampleTypeSpecificFlags(&unreadable, &flags));
    EXPECT_EQ(flags, 0x1234u);
    // Back at one reference each, so the failing paths also release whatever interface they
    // obtained.
    EXPECT_EQ(sample.references, 1);
    EXPECT_EQ(unreadable.references, 1);
}

}  // namespace
