// The sequence header parser against headers written here element by element,
// MPEG-1 and MPEG-2, with and without extensions, cut short anywhere.
#include "mpeg/sequence_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

using namespace vantor::mpeg;
using Bytes = std::vector<uint8_t>;

// Packs values most significant bit first into a growing byte vector. Bits of the last byte that
// are not yet written are 0.
class BitWriter {
public:
    // Appends the low `bits` bits of value, highest first, and ignores the bits above them: Put(5,
    // 3) on an empty writer gives the byte 0xA0. `bits` may be at most 32, since a wider shift of
    // a uint32_t is undefined.
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            // A byte is opened only when a bit is about to go into it, so Size() counts a partly
            // filled byte, and a writer that ends on a boundary has no spare byte.
            if (used_ % 8 == 0)
                bytes_.push_back(0);
            bytes_.back() |= static_cast<uint8_t>(((value >> i) & 1u) << (7 - used_ % 8));
            ++used_;
        }
    }
    // Start codes are byte aligned, so the open byte is first filled with zero bits. A display
    // extension without colour ends after 32 + 4 + 33 = 69 bits, and 3 zeros bring the next start
    // code to byte 9.
    void StartCode(uint8_t code) {
        while (used_ % 8)
            Put(0, 1);
        Put(0x000001, 24);
        Put(code, 8);
    }
    size_t Size() const { return bytes_.size(); }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    size_t used_ = 0;
};

// Values as they are coded, not as they are decoded. The defaults give a header without faults
// both as MPEG-1 and as MPEG-2, so a test changes only the element it is about.
struct Header {
    uint32_t horizontal = 720, vertical = 576, aspect = 3, frameRate = 4;
    uint32_t bitRate = 20000, marker = 1, vbv = 112, constrained = 0;
    bool intraMatrix = false, nonIntraMatrix = false;
    // May not exceed the size of the coded body, which is 8 bytes without matrices and 64 more for
    // each matrix.
    size_t bytes = 0;  // when not 0, only this many bytes after the start code
};
// The order of the fields matters: one test fills this struct by position, so a field inserted in
// the middle would shift the values after it.
struct Extension {
    uint32_t profileAndLevel = 0x48, progressive = 0, chroma = 1, horizontal = 0, vertical = 0;
    uint32_t bitRate = 0, marker = 1, vbv = 0, lowDelay = 0, rateN = 0, rateD = 0;
};
struct Display {
    uint32_t format = 2;
    bool colour = false;
    uint32_t primaries = 5, transfer = 6, matrix = 7;
    uint32_t horizontal = 704, marker = 1, vertical = 480;
    // Since 0 stands for the whole extension, a cut directly after the identifier cannot be asked
    // for here. At most 33 bits exist without colour and 57 with it.
    int bits = 0;  // when not 0, only this many bits after the identifier
};

using Unit = std::function<void(BitWriter&)>;

// The lambda holds its own copy of h, so the unit can be kept and written after the argument is
// gone. The body goes through a writer of its own, which lets h.bytes cut the syntax without
// touching the start code.
Unit HeaderUnit(Header h) {
    return [h](BitWriter& w) {
        BitWriter body;
        body.Put(h.horizontal, 12);
        body.Put(h.vertical, 12);
        body.Put(h.aspect, 4);
        body.Put(h.frameRate, 4);
        body.Put(h.bitRate, 18);
        body.Put(h.marker, 1);
        body.Put(h.vbv, 10);
        body.Put(h.constrained, 1);
        body.Put(h.intraMatrix, 1);
        // The matrix comes directly after its own flag and before the flag of the other one. It
        // starts at bit 63 of the body, so each entry straddles two bytes. Entries run from 8 to
        // 71 here and from 255 down to 192 in the second matrix, so a swapped or shifted matrix
        // shows.
        for (uint32_t i = 0; h.intraMatrix && i < 64; ++i)
            body.Put(8 + i, 8);
        body.Put(h.nonIntraMatrix, 1);
        for (uint32_t i = 0; h.nonIntraMatrix && i < 64; ++i)
            body.Put(255 - i, 8);
        w.StartCode(0xB3);
        // Without h.bytes the whole body is written. Its elements add up to 64 bits, plus 512 for
        // each matrix, so it always fills whole bytes and no padding is copied.
        const size_t n = h.bytes ? h.bytes : body.Size();
        for (size_t i = 0; i < n; ++i)
            w.Put(body.bytes()[i], 8);
    };
}

