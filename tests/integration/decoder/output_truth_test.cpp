// What the decoder's output says of its pictures, in real graphs: the connected
// type's picture aspect ratio and interlacing, each sample's field and picture
// flags against ffprobe's facts of the stream, sample sizes at odd widths, the
// output pin's answers to types it cannot deliver, the Sample Grabber's
// reconnection, and a field order corrected on the first picture.
#include <fstream>
#include <sstream>

#include "decoder_fixture.h"
#include "support/test_data.h"

namespace decodertest {
namespace {

// The two sets below differ in the Field1First bit alone: 0x85 for top field first, 0x81 for
// bottom field first. A wrong field order therefore shows up in a comparison as a difference of 4.
constexpr DWORD kBobOrWeave = 0x80;  // AMINTERLACE_DisplayModeBobOrWeave
constexpr DWORD kInterlacedTopFirst = AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First | kBobOrWeave;
constexpr DWORD kInterlacedBottomFirst = AMINTERLACE_IsInterlaced | kBobOrWeave;

// Null unless the type really holds a VIDEOINFOHEADER2, so callers assert on the result before
// reading it. The pointer leads into the type's own format block; nothing is copied.
const VIDEOINFOHEADER2* VideoInfo2Of(const AM_MEDIA_TYPE& type) {
    // The size is checked as well as the GUID: a block shorter than the header would be read past
    // its end after the cast.
    if (!IsEqualGUID(type.formattype, FORMAT_VideoInfo2) || !type.pbFormat || type.cbFormat < sizeof(VIDEOINFOHEADER2))
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
}

// Finds the bitmap header in either kind of video format block, trying VideoInfo2 first. It sits
// at a different offset in each, so the formattype has to decide the cast. Null for other formats
// and for blocks that are too short.
const BITMAPINFOHEADER* BitmapOf(const AM_MEDIA_TYPE& type) {
    if (const VIDEOINFOHEADER2* info = VideoInfo2Of(type))
        return &info->bmiHeader;
    if (IsEqualGUID(type.formattype, FORMAT_VideoInfo) && type.pbFormat && type.cbFormat >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
    return nullptr;
}

// The type a pin is connected with, or an empty CMediaType if it has no connection. VideoInfo2Of
// and BitmapOf turn an empty one into null, so a missing connection fails the test's assertion
// instead of being read.
CMediaType ConnectionOf(IPin* pin) {
    CMediaType type;
    AM_MEDIA_TYPE connected{};
    if (pin->ConnectionMediaType(&connected) == S_OK) {
        type.Set(connected);
        // ConnectionMediaType hands its caller a format block to release, and this is done once
        // Set has taken over the contents.
        FreeMediaType(connected);
    }
    return type;
}

// The pin's first offer of `subtype` in a `formattype` block.
CMediaType OfferOf(IPin* pin, const GUID& subtype, const GUID& formattype) {
    // Stays empty when the pin cannot enumerate or offers no such pair, which is why callers check
    // IsValid before they touch the format block.
    CMediaType found;
    Ref<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(types.Out())))
        return found;
    AM_MEDIA_TYPE* type = nullptr;
    // Runs through all the offers even after a match, releasing each type it is given. The IsValid
    // test keeps a later offer of the same pair from replacing the first one.
    while (types->Next(1, &type, nullptr) == S_OK) {
        const bool match = IsEqualGUID(type->subtype, subtype) && IsEqualGUID(type->formattype, formattype);
        if (match && !found.IsValid())
            found.Set(*type);
        DeleteMediaType(type);
    }
    return found;
}

// A sink that asks for a VIDEOINFOHEADER2, for the tests that read aspect ratio or interlace
// flags: a plain VIDEOINFOHEADER has no fields for them.
SinkConfig VideoInfo2Sink(const GUID& subtype) {
    SinkConfig config;
    config.subtype = subtype;
    config.block = FormatBlock::VideoInfo2;
    return config;
}

// --- the connected type ---

struct TypeCase {
    const char* stream;
    LONG width, height;
    // Compared as two numbers and not as a quotient, so the pair must be in lowest terms: 720 x
    // 576 with square samples is 5 and 4, and 720 and 576 would fail.
    DWORD aspectX, aspectY;
    DWORD interlace;  // at connection, before any picture
};

// googletest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// type it prints. Without it a failing case would be shown as raw bytes.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.stream; }

class ConnectedType : public DecoderGraphTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(ConnectedType, CarriesThePictureAspectAndInterlacingOfTheStream) {
    const TypeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(BuildWithSinkConfig({StreamPath(c.stream)}, VideoInfo2Sink(MEDIASUBTYPE_YV12)));
    // Read from the decoder's output pin before the graph is run, so a field order that is only
    // settled by the first picture is not in it yet.
    const CMediaType type = ConnectionOf(PinOf(decoder.Get(), PINDIR_OUTPUT).Get());
    const VIDEOINFOHEADER2* info = VideoInfo2Of(type);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->bmiHeader.biWidth, c.width);
    EXPECT_EQ(info->bmiHeader.biHeight, c.height);
    EXPECT_EQ(info->dwPictAspectRatioX, c.aspectX);
    EXPECT_EQ(info->dwPictAspectRatioY, c.aspectY);
    EXPECT_EQ(info->dwInterlaceFlags, c.interlace);
}

