// What the tool makes of the start of a file: its kind, its first sequence
// header, and the decoder input type built from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "input_media_type.h"
#include "input_probe.h"
#include "mediatype/em_media_type.h"
#include "sequence_header.h"
#include "stream_bytes.h"

namespace {

using namespace tooltest;
using namespace vantor::tool;

// Each row goes through ProbeInput, which must return the kind, write where the stream begins and,
// for a refusal, leave a message holding the row's fragment. Zeros that lead straight into a start
// code count as part of the stream, so five zeros and a sequence header start at 0, whereas four
// bytes of text move the start to 4.
TEST(InputProbe, TellsElementaryFromProgramStreamsAndRefusesTheRest) {
    struct Case {
        const char* name;
        Bytes bytes;
        InputKind kind;
        const char* why;  // part of the message
        size_t start;     // where the stream begins
    };
    Bytes ts(600, 0x00);
    // Sync bytes stand 188 bytes apart, the length of a transport packet; 600 bytes hold three
    // whole packets (564) with 36 to spare.
    ts[0] = ts[188] = ts[376] = 0x47;
    // A transport stream's payload holds the headers it carries; it stays refused.
    Bytes tsWithHeader = ts;
    const Bytes header = StartCode(0xB3);
    // The copy lands at offset 200, twelve bytes into the second packet, so the sync bytes at 188
    // and 376 stay in place and the probe has to give them precedence over the sequence header
    // that a search would find.
    std::copy(header.begin(), header.end(), tsWithHeader.begin() + 200);
    const Bytes text = {'R', 'I', 'F', 'F'};
    // The filler puts the start code that follows it at index kProbeSearchBytes - 1, the last
    // position where one is accepted. One more 0xFF moves it to kProbeSearchBytes and the input is
    // refused; a four-byte picture start code in front moves it to kProbeSearchBytes + 3.
    const Bytes noise(kProbeSearchBytes - 1, 0xFF);
    const Case cases[] = {
        {"sequence header", Cat({StartCode(0xB3), {0x16, 0x01}}), InputKind::VideoElementaryStream, "", 0},
        {"zeros, then a sequence header", Cat({Bytes(5, 0), StartCode(0xB3)}), InputKind::VideoElementaryStream, "", 0},
        {"pack header", Mpeg2PackHeader(0), InputKind::ProgramStream, "", 0},
        {"zeros, then a pack header", Cat({{0, 0}, Mpeg1PackHeader()}), InputKind::ProgramStream, "", 0},
        {"text, then a sequence header", Cat({text, StartCode(0xB3)}), InputKind::VideoElementaryStream, "", 4},
        {"text, then a pack header", Cat({text, Mpeg1PackHeader()}), InputKind::ProgramStream, "", 4},
        {"a picture, then a sequence header", Cat({StartCode(0x00), {1, 2}, StartCode(0xB3)}),
         InputKind::VideoElementaryStream, "", 6},
        {"one zero, then a sequence header",
         {0x00, 0x01, 0xB3, 0x00, 0x00, 0x01, 0xB3},
         InputKind::VideoElementaryStream,
         "",
         3},
        {"a header in the last searched byte", Cat({noise, StartCode(0xBA)}), InputKind::ProgramStream, "",
         kProbeSearchBytes - 1},
        {"a header one byte further", Cat({noise, {0xFF}, StartCode(0xBA)}), InputKind::NotMpegVideo, "does not begin",
         0},
        {"a picture, then a header out of reach", Cat({StartCode(0x00), noise, StartCode(0xB3)}),
         InputKind::NotMpegVideo, "00 00 01 00", 0},
        {"empty", {}, InputKind::NotMpegVideo, "empty", 0},
        {"zeros only", Bytes(64, 0), InputKind::NotMpegVideo, "zero", 0},
        {"picture first", Cat({StartCode(0x00), {1, 2}}), InputKind::NotMpegVideo, "00 00 01 00", 0},
        {"extension first", StartCode(0xB5), InputKind::NotMpegVideo, "00 00 01 B5", 0},
        {"one zero only", {0x00, 0x01, 0xB3, 0x00}, InputKind::NotMpegVideo, "does not begin", 0},
        {"cut inside the start code", {0x00, 0x00, 0x01}, InputKind::NotMpegVideo, "ends", 0},
        {"text", {'R', 'I', 'F', 'F', 0, 0, 1, 0xB5}, InputKind::NotMpegVideo, "does not begin", 0},
        {"transport stream", ts, InputKind::NotMpegVideo, "transport stream", 0},
        {"transport stream with a header inside", tsWithHeader, InputKind::NotMpegVideo, "transport stream", 0},
    };
    for (const Case& c : cases) {
        std::string why;
        // Refused inputs expect 0 here, so the 99 shows whether ProbeInput writes the start on
        // refusal as well as on success.
        size_t start = 99;
        EXPECT_EQ(ProbeInput(c.bytes.data(), c.bytes.size(), &start, &why), c.kind) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(start, c.start) << c.name;
    }
}

struct HeaderCase {
    const char* name;
    Bytes stream;
    bool mpeg2;
    uint32_t width, height;
    // In units of 100 ns, rounded to the nearest: 30000/1001 Hz gives 333666.67, so 333667, and
    // 24000/1001 Hz gives 417083.33, so 417083.
    REFERENCE_TIME frame;
    uint32_t aspectX, aspectY;  // display (MPEG-2 types carry it)
};

TEST(FirstSequenceHeader, GivesSizeFrameDurationAspectAndVersion) {
    // rateN holds the multiplier less one, so 1 doubles the coded rate: 10,000,000 × 1001 / 60000
    // = 166833.3, expected as 166833.
    ExtensionFields ntscRate;
    ntscRate.rateN = 1;  // 30000/1001 × 2
    // The extensions carry the bits above the twelve in the sequence header: 4096 + 100 = 4196 and
    // 4096 + 50 = 4146. Square pels then give 4196:4146, which reduces to 2098:2073.
    ExtensionFields big;
    big.widthExtension = 1;
    big.heightExtension = 1;
    // How the aspect code is read depends on the version. In MPEG-1 it is a pel aspect, height
    // over width, so code 8 at 720x576 gives 720 / (576 × 0.9157) = 12500:9157. In MPEG-2 codes 2
    // to 4 name the display ratio itself and code 1 means square pels, so 1920x1088 reduces to
    // 30:17.
    const HeaderCase cases[] = {
        {"MPEG-1 CIF 25 Hz", SequenceHeader({352, 288, 1, 3}), false, 352, 288, 400000, 11, 9},
        {"MPEG-1 CCIR 601 625-line pels", SequenceHeader({720, 576, 8, 3}), false, 720, 576, 400000, 12500, 9157},
        {"MPEG-2 4:3 25 Hz", Cat({SequenceHeader({720, 576, 2, 3}), SequenceExtension({})}), true, 720, 576, 400000, 4,
         3},
        {"MPEG-2 16:9 29.97 Hz", Cat({SequenceHeader({720, 480, 3, 4}), SequenceExtension({})}), true, 720, 480, 333667,
         16, 9},
        {"MPEG-2 23.976 Hz square", Cat({SequenceHeader({1920, 1088, 1, 1}), SequenceExtension({})}), true, 1920, 1088,
         417083, 30, 17},
        {"MPEG-2 2.21:1 60 Hz", Cat({SequenceHeader({1280, 720, 4, 8}), SequenceExtension({})}), true, 1280, 720,
         166667, 221, 100},
        {"frame_rate_extension", Cat({SequenceHeader({720, 480, 2, 4}), SequenceExtension(ntscRate)}), true, 720, 480,
         166833, 4, 3},
        {"size extensions", Cat({SequenceHeader({100, 50, 1, 3}), SequenceExtension(big)}), true, 4196, 4146, 400000,
         2098, 2073},
    };
    for (const HeaderCase& c : cases) {
        // With false as its third argument FindSequenceHeader reports Found only once it has seen
        // the start code that ends the header, so a group and a picture header are added. Neither
        // counts in info.length.
        const Bytes stream = Cat({c.stream, GroupHeader(), PictureHeader()});
        SequenceHeaderInfo info;
        std::string error;
        ASSERT_EQ(FindSequenceHeader(stream.data(), stream.size(), false, &info, &error), HeaderSearch::Found)
            << c.name << ": " << error;
        EXPECT_EQ(info.mpeg2, c.mpeg2) << c.name;
        EXPECT_EQ(info.width, c.width) << c.name;
        EXPECT_EQ(info.height, c.height) << c.name;
        EXPECT_EQ(FrameDuration100ns(info), c.frame) << c.name;
        EXPECT_EQ(info.offset, 0u) << c.name;
        EXPECT_EQ(info.length, c.stream.size()) << c.name;
        uint32_t x = 0, y = 0;
        DisplayAspectRatio(info, &x, &y);
        EXPECT_EQ(x, c.aspectX) << c.name;
        EXPECT_EQ(y, c.aspectY) << c.name;
    }
}

// The header runs from its start code through extensions and user data to the
// first group or picture start code, wherever it starts and whatever follows.
TEST(FirstSequenceHeader, TakesExtensionsAndUserDataUpToTheFirstGroupOrPicture) {
    SequenceFields withMatrices;
    withMatrices.intraMatrix = true;
    withMatrices.nonIntraMatrix = true;
    // The second extension, placed after the user data, checks that user data does not end the
    // header.
    const Bytes header = Cat({SequenceHeader(withMatrices),
                              SequenceExtension({}),
                              StartCode(0xB2),
                              {'h', 'i'},
                              StartCode(0xB5),
                              {0x23, 0x05, 0x05, 0x05}});
    // Four bytes of start code, eight of fixed fields and two matrices of 64 bytes, 140 in all.
    EXPECT_EQ(SequenceHeader(withMatrices).size(), 4u + 8 + 128);
    // The search has to pass a picture start code and a lone trailing zero. That zero joins the
    // header's own prefix to make 00 00 00 01, yet the offset must be 7, where the last two zeros
    // begin, and not 6.
    const Bytes leading = {0x47, 0x00, 0x00, 0x01, 0x00, 0x11, 0x00};
    for (const Bytes& end : {GroupHeader(), PictureHeader()}) {
        const Bytes stream = Cat({leading, header, end, Bytes(10, 0x33)});
        SequenceHeaderInfo info;
        std::string error;
        ASSERT_EQ(FindSequenceHeader(stream.data(), stream.size(), false, &info, &error), HeaderSearch::Found) << error;
        EXPECT_EQ(info.offset, leading.size());
        EXPECT_EQ(info.length, header.size());
        EXPECT_TRUE(info.mpeg2);
    }
    // Until the start code that ends it has arrived the header may still grow;
    // at the end of the stream it ends there.
    SequenceHeaderInfo info;
    std::string error;
    EXPECT_EQ(FindSequenceHeader(header.data(), header.size(), false, &info, &error), HeaderSearch::NeedMore);
    ASSERT_EQ(FindSequenceHeader(header.data(), header.size(), true, &info, &error), HeaderSearch::Found);
    EXPECT_EQ(info.length, header.size());
}

// The data is passed as complete, so a header that stops too early must come back as Invalid and
// not as NeedMore.
TEST(FirstSequenceHeader, RefusesHeadersThatCannotBeRight) {
    struct Case {
        const char* name;
        Bytes stream;
        const char* why;
    };
    SequenceFields f;
    // The fields come in by value, so each change starts from the unaltered f and a row has one
    // wrong field.
    auto with = [](SequenceFields fields, auto change) {
        change(fields);
        return Cat({SequenceHeader(fields), GroupHeader()});
    };
    ExtensionFields badChroma;
    badChroma.chroma = 0;
    const Bytes full = SequenceHeader(f);
    // Nine bytes keep the start code and five of the eight bytes of fields. In the matrix row the
    // last byte becomes 0x02, the bit that announces an intra matrix of 64 bytes, but only 30 come
    // before the group header. Frame rate 9 is one past the last defined code, 8.
    const Case cases[] = {
        {"width 0", with(f, [](SequenceFields& s) { s.width = 0; }), "size of 0"},
        {"height 0", with(f, [](SequenceFields& s) { s.height = 0; }), "size of 0"},
        {"aspect 0", with(f, [](SequenceFields& s) { s.aspect = 0; }), "aspect_ratio_information"},
        {"frame rate 0", with(f, [](SequenceFields& s) { s.frameRateCode = 0; }), "frame_rate_code"},
        {"frame rate 9", with(f, [](SequenceFields& s) { s.frameRateCode = 9; }), "frame_rate_code"},
        {"marker bit", with(f, [](SequenceFields& s) { s.marker = 0; }), "marker"},
        {"cut short", Bytes(full.begin(), full.begin() + 9), "cut short"},
        {"matrix cut short", Cat({Bytes(full.begin(), full.end() - 1), {0x02}, Bytes(30, 0x10), GroupHeader()}),
         "cut short"},
        {"extension chroma 0", Cat({full, SequenceExtension(badChroma), GroupHeader()}), "chroma_format"},
        {"no header", Cat({GroupHeader(), PictureHeader()}), "no sequence header"},
    };
    for (const Case& c : cases) {
        SequenceHeaderInfo info;
        std::string error;
        EXPECT_EQ(FindSequenceHeader(c.stream.data(), c.stream.size(), true, &info, &error), HeaderSearch::Invalid)
            << c.name;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.name << ": " << error;
    }
}

// The type a splitter would offer, read back through the media-type helper.
TEST(InputMediaType, Mpeg2StreamGivesMpeg2VideoInfoOfExactSize) {
    ExtensionFields ext;
    // Profile 4 and level 8 as the stream codes them, both Main. The media type has its own
    // enumerations, so the builder must translate them to the 2 and 2 checked below.
    ext.profileAndLevel = 0x48;
    const Bytes header = Cat({SequenceHeader({720, 576, 3, 3}), SequenceExtension(ext)});
    const Bytes stream = Cat({header, GroupHeader()});
    SequenceHeaderInfo info;
    std::string error;
    ASSERT_EQ(FindSequenceHeader(stream.data(), stream.size(), false, &info, &error), HeaderSearch::Found);
    CMediaType type;
    ASSERT_EQ(BuildInputMediaType(stream.data(), info, &type, &error), S_OK);
    EXPECT_TRUE(IsEqualGUID(type.majortype, MEDIATYPE_Video));
    EXPECT_TRUE(IsEqualGUID(type.subtype, MEDIASUBTYPE_MPEG2_VIDEO));
    EXPECT_TRUE(IsEqualGUID(type.formattype, FORMAT_MPEG2Video));
    // dwSequenceHeader is declared with one element, so sizeof would count bytes that are not part
    // of the header. The format block must be the fixed part plus exactly the header's length.
    ASSERT_EQ(type.cbFormat, offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + header.size());
    const CEMMediaType em(type);
    const BITMAPINFOHEADER* bitmap = em.GetBitmapInfoHeader();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->biWidth, 720);
    EXPECT_EQ(bitmap->biHeight, 576);
    EXPECT_EQ(em.GetAvgTimePerFrame(), 400000);
    ASSERT_EQ(em.GetExtraDataSize(), header.size());
    EXPECT_EQ(std::memcmp(em.GetExtraData(), header.data(), header.size()), 0);
    const MPEG2VIDEOINFO* m = em.GetMpeg2VideoInfo();
    EXPECT_EQ(m->hdr.dwPictAspectRatioX, 16u);
    EXPECT_EQ(m->hdr.dwPictAspectRatioY, 9u);
    EXPECT_EQ(m->dwProfile, 2u);  // AM_MPEG2Profile_Main
    EXPECT_EQ(m->dwLevel, 2u);    // AM_MPEG2Level_Main
    // The header counts bit rate in units of 400 bit/s, so 12500 becomes 5,000,000 bit/s.
    EXPECT_EQ(m->hdr.dwBitRate, 12500u * 400);
}