// The elements add up to 48 bits with the identifier, so this unit is ten bytes long with its
// start code and ends on a byte boundary.
Unit ExtensionUnit(Extension e) {
    return [e](BitWriter& w) {
        w.StartCode(0xB5);
        // Extensions share the start code 0xB5, and these four bits tell them apart: 1 here, 2 in
        // DisplayUnit.
        w.Put(1, 4);
        w.Put(e.profileAndLevel, 8);
        w.Put(e.progressive, 1);
        w.Put(e.chroma, 2);
        w.Put(e.horizontal, 2);
        w.Put(e.vertical, 2);
        w.Put(e.bitRate, 12);
        w.Put(e.marker, 1);
        w.Put(e.vbv, 8);
        w.Put(e.lowDelay, 1);
        w.Put(e.rateN, 2);
        w.Put(e.rateD, 5);
    };
}

// Like HeaderUnit, this collects the body in its own writer so that it can be cut, but the cut is
// counted in bits because the body does not fill whole bytes.
Unit DisplayUnit(Display d) {
    return [d](BitWriter& w) {
        BitWriter body;
        body.Put(d.format, 3);
        body.Put(d.colour, 1);
        if (d.colour) {
            body.Put(d.primaries, 8);
            body.Put(d.transfer, 8);
            body.Put(d.matrix, 8);
        }
        body.Put(d.horizontal, 14);
        body.Put(d.marker, 1);
        body.Put(d.vertical, 14);
        w.StartCode(0xB5);
        w.Put(2, 4);
        // The lengths are spelled out because the body's byte count would include padding: 3 + 1 +
        // 14 + 1 + 14 = 33 bits, and 24 more for the three colour codes.
        const int bits = d.bits ? d.bits : d.colour ? 57 : 33;
        // The 4-bit identifier leaves the output in the middle of a byte, so the body is copied
        // bit by bit. Put takes only the lowest bit of the shifted byte.
        for (int i = 0; i < bits; ++i)
            w.Put(body.bytes()[i / 8] >> (7 - i % 8), 1);
    };
}

// A unit with any start code and raw bytes after it. With no bytes, as in one case below, the
// start code is followed directly by the next unit's.
Unit Code(uint8_t code, Bytes after) {
    return [code, after](BitWriter& w) {
        w.StartCode(code);
        for (uint8_t b : after)
            w.Put(b, 8);
    };
}
const Unit kUserData = Code(0xB2, {'h', 'i'});
// The high four bits are the identifier 3, neither of the two extensions that the tests expect to
// be kept, so the parser has to step over this unit and go on.
const Unit kQuantMatrixExtension = Code(0xB5, {0x30, 0x00});
// A group or a picture start code ends the sequence header. The tests put one of these last and
// expect the parse to end at its offset.
const Unit kGroup = Code(0xB8, {0x00, 0x08, 0x00, 0x00});
const Unit kPicture = Code(0x00, {0x00, 0x0F, 0xFF, 0xF8});

struct Stream {
    Bytes bytes;
    std::vector<size_t> units;  // where each unit's start code is
};

Stream Write(const std::vector<Unit>& units) {
    BitWriter w;
    Stream s;
    for (const Unit& unit : units) {
        // Taken before the unit is written, and still exact when the previous unit stopped inside
        // a byte: Size() already counts that byte, and StartCode pads it to its end.
        s.units.push_back(w.Size());
        unit(w);
    }
    s.bytes = w.bytes();
    return s;
}

SequenceHeaderParse Parse(const Bytes& bytes, SequenceHeader* header) {
    return ParseSequenceHeader(bytes.data(), bytes.size(), header);
}