// A sequence_display_extension whose display size is the picture's leaves the
// display aspect ratio the picture's; a display 704 wide makes the whole
// picture 16:9 x 720 / 704 = 20:11. MPEG-1's pel_aspect_ratio 8 is 0.9157:
// 352 x 10000 : 288 x 9157. Square samples give the picture's own ratio.
// Without an interlace flag in the input type, top field first is assumed.
INSTANTIATE_TEST_SUITE_P(Streams, ConnectedType,
                         ::testing::Values(TypeCase{"mpeg2_720x576_16x9_sde_never.m2v", 720, 576, 16, 9, 0},
                                           TypeCase{"mpeg2_720x576_16x9_sde_always.m2v", 720, 576, 16, 9, 0},
                                           TypeCase{"mpeg2_720x576_16x9_sde_704.m2v", 720, 576, 20, 11, 0},
                                           TypeCase{"mpeg2_720x576_4x3_sde_never.m2v", 720, 576, 4, 3, 0},
                                           TypeCase{"mpeg2_720x576_4x3_sde_always.m2v", 720, 576, 4, 3, 0},
                                           TypeCase{"mpeg2_720x480_16x9_sde_never.m2v", 720, 480, 16, 9, 0},
                                           TypeCase{"mpeg2_720x480_16x9_sde_always.m2v", 720, 480, 16, 9, 0},
                                           TypeCase{"mpeg2_720x480_4x3_sde_never.m2v", 720, 480, 4, 3, 0},
                                           TypeCase{"mpeg2_720x480_4x3_sde_always.m2v", 720, 480, 4, 3, 0},
                                           TypeCase{"mpeg2_720x576.m2v", 720, 576, 5, 4, 0},
                                           TypeCase{"mpeg2_722x480.m2v", 722, 480, 361, 240, 0},
                                           TypeCase{"mpeg1_352x288.m1v", 352, 288, 11, 9, 0},
                                           TypeCase{"mpeg1_352x288_4x3.m1v", 352, 288, 110000, 82413, 0},
                                           TypeCase{"mpeg2_720x576_interlaced.m2v", 720, 576, 5, 4,
                                                    kInterlacedTopFirst},
                                           TypeCase{"mpeg2_720x576_bff.m2v", 720, 576, 5, 4, kInterlacedTopFirst},
                                           TypeCase{"mpeg2_720x480_telecine.m2v", 720, 480, 4, 3, kInterlacedTopFirst},
                                           TypeCase{"mpeg2_720x576_422.m2v", 720, 576, 5, 4, kInterlacedTopFirst}));

// --- per-picture flags ---

struct PictureFact {
    char type = '?';
    bool interlacedFrame = false;
    bool topFieldFirst = false;
    bool repeat = false;
};

