/*
 * Checks how a decoder's output media types are derived from its input type, and how a new
 * sequence header in mid-stream changes both. The tests make an input type from a picture size, a
 * frame duration and header bytes, which a small bit writer puts together field by field. That
 * type goes to the builders, and the size, aspect, interlacing and order of the results are
 * compared with values worked out by hand. Types built this way are then handed to the acceptance
 * check, so building and checking have to agree. The last group replaces the header inside an
 * input type and asks whether the old output type still suits and which ones to propose next.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "codec/allocation.h"
#include "formats/video_formats.h"
#include "mediatype/decoder_output_types.h"
#include "mediatype/em_media_type.h"
#include "mediatype/sequence_change.h"
#include "mediatype/sequence_display.h"
#include "support/format_blocks.h"
#include "support/output_type_variants.h"

namespace {

using test::OwnedType;

// An MPEG-1 header: 720x576, pel_aspect_ratio 3, 25 fps.
const std::vector<BYTE> kHeader = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0x24, 0x9F, 0x23, 0x80};

// The header bytes say 720x576 whatever width and height are passed, so tests that ask for other
// sizes also show that the picture size is read from the format block and not from the header. The
// caller owns the returned object and puts it in a unique_ptr.
OwnedType* Mpeg2Input(LONG width, LONG height, REFERENCE_TIME frame = 400000, const GUID& major = MEDIATYPE_Video) {
    return new OwnedType(major, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video,
                         test::Mpeg2Block(width, height, frame, kHeader));
}

// A sequence header with the extensions asked for, element by element.
struct HeaderFields {
    // The defaults describe an interlaced MPEG-2 sequence of 720x576 with aspect code 3. The sizes
    // go into 12-bit fields, so values above 4095 would lose their high bits.
    uint32_t width = 720, height = 576, aspect = 3;
    bool mpeg2 = true;
    bool progressive = false;
    // When empty, no sequence_display_extension is written at all, which is a different case from
    // a rectangle with a size of 0.
    std::optional<std::pair<uint32_t, uint32_t>> display;  // display_horizontal_size, display_vertical_size
};

// Writes values most significant bit first, as MPEG headers are laid out. used_ counts the bits
// written so far, so used_ % 8 is the position inside the last byte.
class Bits {
public:
    void Put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            // A new zero byte is added only when the previous one is full. The bits are then ORed
            // in, so the unwritten tail of the last byte stays 0.
            if (used_ % 8 == 0)
                bytes_.push_back(0);
            // Bit 0 of the stream is the top bit of its byte. Writing 3 in 4 bits and then 3 in 4
            // bits gives 0011 0011, the 0x33 that also stands in kHeader.
            bytes_.back() |= static_cast<BYTE>(((value >> i) & 1u) << (7 - used_ % 8));
            ++used_;
        }
    }
    void StartCode(uint8_t code) {
        // Start codes must begin on a byte boundary, so the current byte is filled with zero bits
        // first. The sequence header (64 bits after its code) and sequence_extension (48 bits)
        // already end on one; the display extension has 37 bits and gets 3 bits of padding.
        while (used_ % 8)
            Put(0, 1);
        Put(0x000001, 24);
        Put(code, 8);
    }
    std::vector<BYTE> bytes_;
    size_t used_ = 0;
};

// The length depends on the units written: 12 bytes of sequence header, 10 more for the MPEG-2
// extension, 9 more for the display extension, and 4 for the closing group start code. An MPEG-2
// header without a display rectangle is therefore 26 bytes.
std::vector<BYTE> SequenceHeader(const HeaderFields& s) {
    Bits b;
    b.StartCode(0xB3);
    b.Put(s.width, 12);   // horizontal_size_value
    b.Put(s.height, 12);  // vertical_size_value
    b.Put(s.aspect, 4);   // aspect_ratio_information
    b.Put(3, 4);          // frame_rate_code
    b.Put(20000, 18);     // bit_rate_value
    b.Put(1, 1);          // marker_bit
    b.Put(112, 10);       // vbv_buffer_size_value
    b.Put(0, 3);          // constrained_parameters_flag, load_intra_quantiser_matrix, load_non_intra_quantiser_matrix
    // The sequence_extension is what tells MPEG-2 from MPEG-1. Without it the same 4-bit aspect
    // code is read as a pel aspect ratio instead of a display aspect ratio.
    if (s.mpeg2) {
        b.StartCode(0xB5);
        b.Put(1, 4);              // sequence_extension
        b.Put(0x48, 8);           // profile_and_level_indication
        b.Put(s.progressive, 1);  // progressive_sequence
        b.Put(1, 2);              // chroma_format 4:2:0
        // Zero here keeps the sizes at their 12-bit values, since these bits would extend width
        // and height upwards.
        b.Put(0, 4);              // size extensions
        b.Put(0, 12);             // bit_rate_extension
        b.Put(1, 1);              // marker_bit
        b.Put(0, 8);              // vbv_buffer_size_extension
        b.Put(0, 8);              // low_delay, frame_rate_extension_n, frame_rate_extension_d
    }
    if (s.display) {
        b.StartCode(0xB5);
        b.Put(2, 4);                   // sequence_display_extension
        b.Put(1, 3);                   // video_format
        b.Put(0, 1);                   // colour_description
        b.Put(s.display->first, 14);   // display_horizontal_size
        b.Put(1, 1);                   // marker_bit
        b.Put(s.display->second, 14);  // display_vertical_size
    }
    b.StartCode(0xB8);  // the group that ends the header's units
    return b.bytes_;
}

using Display = std::pair<uint32_t, uint32_t>;

// Stays interlaced, because the progressive flag keeps its default. The width and height here only
// fill the header; the format block gets its own sizes from InputWith.
HeaderFields Mpeg2(uint32_t aspect, std::optional<Display> display = std::nullopt, uint32_t width = 720,
                 uint32_t height = 576) {
    HeaderFields s;
    s.aspect = aspect;
    s.display = display;
    s.width = width;
    s.height = height;
    return s;
}

// The third argument lands in the same field as the MPEG-2 aspect code, but with the extension
// switched off it selects a pel shape.
HeaderFields Mpeg1(uint32_t width, uint32_t height, uint32_t pelAspect) {
    HeaderFields s = Mpeg2(pelAspect, std::nullopt, width, height);
    s.mpeg2 = false;
    return s;
}

// Differs from Mpeg2(3) in the progressive flag alone, which lets the SequenceChange test show
// that this flag by itself changes nothing.
HeaderFields Progressive() {
    HeaderFields s;
    s.progressive = true;
    return s;
}

// Unlike Mpeg2Input, the header bytes and the interlace flags of the block are chosen by the test.
// The frame duration is fixed at 400000 units of 100 ns, that is 25 frames a second. The caller
// takes ownership.
OwnedType* InputWith(const std::vector<BYTE>& header, LONG width, LONG height, DWORD interlace = 0) {
    return new OwnedType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video,
                         test::Mpeg2Block(width, height, 400000, header, interlace));
}

struct Expected {
    const GUID* subtype;
    const GUID* format;
};

// The order is part of what is tested, since a list of media types is offered in order of
// preference. Each subtype comes first with VIDEOINFOHEADER2 and then with VIDEOINFOHEADER.
TEST(DecoderOutputTypes, TwelveTypesInTheirOrder) {
    std::unique_ptr<OwnedType> input(Mpeg2Input(720, 576));
    CMediaTypeList list;
    ASSERT_EQ(BuildDecoderOutputTypes(list, input->get()), S_OK);
    const Expected expected[] = {
        {&MEDIASUBTYPE_YV12, &FORMAT_VideoInfo2},  {&MEDIASUBTYPE_YV12, &FORMAT_VideoInfo},
        {&MEDIASUBTYPE_YUY2, &FORMAT_VideoInfo2},  {&MEDIASUBTYPE_YUY2, &FORMAT_VideoInfo},
        {&MEDIASUBTYPE_RGB24, &FORMAT_VideoInfo2}, {&MEDIASUBTYPE_RGB24, &FORMAT_VideoInfo},
        {&MEDIASUBTYPE_RGB32, &FORMAT_VideoInfo2}, {&MEDIASUBTYPE_RGB32, &FORMAT_VideoInfo},
        {&kSubtypeNV12, &FORMAT_VideoInfo2},       {&kSubtypeNV12, &FORMAT_VideoInfo},
        {&MEDIASUBTYPE_UYVY, &FORMAT_VideoInfo2},  {&MEDIASUBTYPE_UYVY, &FORMAT_VideoInfo},
    };
    ASSERT_EQ(list.Count(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const AM_MEDIA_TYPE& t = list.At(i);
        EXPECT_TRUE(IsEqualGUID(t.majortype, MEDIATYPE_Video)) << i;
        EXPECT_TRUE(IsEqualGUID(t.subtype, *expected[i].subtype)) << i;
        EXPECT_TRUE(IsEqualGUID(t.formattype, *expected[i].format)) << i;
        // A VIDEOINFOHEADER is 48 bytes of its own fields plus a 40-byte BITMAPINFOHEADER; a
        // VIDEOINFOHEADER2 has 72 bytes before the same bitmap header. Nothing may follow either
        // of them.
        EXPECT_EQ(t.cbFormat, *expected[i].format == FORMAT_VideoInfo ? 88u : 112u) << i;
        EXPECT_EQ(t.bTemporalCompression, FALSE) << i;
        EXPECT_EQ(t.pUnk, nullptr) << i;
        EXPECT_EQ(CEMMediaType::AvgTimePerFrameOf(t), 400000) << i;
    }
}

// Sizes worked out by hand from each layout: chroma of odd sizes rounds up, a
// packed row holds whole pixel pairs, RGB rows are DWORD-aligned.
TEST(DecoderOutputTypes, SizesPerLayout) {
    struct Case {
        const char* name;
        LONG width, height;
        const GUID* subtype;
        WORD bitCount;
        DWORD imageSize;
        LONG bitmapHeight;
    };
    // For 721x577, YV12 has two chroma planes of 361x289, NV12 one plane with rows of 2 * 361 =
    // 722 bytes, and YUY2 rows of 722 pixels * 2 = 1444 bytes. An RGB24 row of 721 * 3 = 2163
    // bytes is rounded up to 2164. A negative input height survives only in RGB types; YUV types
    // get the positive height.
    const Case cases[] = {
        {"YV12", 720, 576, &MEDIASUBTYPE_YV12, 12, 622080, 576},
        {"YV12 odd sizes", 721, 577, &MEDIASUBTYPE_YV12, 12, 721 * 577 + 2 * 361 * 289, 577},
        {"NV12", 720, 576, &kSubtypeNV12, 12, 622080, 576},
        {"NV12 odd sizes", 721, 577, &kSubtypeNV12, 12, 721 * 577 + 722 * 289, 577},
        {"YUY2", 720, 576, &MEDIASUBTYPE_YUY2, 16, 829440, 576},
        {"YUY2 odd width", 721, 577, &MEDIASUBTYPE_YUY2, 16, 1444 * 577, 577},
        {"UYVY odd width", 723, 480, &MEDIASUBTYPE_UYVY, 16, 1448 * 480, 480},
        {"RGB24", 720, 576, &MEDIASUBTYPE_RGB24, 24, 1244160, 576},
        {"RGB24 odd width, rows rounded to 4 bytes", 721, 576, &MEDIASUBTYPE_RGB24, 24, 2164 * 576, 576},
        {"RGB32", 720, 576, &MEDIASUBTYPE_RGB32, 32, 1658880, 576},
        {"RGB32 top-down", 720, -576, &MEDIASUBTYPE_RGB32, 32, 1658880, -576},
        {"YV12 of a top-down input is top-down as all YUV", 720, -576, &MEDIASUBTYPE_YV12, 12, 622080, 576},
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
            EXPECT_EQ(bmi->biHeight, c.bitmapHeight) << c.name;
            EXPECT_EQ(bmi->biPlanes, 1);
            EXPECT_EQ(bmi->biBitCount, c.bitCount) << c.name;
            EXPECT_EQ(bmi->biSizeImage, c.imageSize) << c.name;
            EXPECT_EQ(out.bFixedSizeSamples, TRUE) << c.name;
            EXPECT_EQ(out.lSampleSize, c.imageSize) << c.name;
            // Both block kinds begin with rcSource and rcTarget, so this one cast serves
            // VIDEOINFOHEADER2 as well. Fields after the two rectangles and the bit rates and
            // duration must not be read through it.
            const auto* block = reinterpret_cast<const VIDEOINFOHEADER*>(out.pbFormat);
            // The rectangles use the height without its sign, even where biHeight is negative to
            // mark a top-down picture.
            const RECT picture{0, 0, c.width, c.height < 0 ? -c.height : c.height};
            for (const RECT& r : {block->rcSource, block->rcTarget}) {
                EXPECT_EQ(r.left, picture.left) << c.name;
                EXPECT_EQ(r.top, picture.top) << c.name;
                EXPECT_EQ(r.right, picture.right) << c.name;
                EXPECT_EQ(r.bottom, picture.bottom) << c.name;
            }
            // Only a VIDEOINFOHEADER2 has interlace flags to look at.
            if (!vih) {
                EXPECT_EQ(out.GetInterlaceFlags(), 0u) << "an MPEG-1 header is progressive";
            }
            // Ties the two functions together: a type that the builder offers must pass the check
            // against the same input, odd sizes and top-down inputs included.
            EXPECT_EQ(CheckDecoderOutputType(*input->get(), out), S_OK) << c.name << " offered, so accepted";
        }
    }
}

TEST(DecoderOutputTypes, RawFormatBits) {
    // Starting from 99, which no format here uses, shows that the call really writes both values.
    // For the RGB formats this matters most, because BI_RGB is 0.
    WORD bits = 99;
    DWORD compression = 99;
    ASSERT_EQ(GetRawFormatBits(MEDIASUBTYPE_YV12, &bits, &compression), S_OK);
    EXPECT_EQ(bits, 12);
    // For YUV formats the compression field is the FOURCC with its first letter in the lowest
    // byte: 59 56 31 32 in memory order are the ASCII codes of Y, V, 1 and 2.
    EXPECT_EQ(compression, 0x32315659u);
    ASSERT_EQ(GetRawFormatBits(MEDIASUBTYPE_YUY2, &bits, &compression), S_OK);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(compression, 0x32595559u);
    ASSERT_EQ(GetRawFormatBits(MEDIASUBTYPE_RGB24, &bits, &compression), S_OK);
    EXPECT_EQ(bits, 24);
    EXPECT_EQ(compression, DWORD(BI_RGB));
    ASSERT_EQ(GetRawFormatBits(MEDIASUBTYPE_UYVY, &bits, &compression), S_OK);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(compression, 0x59565955u);
    // A subtype can have a GUID constant in the program and still be no decoder output; it is
    // refused here and by the builder below with the same code.
    EXPECT_EQ(GetRawFormatBits(kSubtypeYVYU, &bits, &compression), E_INVALIDARG);
    std::unique_ptr<OwnedType> input(Mpeg2Input(720, 576));
    CEMMediaType out;
    EXPECT_EQ(BuildDecoderOutputType(input->get(), &out, kSubtypeYVYU, false), E_INVALIDARG);
}

TEST(DecoderOutputTypes, InputsThatGiveNoTypes) {
    CMediaTypeList list;
    // A null input is the caller's mistake and gets an error. The unusable inputs further down
    // instead give success with an empty list.
    EXPECT_EQ(BuildDecoderOutputTypes(list, nullptr), E_POINTER);
    // The block is the same valid one as elsewhere and only the major type differs, so the refusal
    // has to come from the major type.
    for (const GUID* major : {&MEDIATYPE_MPEG2_PES, &MEDIATYPE_MPEG2_PACK, &MEDIATYPE_DVD_ENCRYPTED_PACK}) {
        std::unique_ptr<OwnedType> input(Mpeg2Input(720, 576, 400000, *major));
        ASSERT_EQ(BuildDecoderOutputTypes(list, input->get()), S_OK);
        EXPECT_TRUE(list.Empty());
        CEMMediaType out;
        EXPECT_EQ(BuildDecoderOutputType(input->get(), &out, MEDIASUBTYPE_YV12, false), E_INVALIDARG);
    }
    OwnedType noBlock(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, {});
    CEMMediaType out;
    // A missing format block gives E_POINTER from the single builder, while an empty picture below
    // gives E_INVALIDARG. The list builder turns both into entries left out and still returns
    // S_OK.
    EXPECT_EQ(BuildDecoderOutputType(noBlock.get(), &out, MEDIASUBTYPE_YV12, false), E_POINTER);
    EXPECT_EQ(BuildDecoderOutputTypes(list, noBlock.get()), S_OK);
    EXPECT_TRUE(list.Empty());
    // No picture to lay out: nothing downstream could take it.
    for (auto [width, height] : {std::pair{0, 576}, std::pair{720, 0}}) {
        std::unique_ptr<OwnedType> empty(Mpeg2Input(width, height));
        EXPECT_EQ(BuildDecoderOutputType(empty->get(), &out, MEDIASUBTYPE_YV12, false), E_INVALIDARG);
        ASSERT_EQ(BuildDecoderOutputTypes(list, empty->get()), S_OK);
        EXPECT_TRUE(list.Empty()) << width << "x" << height;
    }
}

TEST(DecoderOutputTypes, RebuildingReplacesTheList) {
    CMediaTypeList list;
    std::unique_ptr<OwnedType> large(Mpeg2Input(1920, 1080));
    std::unique_ptr<OwnedType> small(Mpeg2Input(352, 288, NO_TIME));
    ASSERT_EQ(BuildDecoderOutputTypes(list, large->get()), S_OK);
    ASSERT_EQ(BuildDecoderOutputTypes(list, small->get()), S_OK);
    // Twelve and not 24: the second build drops the entries of the first.
    ASSERT_EQ(list.Count(), 12u);
    // Entry 7 is RGB32 with a VIDEOINFOHEADER and entry 0 is YV12 with a VIDEOINFOHEADER2, so the
    // two lines look at both block kinds.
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
    // RGB32 at 23170 squared takes 2,147,395,600 bytes, just under 2^31, and is kept. RGB32 at
    // 26000 squared would take 2,704,000,000 and is dropped although an unsigned 32-bit number
    // could hold it. At 30000 squared RGB24 goes too, leaving YV12, NV12, YUY2 and UYVY, in two
    // block kinds each. 65536 squared is 2^32, which a 32-bit product would turn into 0.
    const Case cases[] = {
        {"largest width", INT32_MAX, 1, 0},
        {"most negative width", INT32_MIN, 1, 0},
        {"most negative height", 16, INT32_MIN, 0},
        {"both sizes largest (a fuzzer's find: the bit count overflowed 64 bits)", INT32_MAX, INT32_MAX, 0},
        {"both sizes most negative", INT32_MIN, INT32_MIN, 0},
        {"65536 squared", 65536, 65536, 0},
        {"RGB32 fits, 23170 squared", 23170, 23170, 12},
        {"all but RGB32 fit", 26000, 26000, 10},
        {"only the 12 and 16-bit layouts fit", 30000, 30000, 8},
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
        // Arm(n) makes the nth allocation counted from this call fail. It is disarmed right after
        // the build so that later allocations are not counted or hit.
        vantor::AllocationFaults::Arm(failing);
        EXPECT_EQ(BuildDecoderOutputType(input->get(), &out, MEDIASUBTYPE_RGB24, true), E_OUTOFMEMORY) << failing;
        vantor::AllocationFaults::Disarm();
    }
    CMediaTypeList list;
    // The list starts with YV12 in a VIDEOINFOHEADER2, so the second allocation is the block of
    // that first entry. Only that one fails; the build goes on and the other 11 types are still
    // offered.
    vantor::AllocationFaults::Arm(2);
    ASSERT_EQ(BuildDecoderOutputTypes(list, input->get()), S_OK);
    vantor::AllocationFaults::Disarm();
    ASSERT_EQ(list.Count(), 11u);
    EXPECT_TRUE(IsEqualGUID(list.At(0).formattype, FORMAT_VideoInfo)) << "YV12/VIH2 was left out";
}

// The VIDEOINFOHEADER2 types' picture aspect ratio: the picture's, whatever
// the header gives it as (display aspect, display rectangle, pel aspect).
TEST(DecoderOutputTypes, PictureAspectFromTheSequenceHeader) {
    struct Case {
        const char* name;
        HeaderFields header;
        LONG width, height;
        DWORD x, y;
    };
    // A display rectangle says which part of the picture has the coded aspect, so the whole
    // picture's is scaled up from it: 4:3 on 704 of 720 columns gives 4 * 720 : 3 * 704 =
    // 2880:2112 = 15:11. Square samples give the size itself in lowest terms, 720:576 = 5:4.
    // MPEG-1 codes give pel height over width, so code 8 (0.9157) at 352x288 gives 3520000 : 288 *
    // 9157 = 110000:82413.
    const Case cases[] = {
        {"MPEG-2 16:9", Mpeg2(3), 720, 576, 16, 9},
        {"MPEG-2 4:3", Mpeg2(2), 720, 576, 4, 3},
        {"MPEG-2 2.21:1", Mpeg2(4, std::nullopt, 720, 480), 720, 480, 221, 100},
        {"MPEG-2 16:9 at an odd width", Mpeg2(3, std::nullopt, 722, 480), 722, 480, 16, 9},
        {"MPEG-2 square samples", Mpeg2(1), 720, 576, 5, 4},
        {"MPEG-2 forbidden code: square", Mpeg2(0), 720, 576, 5, 4},
        {"MPEG-2 reserved code: square", Mpeg2(5), 720, 576, 5, 4},
        {"4:3 shown on 704 of 720 columns", Mpeg2(2, Display{704, 576}), 720, 576, 15, 11},
        {"16:9 shown on 540 of 720 columns", Mpeg2(3, Display{540, 576}), 720, 576, 64, 27},
        {"16:9 display the picture's size", Mpeg2(3, Display{720, 576}), 720, 576, 16, 9},
        {"display rectangle of 0 columns is ignored", Mpeg2(3, Display{0, 576}), 720, 576, 16, 9},
        {"display rectangle of 0 rows is ignored", Mpeg2(2, Display{704, 0}), 720, 576, 4, 3},
        {"display rectangle with square samples", Mpeg2(1, Display{704, 576}), 720, 576, 5, 4},
        {"MPEG-1 CCIR 601 625-line pels", Mpeg1(352, 288, 8), 352, 288, 110000, 82413},
        {"MPEG-1 CCIR 601 525-line pels", Mpeg1(352, 240, 12), 352, 240, 880, 657},
        {"MPEG-1 16:9 625-line pels", Mpeg1(720, 576, 3), 720, 576, 12500, 7031},
        {"MPEG-1 square pels", Mpeg1(352, 288, 1), 352, 288, 11, 9},
        {"MPEG-1 forbidden code: square", Mpeg1(352, 288, 0), 352, 288, 11, 9},
        {"MPEG-1 reserved code: square", Mpeg1(352, 288, 15), 352, 288, 11, 9},
    };
    for (const Case& c : cases) {
        std::unique_ptr<OwnedType> input(InputWith(SequenceHeader(c.header), c.width, c.height));
        CEMMediaType out;
        ASSERT_EQ(BuildDecoderOutputType(input->get(), &out, MEDIASUBTYPE_YV12, false), S_OK) << c.name;
        const VIDEOINFOHEADER2* vih2 = out.GetVideoInfoHeader2();
        ASSERT_NE(vih2, nullptr) << c.name;
        EXPECT_EQ(vih2->dwPictAspectRatioX, c.x) << c.name;
        EXPECT_EQ(vih2->dwPictAspectRatioY, c.y) << c.name;
    }

    // Without a whole header the samples are taken as square.
    std::vector<BYTE> cut = SequenceHeader(Mpeg2(3));
    // Nine bytes end inside the 12-byte sequence header. The aspect code in the eighth byte is
    // still there and says 16:9, yet it must not be used: an incomplete header counts as none, and
    // 720x480 with square samples gives 3:2.
    cut.resize(9);
    for (const std::vector<BYTE>& header : {std::vector<BYTE>{}, cut}) {
        std::unique_ptr<OwnedType> input(InputWith(header, 720, 480));
        CEMMediaType out;
        ASSERT_EQ(BuildDecoderOutputType(input->get(), &out, MEDIASUBTYPE_RGB32, false), S_OK);
        EXPECT_EQ(out.GetVideoInfoHeader2()->dwPictAspectRatioX, 3u) << header.size();
        EXPECT_EQ(out.GetVideoInfoHeader2()->dwPictAspectRatioY, 2u) << header.size();
    }
}

// Terms that pass 32 bits even in lowest terms are scaled, keeping the ratio.
TEST(DecoderOutputTypes, PictureAspectTermsStayInALong) {
    // The display sizes are close to the 14-bit maximum of 16383. Together with picture sizes near
    // 2^31 they give terms of about 5.6e14 and 3.2e14 that do not reduce far enough.
    std::unique_ptr<OwnedType> input(InputWith(SequenceHeader(Mpeg2(3, Display{16381, 16369})), 720, 576));
    const std::optional<vantor::mpeg::SequenceHeader> header = vantor::SequenceHeaderOfType(*input->get());
    ASSERT_TRUE(header);
    const uint32_t width = INT32_MAX, height = 2147483629;
    const vantor::PictureAspect aspect = vantor::PictureAspectOf(&*header, width, height);
    EXPECT_LE(aspect.x, DWORD{INT32_MAX});
    EXPECT_LE(aspect.y, DWORD{INT32_MAX});
    ASSERT_GT(aspect.y, 0u);
    // The coded 16:9 belongs to 16381 columns by 16369 rows, so the picture's ratio is 16/9 *
    // (width / 16381) / (height / 16369). Beginning the products with a double keeps them from
    // overflowing as integers.
    const double exact = (16.0 * 16369 * width) / (9.0 * 16381 * height);
    EXPECT_NEAR(double(aspect.x) / aspect.y / exact, 1.0, 1e-8);
}

TEST(DecoderOutputTypes, InterlaceFlagsFromTheSequenceHeader) {
    constexpr DWORD kInterlaced = AMINTERLACE_IsInterlaced | AMINTERLACE_DisplayModeBobOrWeave;
    constexpr DWORD kTopFirst = AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First;
    struct Case {
        const char* name;
        std::optional<HeaderFields> header;
        DWORD inputFlags;
        DWORD flags;
    };
    // The header decides whether the output is interlaced at all, and the input's flags only
    // settle the field order. That is why kTopFirst on a progressive, MPEG-1 or headerless input
    // comes out as 0. Without a usable field order top first is assumed, so bottom first needs an
    // input that says IsInterlaced and leaves Field1First clear.
    const Case cases[] = {
        {"interlaced, field order unknown: top first", HeaderFields{}, 0, kInterlaced | AMINTERLACE_Field1First},
        {"interlaced, the input says top first", HeaderFields{}, kTopFirst, kInterlaced | AMINTERLACE_Field1First},
        {"interlaced, the input says bottom first", HeaderFields{}, AMINTERLACE_IsInterlaced, kInterlaced},
        {"Field1First of an input not interlaced counts for nothing", HeaderFields{}, AMINTERLACE_Field1First,
         kInterlaced | AMINTERLACE_Field1First},
        {"progressive sequence", Progressive(), kTopFirst, 0},
        {"MPEG-1", Mpeg1(720, 576, 3), kTopFirst, 0},
        {"no header", std::nullopt, kTopFirst, 0},
    };
    for (const Case& c : cases) {
        // No header becomes an empty byte vector, so the block is built with no sequence header
        // data.
        const std::vector<BYTE> header = c.header ? SequenceHeader(*c.header) : std::vector<BYTE>{};
        std::unique_ptr<OwnedType> input(InputWith(header, 720, 576, c.inputFlags));
        CEMMediaType vih2, vih;
        ASSERT_EQ(BuildDecoderOutputType(input->get(), &vih2, MEDIASUBTYPE_YUY2, false), S_OK) << c.name;
        EXPECT_EQ(vih2.GetInterlaceFlags(), c.flags) << c.name;
        ASSERT_EQ(BuildDecoderOutputType(input->get(), &vih, MEDIASUBTYPE_YUY2, true), S_OK) << c.name;
        EXPECT_EQ(vih.cbFormat, sizeof(VIDEOINFOHEADER)) << "VIDEOINFOHEADER carries neither aspect nor interlacing";
    }
}

TEST(DecoderOutputTypes, CheckTakesWhatTheDecoderCanDeliver) {
    // The second size is odd both ways, so variants also meet rows and planes whose sizes were
    // rounded up.
    for (auto [width, height] : {std::pair{720, 576}, std::pair{353, 289}}) {
        std::unique_ptr<OwnedType> input(Mpeg2Input(width, height));
        for (const vantor::VideoFormat* format : vantor::kDecoderOutputFormats) {
            for (bool vih : {false, true}) {
                for (const test::OutputTypeVariant& variant : test::kOutputTypeVariants) {
                    SCOPED_TRACE(std::string(format->name) + (vih ? " VIH " : " VIH2 ") + variant.name + " at " +
                                 std::to_string(width));
                    CEMMediaType type;
                    // The type is built afresh for each variant, because the change is made in
                    // place and would otherwise add up with the ones before it.
                    ASSERT_EQ(BuildDecoderOutputType(input->get(), &type, *format->subtype, vih), S_OK);
                    variant.change(type, *format);
                    // Whether a variant is acceptable can depend on the format, so the expected
                    // answer is asked of the variant itself.
                    EXPECT_EQ(CheckDecoderOutputType(*input->get(), type),
                              variant.accepted(*format) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED);
                }
            }
        }
    }
}

TEST(DecoderOutputTypes, CheckNeedsAnInputPicture) {
    std::unique_ptr<OwnedType> input(Mpeg2Input(720, 576));
    CEMMediaType offered;
    ASSERT_EQ(BuildDecoderOutputType(input->get(), &offered, MEDIASUBTYPE_YV12, false), S_OK);
    OwnedType noBlock(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, {});
    EXPECT_EQ(CheckDecoderOutputType(*noBlock.get(), offered), VFW_E_TYPE_NOT_ACCEPTED);
    // The offered type is valid in itself, but it was built for 576 rows. The check therefore has
    // to compare it with the input's picture and cannot judge the type alone.
    std::unique_ptr<OwnedType> other(Mpeg2Input(720, 480));
    EXPECT_EQ(CheckDecoderOutputType(*other->get(), offered), VFW_E_TYPE_NOT_ACCEPTED) << "another picture height";
}

// --- a sequence header in mid-stream ---

// The header's own units, without the group start code the builder ends with.
std::vector<BYTE> HeaderUnits(const HeaderFields& fields) {
    std::vector<BYTE> bytes = SequenceHeader(fields);
    // Four bytes are the whole closing start code, 00 00 01 B8. What remains is what
    // ReplaceSequenceHeader is to store in the type.
    bytes.resize(bytes.size() - 4);
    return bytes;
}

vantor::mpeg::SequenceHeader Parsed(const HeaderFields& fields) {
    const std::vector<BYTE> bytes = HeaderUnits(fields);
    vantor::mpeg::SequenceHeader header;
    // EXPECT is used because ASSERT cannot leave a function that returns a value; after a failure
    // the test goes on with whatever the parser left in the header.
    EXPECT_EQ(vantor::mpeg::ParseSequenceHeader(bytes.data(), bytes.size(), &header).status,
              vantor::mpeg::SequenceHeaderStatus::kOk);
    return header;
}

TEST(SequenceChange, OnlySizeAspectAndDisplayRectangleChangeThePictures) {
    struct Case {
        const char* what;
        HeaderFields next;
        bool changes;
    } cases[] = {
        {"the same header", Mpeg2(3), false},
        {"another width", Mpeg2(3, std::nullopt, 544), true},
        {"another height", Mpeg2(3, std::nullopt, 720, 480), true},
        {"another aspect code", Mpeg2(2), true},
        {"a display rectangle added", Mpeg2(3, Display{704, 576}), true},
        {"progressive instead of interlaced", Progressive(), false},
    };
    // Each case is compared with this interlaced 720x576 header of aspect code 3 without a display
    // rectangle, so that one property differs at a time.
    const vantor::mpeg::SequenceHeader current = Parsed(Mpeg2(3));
    for (const Case& c : cases)
        EXPECT_EQ(vantor::SequenceChangesPictures(current, Parsed(c.next)), c.changes) << c.what;
    // Here both headers have a rectangle and only its width differs, which shows that the values
    // are compared and not just the presence.
    EXPECT_TRUE(
        vantor::SequenceChangesPictures(Parsed(Mpeg2(3, Display{704, 576})), Parsed(Mpeg2(3, Display{720, 576}))))
        << "another display width";
}

TEST(SequenceChange, TheNewInputTypeDescribesTheNewPictures) {
    // Differs from the old input in width (544 for 720) and in aspect code (2 for 3), so a field
    // left over from the old type would show.
    const std::vector<BYTE> next = HeaderUnits(Mpeg2(2, std::nullopt, 544, 576));
    struct Case {
        const char* what;
        OwnedType* input;
    } cases[] = {
        {"MPEG-2 block", InputWith(SequenceHeader(Mpeg2(3)), 720, 576)},
        {"MPEG-1 block", new OwnedType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, FORMAT_MPEGVideo,
                                       test::Mpeg1Block(720, 576, 400000, kHeader))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table holds plain pointers; ownership passes to this unique_ptr in the round that
        // uses the case.
        std::unique_ptr<OwnedType> input(c.input);
        CMediaType replaced;
        ASSERT_EQ(vantor::ReplaceSequenceHeader(*input->get(), next.data(), next.size(), &replaced), S_OK);
        CEMMediaType changed(replaced);
        const BITMAPINFOHEADER* bitmap = changed.GetBitmapInfoHeader();
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->biWidth, 544);
        EXPECT_EQ(bitmap->biHeight, 576);
        RECT source{};
        ASSERT_EQ(changed.GetSourceRect(&source), S_OK);
        EXPECT_EQ(source.right, 544);
        // The duration is carried over from the old type, while the sizes, the source rectangle
        // and the stored header bytes are renewed.
        EXPECT_EQ(changed.GetAvgTimePerFrame(), 400000);
        ASSERT_EQ(changed.GetExtraDataSize(), next.size());
        EXPECT_TRUE(std::equal(next.begin(), next.end(), changed.GetExtraData()));
        // Null for the MPEG-1 block, which has no aspect fields, so the 4:3 of aspect code 2 is
        // looked for only in the MPEG-2 one.
        if (const MPEG2VIDEOINFO* m2 = changed.GetMpeg2VideoInfo()) {
            EXPECT_EQ(m2->hdr.dwPictAspectRatioX, 4u);
            EXPECT_EQ(m2->hdr.dwPictAspectRatioY, 3u);
        }
        // The output types and their check answer for the new size.
        CEMMediaType output;
        ASSERT_EQ(BuildDecoderOutputType(&changed, &output, MEDIASUBTYPE_YV12, false), S_OK);
        EXPECT_EQ(output.GetBitmapInfoHeader()->biWidth, 544);
        EXPECT_EQ(CheckDecoderOutputType(changed, output), S_OK);
    }
}

TEST(SequenceChange, ReplacingRefusesWhatNoDecoderInputCanCarry) {
    const std::vector<BYTE> next = HeaderUnits(Mpeg2(2, std::nullopt, 544, 576));
    std::unique_ptr<OwnedType> mpeg(InputWith(SequenceHeader(Mpeg2(3)), 720, 576));
    CMediaType out;
    // Begins with a group start code instead of a sequence header, so there is nothing to take a
    // new size from.
    const std::vector<BYTE> notAHeader = {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00};
    EXPECT_EQ(vantor::ReplaceSequenceHeader(*mpeg->get(), notAHeader.data(), notAHeader.size(), &out), E_INVALIDARG);
    // An uncompressed output type has a picture size but no place for a sequence header, so it is
    // refused even with valid header bytes.
    CEMMediaType videoInfo;
    ASSERT_EQ(BuildDecoderOutputType(mpeg->get(), &videoInfo, MEDIASUBTYPE_YV12, true), S_OK);
    EXPECT_EQ(vantor::ReplaceSequenceHeader(videoInfo, next.data(), next.size(), &out), E_INVALIDARG);
    // Looked at after both refusals: a failed call must not leave a half-built type in the result.
    EXPECT_FALSE(out.IsValid()) << "left alone";
}

TEST(SequenceChange, WhetherTheOutputTypeStillSuits) {
    // The second input differs from the first only in aspect, the third only in width. Each output
    // type below is built for the first one.
    std::unique_ptr<OwnedType> old(InputWith(SequenceHeader(Mpeg2(3)), 720, 576));
    std::unique_ptr<OwnedType> wide(InputWith(SequenceHeader(Mpeg2(2)), 720, 576));
    std::unique_ptr<OwnedType> narrow(InputWith(SequenceHeader(Mpeg2(3, std::nullopt, 544)), 544, 576));
    CEMMediaType vih2, vih;
    ASSERT_EQ(BuildDecoderOutputType(old->get(), &vih2, MEDIASUBTYPE_YUY2, false), S_OK);
    ASSERT_EQ(BuildDecoderOutputType(old->get(), &vih, MEDIASUBTYPE_YUY2, true), S_OK);
    EXPECT_TRUE(vantor::OutputTypeSuits(*old->get(), vih2));
    EXPECT_FALSE(vantor::OutputTypeSuits(*wide->get(), vih2)) << "it names the old aspect";
    EXPECT_TRUE(vantor::OutputTypeSuits(*wide->get(), vih)) << "a VIDEOINFOHEADER names no aspect";
    // The size counts for either block kind, so leaving out the aspect does not help a
    // VIDEOINFOHEADER type when the width changes.
    EXPECT_FALSE(vantor::OutputTypeSuits(*narrow->get(), vih));
}

TEST(SequenceChange, ProposalsStartWithTheCurrentKindThenTheOffersInOrder) {
    std::unique_ptr<OwnedType> old(InputWith(SequenceHeader(Mpeg2(3)), 720, 576));
    std::unique_ptr<OwnedType> next(InputWith(SequenceHeader(Mpeg2(3, std::nullopt, 352, 288)), 352, 288));
    CEMMediaType current;
    // RGB32 with a VIDEOINFOHEADER is entry 7 of the usual order, so finding it first among the
    // proposals proves that it was moved there.
    ASSERT_EQ(BuildDecoderOutputType(old->get(), &current, MEDIASUBTYPE_RGB32, true), S_OK);
    CMediaTypeList offered, proposals;
    ASSERT_EQ(BuildDecoderOutputTypes(offered, next->get()), S_OK);
    ASSERT_EQ(vantor::BuildOutputProposals(proposals, next->get(), current), S_OK);
    // Equal counts mean that the current kind is moved to the front and not proposed a second time
    // in its old place.
    ASSERT_EQ(proposals.Count(), offered.Count());
    EXPECT_TRUE(IsEqualGUID(proposals.At(0).subtype, MEDIASUBTYPE_RGB32));
    EXPECT_TRUE(IsEqualGUID(proposals.At(0).formattype, FORMAT_VideoInfo));
    // Entry 0 is checked above, so k walks the proposals from 1 while i walks the offers and skips
    // the one that was moved.
    size_t k = 1;
    for (size_t i = 0; i < offered.Count(); ++i) {
        const AM_MEDIA_TYPE& o = offered.At(i);
        if (IsEqualGUID(o.subtype, MEDIASUBTYPE_RGB32) && IsEqualGUID(o.formattype, FORMAT_VideoInfo))
            continue;
        ASSERT_LT(k, proposals.Count());
        EXPECT_TRUE(IsEqualGUID(proposals.At(k).subtype, o.subtype) &&
                    IsEqualGUID(proposals.At(k).formattype, o.formattype))
            << k;
        ++k;
    }
    // The first proposal keeps the kind of the current type but not its size: it too must describe
    // the new 352-wide picture and not the old 720.
    for (size_t i = 0; i < proposals.Count(); ++i)
        EXPECT_EQ(CEMMediaType::BitmapInfoHeaderOf(proposals.At(i))->biWidth, 352);
}

}  // namespace