// Each element gets a value of its own, often with its high bits set, so that a field read with
// the wrong width or from the wrong place changes some expectation.
TEST(MpegSequenceHeader, ReadsEveryMpeg2ElementInItsPlace) {
    Header h;
    h.horizontal = 0x2D0;
    h.vertical = 0x438;
    h.aspect = 3;
    h.frameRate = 4;
    h.bitRate = 0x2ABCD;
    h.vbv = 0x2F1;
    h.constrained = 1;
    h.intraMatrix = h.nonIntraMatrix = true;
    // By position: profile and level 0x85, progressive, chroma 2, size extensions 1 and 2, bit
    // rate 0xABC, marker, vbv 0x5A, low delay, and the frame rate extension 3 and 31.
    Extension e{0x85, 1, 2, 1, 2, 0xABC, 1, 0x5A, 1, 3, 31};
    Display d;
    d.format = 5;
    d.colour = true;
    d.primaries = 6;
    d.transfer = 8;
    d.matrix = 4;
    d.horizontal = 0x3ABC;
    d.vertical = 0x1234;
    const Stream s = Write({HeaderUnit(h), ExtensionUnit(e), DisplayUnit(d), kGroup});
    SequenceHeader p;
    const SequenceHeaderParse r = Parse(s.bytes, &p);
    ASSERT_EQ(r.status, SequenceHeaderStatus::kOk);
    // The end is the offset of the first start code that does not belong to the header, here the
    // group's.
    EXPECT_EQ(r.end, s.units[3]);

    EXPECT_EQ(p.horizontal_size_value, 0x2D0);
    EXPECT_EQ(p.vertical_size_value, 0x438);
    EXPECT_EQ(p.aspect_ratio_information, 3);
    EXPECT_EQ(p.frame_rate_code, 4);
    EXPECT_EQ(p.bit_rate_value, 0x2ABCDu);
    EXPECT_TRUE(p.marker_bit);
    EXPECT_EQ(p.vbv_buffer_size_value, 0x2F1);
    EXPECT_TRUE(p.constrained_parameters_flag);
    ASSERT_TRUE(p.load_intra_quantiser_matrix && p.load_non_intra_quantiser_matrix);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(p.intra_quantiser_matrix[i], 8 + i);
        EXPECT_EQ(p.non_intra_quantiser_matrix[i], 255 - i);
    }

    ASSERT_TRUE(p.sequence_extension);
    const SequenceExtension& x = *p.sequence_extension;
    EXPECT_EQ(x.profile_and_level_indication, 0x85);
    EXPECT_TRUE(x.progressive_sequence);
    EXPECT_EQ(x.chroma_format, ChromaFormat::k422);
    EXPECT_EQ(x.horizontal_size_extension, 1);
    EXPECT_EQ(x.vertical_size_extension, 2);
    EXPECT_EQ(x.bit_rate_extension, 0xABC);
    EXPECT_TRUE(x.marker_bit);
    EXPECT_EQ(x.vbv_buffer_size_extension, 0x5A);
    EXPECT_TRUE(x.low_delay);
    EXPECT_EQ(x.frame_rate_extension_n, 3);
    EXPECT_EQ(x.frame_rate_extension_d, 31);

    ASSERT_TRUE(p.sequence_display_extension);
    const SequenceDisplayExtension& y = *p.sequence_display_extension;
    EXPECT_EQ(y.video_format, 5);
    EXPECT_TRUE(y.colour_description);
    EXPECT_EQ(y.colour_primaries, 6);
    EXPECT_EQ(y.transfer_characteristics, 8);
    EXPECT_EQ(y.matrix_coefficients, 4);
    EXPECT_EQ(y.display_horizontal_size, 0x3ABC);
    EXPECT_TRUE(y.marker_bit);
    EXPECT_EQ(y.display_vertical_size, 0x1234);

    EXPECT_TRUE(p.IsMpeg2());
    // The two extension bits go above the 12 bits of the header: 1 << 12 | 0x2D0 is 0x12D0, and 2
    // << 12 | 0x438 is 0x2438.
    EXPECT_EQ(p.HorizontalSize(), 0x12D0u);
    EXPECT_EQ(p.VerticalSize(), 0x2438u);
    // The extension's 12 bits sit above the header's 18. The buffer size below is joined the same
    // way, 8 bits above 10.
    EXPECT_EQ(p.BitRate(), 0xABCu << 18 | 0x2ABCD);
    EXPECT_EQ(p.VbvBufferSize(), 0x5Au << 10 | 0x2F1);
    // Code 4 is 30000/1001, and the extension scales it by (n + 1) / (d + 1), here 4/32. The
    // fraction is expected unreduced, as 120000/32032.
    EXPECT_EQ(p.FrameRate().numerator, 30000u * 4);
    EXPECT_EQ(p.FrameRate().denominator, 1001u * 32);
    EXPECT_TRUE(p.IsProgressive());
    EXPECT_EQ(p.Chroma(), ChromaFormat::k422);
    EXPECT_EQ(p.Faults(), 0u);
}