// S.facts: a comment line, then "pict_type interlaced_frame top_field_first
// repeat_pict" per picture in display order.
std::vector<PictureFact> ReadFacts(const std::string& stream) {
    // A file that cannot be opened gives an empty list, not an error. The tests assert that the
    // list is not empty, or a missing file would look like a stream without pictures.
    std::vector<PictureFact> facts;
    std::ifstream in(test::TestDataPath(stream + ".facts"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        PictureFact fact;
        // Read as numbers because extraction into a bool fails on anything but 0 and 1. Any
        // nonzero value then counts as set.
        int interlaced = 0, top = 0, repeat = 0;
        fields >> fact.type >> interlaced >> top >> repeat;
        fact.interlacedFrame = interlaced != 0;
        fact.topFieldFirst = top != 0;
        fact.repeat = repeat != 0;
        facts.push_back(fact);
    }
    return facts;
}

// Builds the flags a sample should carry from the facts of its picture. A progressive P frame of
// an interlaced sequence that shows its top field first and repeats it gets P_SAMPLE, FIELD1FIRST,
// WEAVE and REPEAT_FIELD together.
DWORD ExpectedFlags(const PictureFact& fact, bool interlacedSequence) {
    DWORD flags = fact.type == 'P' ? AM_VIDEO_FLAG_P_SAMPLE : fact.type == 'B' ? AM_VIDEO_FLAG_B_SAMPLE : 0;
    // In a progressive sequence only the picture type is expected. The field facts are ignored
    // even if the facts file sets them, so a stray field flag from the decoder fails the
    // comparison.
    if (!interlacedSequence)
        return flags;
    if (fact.topFieldFirst)
        flags |= AM_VIDEO_FLAG_FIELD1FIRST;
    // Weave marks a progressive frame inside an interlaced sequence: both its fields belong to one
    // moment and need no deinterlacing. An interlaced frame must come without it.
    if (!fact.interlacedFrame)
        flags |= AM_VIDEO_FLAG_WEAVE;
    if (fact.repeat)
        flags |= AM_VIDEO_FLAG_REPEAT_FIELD;
    return flags;
}

struct FlagsCase {
    const char* stream;
    // Belongs to the sequence and not to the picture: the telecine stream is listed as interlaced
    // although its frames are progressive, and this is what makes its field flags count.
    bool interlacedSequence;  // progressive_sequence 0
};

void PrintTo(const FlagsCase& c, std::ostream* os) { *os << c.stream; }

class SampleFlags : public DecoderGraphTest, public ::testing::WithParamInterface<FlagsCase> {};

TEST_P(SampleFlags, EveryPictureSaysItsFieldsAndTypeAsFfprobeDoes) {
    const FlagsCase& c = GetParam();
    const std::vector<PictureFact> facts = ReadFacts(c.stream);
    ASSERT_FALSE(facts.empty()) << "no facts for " << c.stream;
    SinkConfig config;
    config.subtype = MEDIASUBTYPE_YV12;
    ASSERT_NO_FATAL_FAILURE(BuildWithSinkConfig({StreamPath(c.stream)}, config));
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ASSERT_EQ(graph.StopAndWait(), S_OK);
    const std::vector<Sample> samples = sink->Samples();
    // Has to stop the test on a mismatch, because the loop indexes facts with the sample's number.
    ASSERT_EQ(samples.size(), facts.size());
    for (size_t k = 0; k < samples.size(); ++k) {
        SCOPED_TRACE("picture " + std::to_string(k) + " (" + facts[k].type + ")");
        ASSERT_TRUE(samples[k].hasProperties);
        // Compares the whole value, so an extra flag fails just as a missing one does.
        EXPECT_EQ(samples[k].typeSpecificFlags, ExpectedFlags(facts[k], c.interlacedSequence));
    }
}

// Progressive and interlaced frames, both field orders, soft telecine (repeated
// fields, alternating order, progressive frames), 4:2:2, and MPEG-1.
INSTANTIATE_TEST_SUITE_P(
    Streams, SampleFlags,
    ::testing::Values(FlagsCase{"mpeg2_720x576.m2v", false}, FlagsCase{"mpeg2_720x576_interlaced.m2v", true},
                      FlagsCase{"mpeg2_720x576_bff.m2v", true}, FlagsCase{"mpeg2_720x480_telecine.m2v", true},
                      FlagsCase{"mpeg2_720x576_422.m2v", true}, FlagsCase{"mpeg1_352x288.m1v", false}));

// Film flagged for display at 29.97 frames/s (3:2 pulldown): a picture that
// repeats its first field is shown for three field periods, so the pictures
// come out at the film's own speed, back to back, and the whole run lasts the
// stream's field count in field periods.
TEST_F(DecoderGraphTest, PulldownPicturesLastTheFieldsTheyShow) {
    const char* stream = "mpeg2_720x480_telecine.m2v";
    const std::vector<PictureFact> facts = ReadFacts(stream);
    ASSERT_FALSE(facts.empty());
    ASSERT_NO_FATAL_FAILURE(BuildWithSinkConfig({StreamPath(stream)}, VideoInfo2Sink(MEDIASUBTYPE_YV12)));
    const CMediaType type = ConnectionOf(PinOf(decoder.Get(), PINDIR_OUTPUT).Get());
    const VIDEOINFOHEADER2* info = VideoInfo2Of(type);
    ASSERT_TRUE(info);
    const REFERENCE_TIME frame = info->AvgTimePerFrame;
    // With a frame duration of 0 each expected start and stop below would be 0, and the check of
    // the times would mean nothing.
    ASSERT_GT(frame, 0);
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ASSERT_EQ(graph.StopAndWait(), S_OK);
    const std::vector<Sample> samples = sink->Samples();
    ASSERT_EQ(samples.size(), facts.size());
    // Counts the field periods shown so far. It is both the stop of one picture and the start of
    // the next, which is how the loop proves that there are no gaps or overlaps.
    REFERENCE_TIME fields = 0;
    for (size_t k = 0; k < samples.size(); ++k) {
        SCOPED_TRACE("picture " + std::to_string(k));
        const int shown = facts[k].repeat ? 3 : 2;
        ASSERT_EQ(samples[k].timeResult, S_OK);
        // Multiplied before it is halved, so rounding does not add up over the run. If pictures
        // show 3, 2 and 3 fields, they start at fields 0, 3 and 5; with a frame of 333667 units
        // the second starts at 1001001 / 2 = 500500.
        EXPECT_EQ(samples[k].start, fields * frame / 2);
        fields += shown;
        EXPECT_EQ(samples[k].stop, fields * frame / 2);
    }
    // Guards the test itself: without a repeated field the sum would be exactly two per picture,
    // and plain constant frame timing would pass.
    EXPECT_GT(fields, 2 * static_cast<REFERENCE_TIME>(samples.size())) << "the stream repeats no field";
}

// --- sample sizes ---

size_t LayoutBytes(Format format, size_t w, size_t h) {
    // Chroma samples in a row, rounded up so that the last column of an odd width has one too. 722
    // gives 361 and 350 gives 175.
    const size_t chromaPairs = (w + 1) / 2;
    switch (format) {
        case Format::Yv12:
        case Format::Nv12:
            // One luma plane and two chroma planes of half the height; NV12 interleaves the chroma
            // but needs as many bytes. For 722 x 480 this is 346560 + 2 x 361 x 240 = 519840, with
            // no padding of the odd chroma rows.
            return w * h + 2 * chromaPairs * ((h + 1) / 2);
        case Format::Yuy2:
        case Format::Uyvy:
            return 4 * chromaPairs * h;  // whole pairs: rows of 4-byte groups
        case Format::Rgb24:
            // Rows are rounded up to a multiple of 4 bytes: at width 722, 2166 becomes 2168, and
            // 480 rows take 1040640 bytes.
            return (3 * w + 3) / 4 * 4 * h;
        case Format::Rgb32:
            // Four bytes a pixel need no padding, so RGB32 leaves the switch for the plain product
            // at the end.
            break;
    }
    return 4 * w * h;
}

struct SizeCase {
    const char* stream;
    LONG width, height;
    Format format;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.stream << " " << NameOf(c.format); }

class SampleSizes : public DecoderGraphTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SampleSizes, TypeAndEverySampleSayTheLayoutsExactSize) {
    const SizeCase& c = GetParam();
    const Stream stream = StreamInfo(c.stream, c.width, c.height);
    // If the stream counted no frames, a run that delivered nothing would pass the comparison of
    // counts and skip the loop.
    ASSERT_GT(stream.frames, 0);
    SinkConfig config;
    config.subtype = SubtypeOf(c.format);
    config.block = FormatBlock::VideoBitmap;
    ASSERT_NO_FATAL_FAILURE(BuildWithSinkConfig({StreamPath(c.stream)}, config));
    const LONG expected = static_cast<LONG>(LayoutBytes(c.format, c.width, c.height));
    const CMediaType type = ConnectionOf(PinOf(decoder.Get(), PINDIR_OUTPUT).Get());
    const BITMAPINFOHEADER* bitmap = BitmapOf(type);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->biWidth, c.width);
    // The size is stated in three places that have to agree: biSizeImage, lSampleSize and, after
    // the run, the length of each sample. A buffer padded beyond the layout would show up in the
    // last.
    EXPECT_EQ(static_cast<LONG>(bitmap->biSizeImage), expected);
    EXPECT_TRUE(type.bFixedSizeSamples);
    EXPECT_EQ(static_cast<LONG>(type.lSampleSize), expected);

    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ASSERT_EQ(graph.StopAndWait(), S_OK);
    const std::vector<Sample> samples = sink->Samples();
    ASSERT_EQ(static_cast<int>(samples.size()), stream.frames);
    for (size_t k = 0; k < samples.size(); ++k)
        EXPECT_EQ(samples[k].length, expected) << "picture " << k;
}