// No sequence extension follows the header, so it counts as MPEG-1 and the builder must choose the
// payload subtype and MPEG1VIDEOINFO.
TEST(InputMediaType, Mpeg1StreamGivesMpeg1PayloadWithMpeg1VideoInfoOfExactSize) {
    const Bytes header = SequenceHeader({352, 240, 12, 4});
    const Bytes stream = Cat({header, PictureHeader()});
    SequenceHeaderInfo info;
    std::string error;
    ASSERT_EQ(FindSequenceHeader(stream.data(), stream.size(), false, &info, &error), HeaderSearch::Found);
    CMediaType type;
    ASSERT_EQ(BuildInputMediaType(stream.data(), info, &type, &error), S_OK);
    EXPECT_TRUE(IsEqualGUID(type.subtype, MEDIASUBTYPE_MPEG1Payload));
    EXPECT_TRUE(IsEqualGUID(type.formattype, FORMAT_MPEGVideo));
    ASSERT_EQ(type.cbFormat, offsetof(MPEG1VIDEOINFO, bSequenceHeader) + header.size());
    const CEMMediaType em(type);
    EXPECT_EQ(em.GetBitmapInfoHeader()->biWidth, 352);
    EXPECT_EQ(em.GetBitmapInfoHeader()->biHeight, 240);
    EXPECT_EQ(em.GetAvgTimePerFrame(), 333667);
    ASSERT_EQ(em.GetExtraDataSize(), header.size());
    EXPECT_EQ(std::memcmp(em.GetExtraData(), header.data(), header.size()), 0);
}

}  // namespace