TEST(MpegSequenceHeader, Mpeg1IsProgressive420AndKeepsItsOwnCodes) {
    Header h;
    h.horizontal = 352;
    h.vertical = 288;
    h.aspect = 14;  // a pel aspect ratio; reserved as an MPEG-2 code
    h.frameRate = 3;
    h.bitRate = kMpeg1VariableBitRate;
    h.intraMatrix = true;
    Display d;
    d.colour = false;
    // The display extension comes without a sequence extension. It is still read, even after user
    // data, but only a sequence extension makes the stream MPEG-2.
    const Stream s = Write({HeaderUnit(h), kUserData, DisplayUnit(d), kPicture});
    SequenceHeader p;
    const SequenceHeaderParse r = Parse(s.bytes, &p);
    ASSERT_EQ(r.status, SequenceHeaderStatus::kOk);
    EXPECT_EQ(r.end, s.units[3]);
    EXPECT_FALSE(p.IsMpeg2());
    EXPECT_EQ(p.HorizontalSize(), 352u);
    EXPECT_EQ(p.VerticalSize(), 288u);
    // With no extension there are no upper bits to join, so the coded value comes back unchanged.
    EXPECT_EQ(p.BitRate(), kMpeg1VariableBitRate);
    EXPECT_EQ(p.FrameRate().numerator, 25u);
    EXPECT_EQ(p.FrameRate().denominator, 1u);
    EXPECT_TRUE(p.IsProgressive());
    EXPECT_EQ(p.Chroma(), ChromaFormat::k420);
    EXPECT_TRUE(p.load_intra_quantiser_matrix);
    EXPECT_EQ(p.intra_quantiser_matrix[63], 8 + 63);
    EXPECT_FALSE(p.load_non_intra_quantiser_matrix);
    // Aspect code 14 is no fault here because without a sequence extension it is judged as an
    // MPEG-1 pel aspect ratio.
    EXPECT_EQ(p.Faults(), 0u);
    // Without colour_description the colour codes are BT.709's.
    ASSERT_TRUE(p.sequence_display_extension);
    EXPECT_EQ(p.sequence_display_extension->colour_primaries, 1);
    EXPECT_EQ(p.sequence_display_extension->transfer_characteristics, 1);
    EXPECT_EQ(p.sequence_display_extension->matrix_coefficients, 1);
    EXPECT_EQ(p.sequence_display_extension->display_horizontal_size, 704);
    EXPECT_EQ(p.sequence_display_extension->display_vertical_size, 480);
}

TEST(MpegSequenceHeader, TakesTheExtensionsAndUserDataThatFollowItUpToAnotherStartCode) {
    Extension second;
    // Unlike the 4:2:0 of the first extension, so the chroma check in the loop would notice if the
    // second one replaced it.
    second.chroma = 3;
    Display cut;
    // Ends inside the horizontal size: 4 of the 20 bits are the format and the colour flag, which
    // leaves 16 for a 14-bit size, the marker and one bit of the vertical size.
    cut.bits = 20;
    Header shortHeader;
    // One byte less than the 8 that a header without matrices needs, so the group's start code
    // arrives before the last flags.
    shortHeader.bytes = 7;
    struct Case {
        const char* name;
        std::vector<Unit> units;
        SequenceHeaderStatus status;
        bool mpeg2, display;
        int end;  // the unit at which the header ends; -1: the end of the bytes
    } cases[] = {
        // clang-format off
        {"other units first",
         {HeaderUnit({}), kUserData, kQuantMatrixExtension, DisplayUnit({}), ExtensionUnit({}), kGroup},
         SequenceHeaderStatus::kOk, true, true, 5},
        {"an extension after a group is the group's", {HeaderUnit({}), kGroup, ExtensionUnit({})},
         SequenceHeaderStatus::kOk, false, false, 1},
        {"a second sequence extension is passed over",
         {HeaderUnit({}), ExtensionUnit({}), ExtensionUnit(second), kPicture},
         SequenceHeaderStatus::kOk, true, false, 3},
        {"a display extension cut short is absent", {HeaderUnit({}), ExtensionUnit({}), DisplayUnit(cut), kGroup},
         SequenceHeaderStatus::kOk, true, false, 3},
        {"to the end of the bytes", {HeaderUnit({}), ExtensionUnit({})},
         SequenceHeaderStatus::kOk, true, false, -1},
        {"a start code inside the header", {HeaderUnit(shortHeader), kGroup},
         SequenceHeaderStatus::kHeaderCutShort, false, false, 1},
        {"an extension without its identifier", {HeaderUnit({}), Code(0xB5, {}), kGroup},
         SequenceHeaderStatus::kExtensionCutShort, false, false, 2},
        {"no sequence header first", {kUserData, HeaderUnit({})},
         SequenceHeaderStatus::kNoSequenceHeader, false, false, -1},
        // clang-format on
    };
    for (const Case& c : cases) {
        const Stream s = Write(c.units);
        SequenceHeader p;
        const SequenceHeaderParse r = Parse(s.bytes, &p);
        EXPECT_EQ(r.status, c.status) << c.name;
        // kNoStartCode is the expected answer both when the header runs to the last byte and when
        // the bytes do not begin with a sequence header. A header cut short by a start code still
        // reports where that code is.
        EXPECT_EQ(r.end, c.end < 0 ? kNoStartCode : s.units[c.end]) << c.name;
        EXPECT_EQ(p.IsMpeg2(), c.mpeg2) << c.name;
        EXPECT_EQ(p.sequence_display_extension.has_value(), c.display) << c.name;
        if (c.mpeg2) {
            EXPECT_EQ(p.Chroma(), ChromaFormat::k420) << c.name;
        }
    }
}