// Six formats at two widths, twelve cases. Each format needs its branch in LayoutBytes to be right
// for both.
std::vector<SizeCase> SizeCases() {
    std::vector<SizeCase> cases;
    for (Format format : {Format::Yv12, Format::Yuy2, Format::Rgb24, Format::Rgb32, Format::Nv12, Format::Uyvy}) {
        cases.push_back({"mpeg2_722x480.m2v", 722, 480, format});
        cases.push_back({"mpeg2_350x288.m2v", 350, 288, format});
    }
    return cases;
}

// Chroma widths of 361 and 175 (odd), RGB24 rows of 2166 and 1050 bytes (padded).
INSTANTIATE_TEST_SUITE_P(OddWidths, SampleSizes, ::testing::ValuesIn(SizeCases()));

// --- what the output pin accepts ---

struct AcceptCase {
    const char* what;
    GUID subtype;  // the decoder's offer this starts from
    // Edits the offer in place. The bitmap pointer leads into the type's own format block, so a
    // change that replaces the block must not use it afterwards.
    void (*change)(CMediaType* type, BITMAPINFOHEADER* bitmap);
    HRESULT answer;
};

// A refusal is S_FALSE, not an error code. The rows show the limits: the width may grow beyond the
// picture's 720 as a stride but not shrink, and a negative height is accepted for RGB32 but not
// for YV12.
const AcceptCase kAcceptCases[] = {
    {"the offer itself", MEDIASUBTYPE_YV12, [](CMediaType*, BITMAPINFOHEADER*) {}, S_OK},
    {"a wider stride", MEDIASUBTYPE_YV12,
     [](CMediaType*, BITMAPINFOHEADER* b) {
         // The width stands for the stride here, so the image size has to grow with it: 768 x 576
         // x 3 / 2 is 663552 bytes, where the offer for 720 needs 622080.
         b->biWidth = 768;
         b->biSizeImage = 768 * 576 * 3 / 2;
     },
     S_OK},
    {"a wider stride, size left to the stride", kSubtypeNv12,
     [](CMediaType*, BITMAPINFOHEADER* b) {
         b->biWidth = 736;
         // A size of 0 is accepted too; at this stride the picture takes 736 x 576 x 3 / 2 =
         // 635904 bytes.
         b->biSizeImage = 0;
     },
     S_OK},
    {"top-down RGB", MEDIASUBTYPE_RGB32, [](CMediaType*, BITMAPINFOHEADER* b) { b->biHeight = -b->biHeight; }, S_OK},
    {"audio", MEDIASUBTYPE_YV12,
     [](CMediaType* t, BITMAPINFOHEADER*) {
         // A consistent PCM format, so that the refusal is for being audio and not for being
         // malformed: 2 channels of 16 bits make blocks of 4 bytes, and 48000 of them make 192000
         // bytes a second.
         WAVEFORMATEX wave{};
         wave.wFormatTag = WAVE_FORMAT_PCM;
         wave.nChannels = 2;
         wave.nSamplesPerSec = 48000;
         wave.wBitsPerSample = 16;
         wave.nBlockAlign = 4;
         wave.nAvgBytesPerSec = 192000;
         t->majortype = MEDIATYPE_Audio;
         t->subtype = MEDIASUBTYPE_PCM;
         t->formattype = FORMAT_WaveFormatEx;
         t->SetFormat(reinterpret_cast<const BYTE*>(&wave), sizeof wave);
     },
     S_FALSE},
    {"RGB8", MEDIASUBTYPE_RGB32,
     [](CMediaType* t, BITMAPINFOHEADER* b) {
         // Depth and image size are changed along with the subtype, so the header fits RGB8 and
         // the decoder has only the format itself to refuse.
         t->subtype = MEDIASUBTYPE_RGB8;
         b->biBitCount = 8;
         b->biSizeImage = 720 * 576;
     },
     S_FALSE},
    {"no major type", MEDIASUBTYPE_YV12, [](CMediaType* t, BITMAPINFOHEADER*) { t->majortype = GUID_NULL; }, S_FALSE},
    {"no subtype", MEDIASUBTYPE_YV12, [](CMediaType* t, BITMAPINFOHEADER*) { t->subtype = GUID_NULL; }, S_FALSE},
    {"another height", MEDIASUBTYPE_YV12, [](CMediaType*, BITMAPINFOHEADER* b) { b->biHeight = 480; }, S_FALSE},
    {"a narrower width", MEDIASUBTYPE_YUY2, [](CMediaType*, BITMAPINFOHEADER* b) { b->biWidth = 704; }, S_FALSE},
    {"top-down YUV", MEDIASUBTYPE_YV12, [](CMediaType*, BITMAPINFOHEADER* b) { b->biHeight = -b->biHeight; }, S_FALSE},
    {"an image size too small", MEDIASUBTYPE_RGB24, [](CMediaType*, BITMAPINFOHEADER* b) { b->biSizeImage = 1000; },
     S_FALSE},
};