// Every prefix of a stream: a unit is cut short only where its own syntax is
// missing (a display extension then counts as absent), and a start code not
// yet complete belongs to the unit before it.
TEST(MpegSequenceHeader, CutShortAnywhere) {
    Header h;
    h.intraMatrix = h.nonIntraMatrix = true;
    Display d;
    d.colour = true;
    const Stream s = Write({HeaderUnit(h), ExtensionUnit({}), DisplayUnit(d), kGroup});
    const size_t extension = s.units[1], display = s.units[2], group = s.units[3];
    // 64 bits of elements and two matrices of 512 bits make 1088 bits, or 136 bytes. These two
    // checks pin the offsets that the expected results below are built on.
    ASSERT_EQ(extension, 4u + 136);
    ASSERT_EQ(display - extension, 4u + 6);
    // With the extension at byte 140, the display extension at 150 and the group at 162, the
    // expected statuses are: no header for 0 to 3 bytes, header cut short to 139, complete to 143,
    // extension cut short to 149, complete to 153, cut short at 154, and complete from 155 on.
    for (size_t n = 0; n <= s.bytes.size(); ++n) {
        const Bytes cut(s.bytes.begin(), s.bytes.begin() + n);
        SequenceHeaderStatus status = SequenceHeaderStatus::kOk;
        if (n < 4)
            status = SequenceHeaderStatus::kNoSequenceHeader;
        else if (n < extension)
            status = SequenceHeaderStatus::kHeaderCutShort;
        else if ((n >= extension + 4 && n < display) || n == display + 4)
            status = SequenceHeaderStatus::kExtensionCutShort;  // no identifier is cut short too
        SequenceHeader p;
        const SequenceHeaderParse r = Parse(cut, &p);
        ASSERT_EQ(r.status, status) << n << " bytes";
        if (status != SequenceHeaderStatus::kOk)
            continue;
        // The extension is whole once the display unit's offset is reached. Likewise the display
        // extension needs every byte up to the group, as its 61 bits reach into the eighth byte.
        EXPECT_EQ(p.IsMpeg2(), n >= display) << n << " bytes";
        EXPECT_EQ(p.sequence_display_extension.has_value(), n >= group) << n << " bytes";
        // The group's offset can be reported only when all four bytes of its start code are there.
        // Until then the zeros count as part of the unit before it.
        EXPECT_EQ(r.end, n >= group + 4 ? group : kNoStartCode) << n << " bytes";
    }
}

TEST(MpegSequenceHeader, FaultsNameForbiddenAndReservedValues) {
    struct Case {
        const char* name;
        bool mpeg2;
        // Works on fresh defaults for each case, so changes do not add up from one case to the
        // next.
        std::function<void(Header&, Extension&)> change;
        uint32_t faults;
    } cases[] = {
        {"MPEG-2 as written", true, [](Header&, Extension&) {}, 0},
        {"MPEG-1 as written", false, [](Header&, Extension&) {}, 0},
        {"horizontal size 0", true, [](Header& h, Extension&) { h.horizontal = 0; }, kSizeValueZero},
        {"vertical size 0", false, [](Header& h, Extension&) { h.vertical = 0; }, kSizeValueZero},
        {"marker bit", true, [](Header& h, Extension&) { h.marker = 0; }, kMarkerBitZero},
        {"MPEG-2 aspect 0", true, [](Header& h, Extension&) { h.aspect = 0; }, kAspectRatioForbidden},
        {"MPEG-1 pel aspect 0", false, [](Header& h, Extension&) { h.aspect = 0; }, kAspectRatioForbidden},
        {"MPEG-2 aspect 4", true, [](Header& h, Extension&) { h.aspect = 4; }, 0},
        {"MPEG-2 aspect 5", true, [](Header& h, Extension&) { h.aspect = 5; }, kAspectRatioReserved},
        {"MPEG-1 pel aspect 14", false, [](Header& h, Extension&) { h.aspect = 14; }, 0},
        {"MPEG-1 pel aspect 15", false, [](Header& h, Extension&) { h.aspect = 15; }, kAspectRatioReserved},
        {"frame rate 0", true, [](Header& h, Extension&) { h.frameRate = 0; }, kFrameRateForbidden},
        {"frame rate 8", false, [](Header& h, Extension&) { h.frameRate = 8; }, 0},
        {"frame rate 9", true, [](Header& h, Extension&) { h.frameRate = 9; }, kFrameRateReserved},
        {"frame rate 15", false, [](Header& h, Extension&) { h.frameRate = 15; }, kFrameRateReserved},
        {"extension marker bit", true, [](Header&, Extension& e) { e.marker = 0; }, kExtensionMarkerBitZero},
        {"chroma 0", true, [](Header&, Extension& e) { e.chroma = 0; }, kChromaFormatReserved},
        {"chroma 4:4:4", true, [](Header&, Extension& e) { e.chroma = 3; }, 0},
        {"two at once", true, [](Header& h, Extension& e) { h.marker = 0, e.chroma = 0; },
         kMarkerBitZero | kChromaFormatReserved},
    };
    for (const Case& c : cases) {
        Header h;
        Extension e;
        c.change(h, e);
        std::vector<Unit> units = {HeaderUnit(h), kGroup};
        // The extension has to go between the header and the group. Placed after the group it
        // would belong to that, and the stream would be judged as MPEG-1.
        if (c.mpeg2)
            units.insert(units.begin() + 1, ExtensionUnit(e));
        SequenceHeader p;
        // Forbidden and reserved values do not fail the parse. They are reported by Faults()
        // alone, as bits that can be combined.
        ASSERT_EQ(Parse(Write(units).bytes, &p).status, SequenceHeaderStatus::kOk) << c.name;
        EXPECT_EQ(p.Faults(), c.faults) << c.name;
    }
}

TEST(MpegSequenceHeader, CodeTables) {
    // Codes 9 to 15 are not listed and so take the default value of Ratio, like the expected
    // display ratio of a code without one.
    const Ratio rates[16] = {{0, 0},  {24000, 1001}, {24, 1},       {25, 1}, {30000, 1001},
                             {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};
    // Numerators over 10000, so 6735 means 0.6735. The first and the last code have no ratio and
    // are expected as 0/0.
    const uint32_t pels[16] = {0,    10000, 6735,  7031,  7615,  8055,  8437,  8935,
                               9157, 9815,  10255, 10695, 10950, 11575, 12015, 0};
    for (uint8_t code = 0; code < 16; ++code) {
        // The cast makes a failure print the code as a number; a uint8_t would be printed as a
        // character.
        EXPECT_EQ(FrameRateValue(code).numerator, rates[code].numerator) << int{code};
        EXPECT_EQ(FrameRateValue(code).denominator, rates[code].denominator) << int{code};
        EXPECT_EQ(Mpeg1PelAspectRatio(code).numerator, pels[code]) << int{code};
        EXPECT_EQ(Mpeg1PelAspectRatio(code).denominator, pels[code] ? 10000u : 0u) << int{code};
        const Ratio display = Mpeg2DisplayAspectRatio(code);
        // Only codes 2 to 4 name a display ratio. Code 1 means square samples, so the shape of the
        // display follows from the picture size instead.
        const Ratio expected = code == 2   ? Ratio{4, 3}
                               : code == 3 ? Ratio{16, 9}
                               : code == 4 ? Ratio{221, 100}
                                           : Ratio{};
        EXPECT_EQ(display.numerator, expected.numerator) << int{code};
        EXPECT_EQ(display.denominator, expected.denominator) << int{code};
    }
}

}  // namespace