class OutputQueryAccept : public DecoderGraphTest {};

TEST_F(OutputQueryAccept, TakesOnlyWhatTheDecoderCanDeliver) {
    ASSERT_NO_FATAL_FAILURE(BuildWithSinkConfig({StreamPath("mpeg2_720x576.m2v")}, VideoInfo2Sink(MEDIASUBTYPE_YV12)));
    Ref<IPin> out = PinOf(decoder.Get(), PINDIR_OUTPUT);
    for (const AcceptCase& c : kAcceptCases) {
        SCOPED_TRACE(c.what);
        // Taken afresh for each case, so one case's edits do not reach the next. Asking for
        // FORMAT_VideoInfo2 is what makes the cast below valid.
        CMediaType type = OfferOf(out.Get(), c.subtype, FORMAT_VideoInfo2);
        ASSERT_TRUE(type.IsValid());
        c.change(&type, &reinterpret_cast<VIDEOINFOHEADER2*>(type.Format())->bmiHeader);
        EXPECT_EQ(out->QueryAccept(&type), c.answer);
    }
}

// --- the Sample Grabber's reconnection ---

struct ReconnectCase {
    const char* what;
    void (*change)(BITMAPINFOHEADER* bitmap);  // on the decoder's RGB32 offer, as the sink prefers it
    GUID connectedSubtype;                     // what the decoder ends up delivering
};

// The stream is 576 lines high, so a height of 480 is a type the decoder has to refuse. The
// connection must then survive with the YV12 it started with.
const ReconnectCase kReconnectCases[] = {
    {"a type the decoder takes", [](BITMAPINFOHEADER*) {}, MEDIASUBTYPE_RGB32},
    {"a type the decoder refuses", [](BITMAPINFOHEADER* b) { b->biHeight = 480; }, MEDIASUBTYPE_YV12},
};

class GrabberReconnection : public DecoderGraphTest, public ::testing::WithParamInterface<ReconnectCase> {};

void PrintTo(const ReconnectCase& c, std::ostream* os) { *os << c.what; }

TEST_P(GrabberReconnection, EndsConnectedAndStreams) {
    const ReconnectCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(AddSourceAndDecoder({StreamPath("mpeg2_720x576.m2v")}));
    Ref<IBaseFilter> grabber = MakeSampleGrabber(GUID_NULL, nullptr);  // any video
    ASSERT_TRUE(grabber);
    ASSERT_EQ(graph.builder->AddFilter(grabber.Get(), L"grabber"), S_OK);
    Ref<IPin> decoderOut = PinOf(decoder.Get(), PINDIR_OUTPUT);
    Ref<IPin> grabberIn = PinOf(grabber.Get(), PINDIR_INPUT);
    ASSERT_EQ(graph.builder->ConnectDirect(decoderOut.Get(), grabberIn.Get(), nullptr), S_OK);
    // Fixes the starting point: ending with RGB32 in the first case then proves that the
    // connection was changed, and was not simply made that way.
    EXPECT_TRUE(IsEqualGUID(ConnectionOf(decoderOut.Get()).subtype, MEDIASUBTYPE_YV12));

    CMediaType preferred = OfferOf(decoderOut.Get(), MEDIASUBTYPE_RGB32, FORMAT_VideoInfo);
    ASSERT_TRUE(preferred.IsValid());
    c.change(&reinterpret_cast<VIDEOINFOHEADER*>(preferred.Format())->bmiHeader);
    SinkConfig config;  // any video, its preferred type first
    // The sink names this type first, which sets the grabber's output at odds with the YV12 on its
    // input and brings about the reconnection.
    config.preferred.push_back(preferred);
    *sink.Out() = RecordingSink::Create(config);
    ASSERT_EQ(graph.builder->AddFilter(sink->Filter(), L"sink"), S_OK);
    ASSERT_EQ(graph.builder->ConnectDirect(PinOf(grabber.Get(), PINDIR_OUTPUT).Get(), sink->InputPin(), nullptr), S_OK);

    // Both ends are asked, since an attempt to reconnect that fails halfway could leave the two
    // pins disconnected or disagreeing. The run afterwards shows that the link also carries
    // samples.
    EXPECT_TRUE(IsConnected(grabberIn.Get()));
    EXPECT_TRUE(IsConnected(decoderOut.Get()));
    EXPECT_TRUE(IsEqualGUID(ConnectionOf(decoderOut.Get()).subtype, c.connectedSubtype));
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ASSERT_EQ(graph.StopAndWait(), S_OK);
    const Stream stream = StreamInfo("mpeg2_720x576.m2v", 720, 576);
    EXPECT_EQ(sink->SampleCount(), stream.frames);
    EXPECT_TRUE(IsEqualGUID(sink->ConnectionType().subtype, c.connectedSubtype));
    grabber.Reset();
}

INSTANTIATE_TEST_SUITE_P(Preferred, GrabberReconnection, ::testing::ValuesIn(kReconnectCases));

// --- the field order settled on the first picture ---

struct TypedPicture {
    // Counted over the whole run, across all its streams, not from the start of the stream the
    // picture belongs to.
    int index;
    DWORD interlace;  // of the type it carries
};

struct OrderCase {
    std::vector<std::string> streams;  // one after the other: each later one's first sample carries its type
    // When false, the decoder has to live with its guess: no sample carries a type, and the
    // connection still says top field first for a bottom field first stream.
    bool sinkTakesChanges;
    std::vector<TypedPicture> typed;  // every picture that carries a type
    DWORD finalInterlace;             // of the output connection after the run
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    for (const std::string& stream : c.streams)
        *os << stream << " ";
    *os << (c.sinkTakesChanges ? "" : "(sink refusing changes)");
}

class FieldOrder : public DecoderGraphTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(FieldOrder, TheFirstPictureOfAFormatCorrectsAGuessDownstreamAccepts) {
    const OrderCase& c = GetParam();
    SinkConfig config = VideoInfo2Sink(MEDIASUBTYPE_YV12);
    config.acceptsChanges = c.sinkTakesChanges;
    std::vector<std::string> paths;
    int frames = 0;
    for (const std::string& stream : c.streams) {
        paths.push_back(StreamPath(stream));
        frames += StreamInfo(stream, 720, 576).frames;
    }
    ASSERT_NO_FATAL_FAILURE(BuildWithSinkConfig(paths, config));
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ASSERT_EQ(graph.StopAndWait(), S_OK);
    const std::vector<Sample> samples = sink->Samples();
    ASSERT_EQ(static_cast<int>(samples.size()), frames);
    // The positions of the typed samples are gathered first and their number is compared before
    // the loop. This catches a type sent once too often and keeps the index into the expected list
    // in range.
    std::vector<int> typed;
    for (size_t k = 0; k < samples.size(); ++k) {
        if (samples[k].typed)
            typed.push_back(static_cast<int>(k));
    }
    ASSERT_EQ(typed.size(), c.typed.size());
    for (size_t t = 0; t < typed.size(); ++t) {
        SCOPED_TRACE("typed picture " + std::to_string(typed[t]));
        EXPECT_EQ(typed[t], c.typed[t].index);
        const VIDEOINFOHEADER2* info = VideoInfo2Of(samples[static_cast<size_t>(typed[t])].carried);
        ASSERT_TRUE(info);
        // Only the interlace flags may differ from the type agreed at connection. The checks after
        // this one hold the size and the aspect ratio to what they were.
        EXPECT_EQ(info->dwInterlaceFlags, c.typed[t].interlace);
        EXPECT_EQ(info->bmiHeader.biWidth, 720);
        EXPECT_EQ(info->bmiHeader.biHeight, 576);
        EXPECT_EQ(info->dwPictAspectRatioX, 5u);
    }
    const VIDEOINFOHEADER2* now = VideoInfo2Of(ConnectionOf(PinOf(decoder.Get(), PINDIR_OUTPUT).Get()));
    ASSERT_TRUE(now);
    EXPECT_EQ(now->dwInterlaceFlags, c.finalInterlace);
}

// Both are 720 x 576, so going from one to the other changes the field order alone. After kBff,
// picture 0 has moved the type to bottom first, so kTff needs a new type at picture 25; starting
// with kTff the guess is right and picture 0 carries none.
const char kTff[] = "mpeg2_720x576_interlaced.m2v";
const char kBff[] = "mpeg2_720x576_bff.m2v";

// Each stream is 25 pictures: the second one's first picture is picture 25.
INSTANTIATE_TEST_SUITE_P(
    Streams, FieldOrder,
    ::testing::Values(
        OrderCase{{kBff}, true, {{0, kInterlacedBottomFirst}}, kInterlacedBottomFirst},
        OrderCase{{kBff}, false, {}, kInterlacedTopFirst}, OrderCase{{kTff}, true, {}, kInterlacedTopFirst},
        OrderCase{{kTff, kBff}, true, {{25, kInterlacedBottomFirst}}, kInterlacedBottomFirst},
        OrderCase{{kBff, kTff}, true, {{0, kInterlacedBottomFirst}, {25, kInterlacedTopFirst}}, kInterlacedTopFirst}));

}  // namespace
}  // namespace decodertest
