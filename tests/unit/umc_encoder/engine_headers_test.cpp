// What the engine writes for each field of the parameter record, read back
// from the stream's headers, and the records it refuses because the stream
// cannot carry them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "encoder_harness.h"

namespace {

using namespace UMC;
using test::Bytes;
using test::CodedPicture;
using test::Encode;
using test::Frames;
using test::Mpeg1Record;
using test::Mpeg2Record;
using test::ParsedPicture;
using test::ParsePicture;
using test::RunOptions;

// Encodes a single frame and parses the one output expected. A non-void function cannot use
// ASSERT, so an empty result is recorded as a failure and a default ParsedPicture returned, which
// keeps callers from indexing an empty vector.
ParsedPicture FirstPicture(const MPEG2EncoderParams& record) {
    const std::vector<CodedPicture> coded = Encode(record, Frames(1));
    EXPECT_EQ(coded.size(), 1u);
    return coded.empty() ? ParsedPicture{} : ParsePicture(coded[0].bytes);
}

// The first output: sequence header, its extensions, the record's user data,
// then the group header and the first picture.
TEST(Mpeg2EngineHeaders, FirstPictureBeginsWithTheSequenceHeaderThenTheGroup) {
    MPEG2EncoderParams record = Mpeg2Record(720, 576);
    char text[] = "vantor";
    record.userData = text;
    record.userDataLength = 6;
    const ParsedPicture p = FirstPicture(record);
    ASSERT_EQ(p.error, "");
    // In order: sequence header, sequence extension, sequence display extension, user data, group
    // header, picture header, picture coding extension and the first slice.
    const std::vector<uint8_t> expected = {0xB3, 0xB5, 0xB5, 0xB2, 0xB8, 0x00, 0xB5, 0x01};
    // Guards the iterator arithmetic below, which takes the first eight codes without looking at
    // the size.
    ASSERT_GE(p.startCodes.size(), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(p.startCodes.begin(), p.startCodes.begin() + 8), expected);
    const test::SequenceHeader& s = p.sequence;
    EXPECT_EQ(s.width, 720);
    EXPECT_EQ(s.height, 576);
    // Code 2 is 4:3, and frame rate code 3 on the next line is 25 frames a second.
    EXPECT_EQ(s.aspectRatio, 2);
    EXPECT_EQ(s.frameRateCode, 3);
    // 12500 units of 400 bit/s are 5,000,000 bit/s; the buffer of 112 units of 16384 bits below is
    // 1,835,008 bits.
    EXPECT_EQ(s.bitRateValue, 12500u);
    EXPECT_EQ(s.vbvBufferSize, 112u);
    // The profile is in the high four bits and the level in the low four: Main profile is 4 and
    // Main level is 8.
    EXPECT_EQ(s.profileAndLevel, 0x48);
    EXPECT_TRUE(s.progressiveSequence);
    EXPECT_EQ(s.chromaFormat, 1);
    EXPECT_FALSE(s.lowDelay);
    EXPECT_EQ(s.frameRateExtensionN, 0);
    EXPECT_EQ(s.frameRateExtensionD, 0);
    EXPECT_FALSE(s.loadIntraMatrix);
    EXPECT_FALSE(s.loadNonIntraMatrix);
    // video_format 0 (component) as the record says; its colour codes of 0
    // are forbidden in the stream and stand for "unspecified".
    EXPECT_TRUE(s.display);
    EXPECT_EQ(s.videoFormat, 0);
    EXPECT_EQ(s.colourPrimaries, 2);
    EXPECT_EQ(s.transferCharacteristics, 2);
    EXPECT_EQ(s.matrixCoefficients, 2);
    EXPECT_EQ(s.displayWidth, 720);
    EXPECT_EQ(s.displayHeight, 576);
    ASSERT_EQ(s.userData.size(), 1u);
    EXPECT_EQ(s.userData[0], Bytes(text, text + 6));
    EXPECT_TRUE(p.group.closedGop);
    EXPECT_EQ(p.picture.codingType, 1);
    EXPECT_TRUE(p.picture.intraVlcFormat);
    EXPECT_FALSE(p.picture.qScaleType);
    EXPECT_FALSE(p.picture.alternateScan);
    EXPECT_FALSE(p.picture.concealmentMotionVectors);
    EXPECT_TRUE(p.picture.framePredFrameDct);
    EXPECT_TRUE(p.picture.progressiveFrame);
    EXPECT_EQ(p.picture.pictureStructure, 3);
}

// Works on the distance to each codable rate. 27 is 2 away from 25 but 2.97 from 29.97, so it
// takes code 3; 28 is 3 away from 25 but 1.97 from 29.97, so it takes code 4. 41 lies 9 below 50
// and 11 above 30, giving code 6. Rates outside the table's range take its ends: 12.5 becomes code
// 1 and 100 becomes code 8.
TEST(Mpeg2EngineHeaders, FrameRateCodes) {
    const struct {
        double rate;
        int code;
    } cases[] = {
        {24000.0 / 1001, 1},
        {24.0, 2},
        {25.0, 3},
        {30000.0 / 1001, 4},
        {30.0, 5},
        {50.0, 6},
        {60000.0 / 1001, 7},
        {60.0, 8},
        // As the encoder core computes them from AvgTimePerFrame.
        {10000000.0 / 417083, 1},
        {10000000.0 / 333667, 4},
        {10000000.0 / 166833, 7},
        // Non-standard rates take the nearest code.
        {12.5, 1},
        {27.0, 3},
        {28.0, 4},
        {41.0, 6},
        {100.0, 8},
    };
    for (const auto& c : cases) {
        for (int mpeg1 = 0; mpeg1 < 2; ++mpeg1) {
            MPEG2EncoderParams record = mpeg1 ? Mpeg1Record(64, 48) : Mpeg2Record(64, 48);
            record.frameRate = c.rate;
            const ParsedPicture p = FirstPicture(record);
            EXPECT_EQ(p.sequence.frameRateCode, c.code) << c.rate << (mpeg1 ? " MPEG-1" : " MPEG-2");
            // The extension can scale the coded rate by (N + 1) / (D + 1). Both must be zero, so a
            // non-standard rate is replaced by the nearest code and not expressed exactly.
            EXPECT_EQ(p.sequence.frameRateExtensionN + p.sequence.frameRateExtensionD, 0);
        }
    }
}

// aspectX:aspectY is the display aspect. MPEG-2 codes it (the nearest of
// 4:3, 16:9, 2.21:1 and the picture's own shape with square samples); MPEG-1
// codes the nearest pel aspect.
TEST(Mpeg2EngineHeaders, AspectRatioCodes) {
    // For 720x576 the picture's own shape is 1.25. A request for 3:2 is 0.17 from 4:3, 0.25 from
    // the own shape and 0.28 from 16:9, hence code 2. At 640x480 the own shape is also 4:3, and
    // the explicit code 2 wins over code 1. For MPEG-1 the pel aspect is the picture's shape
    // divided by the display aspect: 1.25 / 1.7778 = 0.7031, which is code 3, and 1.25 / 1.3333 =
    // 0.9375, whose nearest entry is 0.9157, code 8. A ratio with a zero in it means square
    // samples.
    const struct {
        int mpeg1;
        int width, height;
        int x, y;
        int code;
    } cases[] = {
        {0, 720, 576, 4, 3, 2},     {0, 720, 576, 16, 9, 3}, {0, 720, 576, 221, 100, 4}, {0, 720, 576, 5, 4, 1},
        {0, 720, 576, 3, 2, 2},     {0, 720, 576, 0, 0, 1},  {0, 704, 480, 16, 9, 3},    {0, 640, 480, 4, 3, 2},
        {0, 720, 576, 239, 100, 4}, {1, 720, 576, 4, 3, 8},  {1, 720, 576, 16, 9, 3},    {1, 352, 288, 11, 9, 1},
        {1, 352, 288, 0, 1, 1},
    };
    for (const auto& c : cases) {
        MPEG2EncoderParams record = c.mpeg1 ? Mpeg1Record(c.width, c.height) : Mpeg2Record(c.width, c.height);
        record.aspectX = c.x;
        record.aspectY = c.y;
        EXPECT_EQ(FirstPicture(record).sequence.aspectRatio, c.code)
            << (c.mpeg1 ? "MPEG-1 " : "MPEG-2 ") << c.width << "x" << c.height << " " << c.x << ":" << c.y;
    }
}

// profile_and_level_indication: the record's, raised where the stream needs
// more (4:2:2 sampling, B pictures in Simple profile, a size beyond the level).
TEST(Mpeg2EngineHeaders, ProfileAndLevel) {
    // Lower level numbers are higher levels: 10 is Low, 8 Main, 6 High-1440 and 4 High. Main
    // profile at Main level with 1280x720 therefore goes from 0x48 to 0x46, and Low level with
    // 720x576 goes up to 0x48. Simple profile stays at 0x58 with refDistance 1 but becomes Main,
    // 0x48, with 3. For 4:2:2 sampling, Main profile becomes the 4:2:2 profile, whose codes 0x85
    // and 0x82 do not follow the profile and level split; High profile allows 4:2:2 already and
    // stays 0x18.
    const struct {
        int profile, level;
        int width, height;
        int chroma;
        int refDistance;
        int expected;
    } cases[] = {
        {4, 8, 720, 576, YUV420, 3, 0x48},   {1, 4, 1920, 1088, YUV420, 3, 0x14}, {2, 6, 1440, 1088, YUV420, 3, 0x26},
        {3, 10, 352, 288, YUV420, 3, 0x3A},  {5, 8, 720, 576, YUV420, 1, 0x58},   {5, 8, 720, 576, YUV420, 3, 0x48},
        {4, 8, 1280, 720, YUV420, 3, 0x46},  {4, 10, 720, 576, YUV420, 3, 0x48},  {4, 8, 720, 576, YUV422, 3, 0x85},
        {4, 8, 1920, 1080, YUV422, 3, 0x82}, {1, 8, 720, 576, YUV422, 3, 0x18},
    };
    for (const auto& c : cases) {
        MPEG2EncoderParams record = Mpeg2Record(c.width, c.height);
        record.profile = c.profile;
        record.level = c.level;
        record.chromaFormat = c.chroma;
        record.refDistance = c.refDistance;
        // Low enough for Low level too, so the size, the sampling and refDistance are what decide
        // the expected code.
        record.bitRate = 2000000;
        const ParsedPicture p = FirstPicture(record);
        EXPECT_EQ(p.sequence.profileAndLevel, c.expected)
            << c.profile << "@" << c.level << " " << c.width << "x" << c.height << " chroma " << c.chroma;
        // In the sequence extension, chroma_format 1 is 4:2:0 and 2 is 4:2:2.
        EXPECT_EQ(p.sequence.chromaFormat, c.chroma == YUV422 ? 2 : 1);
    }
}

// bit_rate (units of 400 bit/s, rounded up) and vbv_buffer_size, with the
// MPEG-2 extension bits where the values need them, in every rate mode.
TEST(Mpeg2EngineHeaders, BitRateAndVbvBufferSize) {
    constexpr RateControlMode kCbr = RateControlMode::ConstantBitRate;
    constexpr RateControlMode kFixed = RateControlMode::FixedQuantisers;
    constexpr RateControlMode kVbvBound = RateControlMode::FixedWithinVbv;
    // 4,000,001 / 400 is just over 10000 and rounds up to 10001. 300,000,000 / 400 = 750000 is
    // more than the 262143 that 18 bits hold, and a buffer of 2000 is more than the 1023 that 10
    // bits hold, so that row needs the extension bits for both. With fixed quantisers a rate of 0
    // is allowed and is written as 0x3FFFF, all 18 bits set.
    const struct {
        int mpeg1;
        uint32_t bitRate;
        int vbv;
        RateControlMode mode;
        uint32_t value;
    } cases[] = {
        {0, 5000000, 112, kCbr, 12500},      {0, 4000001, 112, kCbr, 10001},   {0, 300000000, 2000, kCbr, 750000},
        {0, 9800000, 224, kVbvBound, 24500}, {0, 8000000, 112, kFixed, 20000}, {0, 0, 112, kFixed, 0x3FFFF},
        {1, 1152000, 20, kCbr, 2880},        {1, 1152000, 20, kFixed, 2880},
    };
    for (const auto& c : cases) {
        MPEG2EncoderParams record = c.mpeg1 ? Mpeg1Record(352, 288) : Mpeg2Record(352, 288);
        record.bitRate = c.bitRate;
        record.vbvBufferSize = c.vbv;
        record.rateControlMode = c.mode;
        const ParsedPicture p = FirstPicture(record);
        const int mode = static_cast<int>(c.mode);
        EXPECT_EQ(p.sequence.bitRateValue, c.value) << c.bitRate << " mode " << mode;
        EXPECT_EQ(p.sequence.vbvBufferSize, static_cast<uint32_t>(c.vbv)) << c.bitRate << " mode " << mode;
        // Only a constant rate states vbv_delay.
        EXPECT_EQ(p.picture.vbvDelay == 0xFFFF, c.mode != kCbr) << c.bitRate;
    }
}

// A level raised for the picture raises the rate and buffer that still hold
// the reset's values to that level's bounds; values set on purpose stay, as
// do reset values at the level asked for. GetInfo answers what the header says.
TEST(Mpeg2EngineHeaders, RaisedLevelTakesItsBoundsForValuesLeftAtReset) {
    constexpr uint32_t kReset = 5000000;
    // A value equal to its reset counterpart counts as untouched; a reset field of 0 marks the
    // value as set on purpose, even when it happens to equal the usual reset value. At 1920x1080
    // in Main profile the level becomes High, so an untouched 5,000,000 turns into 80,000,000
    // bit/s, or 200000 units, and 112 turns into 597. Rate and buffer are judged separately: with
    // 15,000,000 set and the buffer untouched, the header says 37500 and 597.
    const struct {
        const char* name;
        int profile, width, height, chroma;
        uint32_t bitRate, resetBitRate;
        int vbv, resetVbv;
        uint32_t expectedValue;  // 400 bit/s
        uint32_t expectedVbv;
    } cases[] = {
        {"Main level, reset", 4, 720, 576, YUV420, kReset, kReset, 112, 112, 12500, 112},
        {"High level, reset", 4, 1920, 1080, YUV420, kReset, kReset, 112, 112, 200000, 597},
        {"High-1440 level, reset", 4, 1280, 720, YUV420, kReset, kReset, 112, 112, 150000, 448},
        {"High profile, reset", 1, 1920, 1080, YUV420, kReset, kReset, 112, 112, 250000, 746},
        {"4:2:2 High level, reset", 4, 1920, 1080, YUV422, kReset, kReset, 112, 112, 750000, 2880},
        {"rate set, buffer at reset", 4, 1920, 1080, YUV420, 15000000, kReset, 112, 112, 37500, 597},
        {"rate set to the reset value", 4, 1920, 1080, YUV420, kReset, 0, 112, 112, 12500, 597},
        {"both set", 4, 1920, 1080, YUV420, 15000000, 0, 200, 0, 37500, 200},
        {"buffer set to the reset value", 4, 1920, 1080, YUV420, 1000000, 0, 112, 0, 2500, 112},
    };
    for (const auto& c : cases) {
        MPEG2EncoderParams record = Mpeg2Record(c.width, c.height);
        record.profile = c.profile;
        record.chromaFormat = c.chroma;
        record.bitRate = c.bitRate;
        record.resetBitRate = c.resetBitRate;
        record.vbvBufferSize = c.vbv;
        record.resetVbvBufferSize = c.resetVbv;
        // Uses its own engine instead of FirstPicture, because GetInfo has to be asked of the
        // engine that wrote the header.
        MPEG2VideoEncoder engine;
        const std::vector<CodedPicture> coded = Encode(engine, record, Frames(1));
        ASSERT_EQ(coded.size(), 1u) << c.name;
        const ParsedPicture p = ParsePicture(coded[0].bytes);
        EXPECT_EQ(p.sequence.bitRateValue, c.expectedValue) << c.name;
        EXPECT_EQ(p.sequence.vbvBufferSize, c.expectedVbv) << c.name;
        MPEG2EncoderParams info;
        ASSERT_EQ(engine.GetInfo(&info), UMC_OK);
        // GetInfo answers in bit/s. The rates in the table are multiples of 400, so multiplying
        // the header value loses nothing to rounding.
        EXPECT_EQ(info.bitRate, c.expectedValue * 400) << c.name;
        EXPECT_EQ(info.vbvBufferSize, static_cast<int32_t>(c.expectedVbv)) << c.name;
    }
}

// intra_vlc_format, q_scale_type and alternate_scan are stream-wide in
// libavcodec: intra_vlc_format follows the I pictures (they hold nearly all
// intra macroblocks); the other two follow what most pictures of a group ask
// for (the I pictures' value on a tie), but at a constant rate the quantiser
// scale is always the linear one. GetInfo says what is coded.
TEST(Mpeg2EngineHeaders, PerPictureTypeTools) {
    // One value for each picture type, in the order I, P, B, as in the record's own arrays.
    struct Tools {
        int values[3];
    };
    const struct {
        const char* name;
        int refDistance;
        Tools vlc, qScale, scan;
        bool expectVlc, expectQScale, expectScan;
    } cases[] = {
        {"AllOff", 3, {{0, 0, 0}}, {{0, 0, 0}}, {{0, 0, 0}}, false, false, false},
        {"AllOn", 3, {{1, 1, 1}}, {{1, 1, 1}}, {{1, 1, 1}}, true, true, true},
        {"FromVideoInfoHeader", 3, {{1, 1, 0}}, {{0, 1, 1}}, {{0, 0, 0}}, true, true, false},
        {"FromInterlacedInput", 3, {{1, 1, 0}}, {{0, 1, 1}}, {{1, 0, 1}}, true, true, true},
        {"OnlyIAsks", 3, {{0, 1, 1}}, {{1, 0, 0}}, {{1, 0, 0}}, false, false, false},
        {"NoBPicturesPDecides", 1, {{1, 1, 1}}, {{0, 1, 0}}, {{1, 0, 1}}, true, true, false},
    };
    for (const auto& c : cases) {
        for (const RateControlMode mode : {RateControlMode::ConstantBitRate, RateControlMode::FixedQuantisers}) {
            const bool cbr = mode == RateControlMode::ConstantBitRate;
            const std::string name = std::string(c.name) + (cbr ? " at a constant rate" : " fixed");
            MPEG2EncoderParams record = Mpeg2Record(176, 144);
            record.refDistance = c.refDistance;
            record.rateControlMode = mode;
            for (int i = 0; i < 3; ++i) {
                record.intraVlcFormat[i] = c.vlc.values[i];
                record.qScaleType[i] = c.qScale.values[i];
                record.alternateScan[i] = c.scan.values[i];
            }
            // The table holds the outcome for fixed quantisers; at a constant rate the expected
            // value is false whatever the record asks.
            const bool expectQScale = !cbr && c.expectQScale;
            UMC::MPEG2VideoEncoder engine;
            const std::vector<CodedPicture> coded = Encode(engine, record, Frames(8));
            // Checks every coded picture, not just the first, since the flags sit in each
            // picture's coding extension and have to agree throughout the stream.
            for (const CodedPicture& picture : coded) {
                const ParsedPicture p = ParsePicture(picture.bytes);
                EXPECT_EQ(p.picture.intraVlcFormat, c.expectVlc) << name;
                EXPECT_EQ(p.picture.qScaleType, expectQScale) << name;
                EXPECT_EQ(p.picture.alternateScan, c.expectScan) << name;
            }
            MPEG2EncoderParams info;
            ASSERT_EQ(engine.GetInfo(&info), UMC_OK);
            // The answer has the coded value in all three slots, so it can differ from what the
            // record asked for one picture type.
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(info.intraVlcFormat[i], c.expectVlc ? 1 : 0) << name;
                EXPECT_EQ(info.qScaleType[i], expectQScale ? 1 : 0) << name;
                EXPECT_EQ(info.alternateScan[i], c.expectScan ? 1 : 0) << name;
            }
            // The flags tell a decoder how to read the coefficients. A header that disagreed with
            // the way the slices were coded would pass the checks above and show up only here.
            EXPECT_TRUE(test::Decode(coded, false).clean) << name;
        }
    }
}

TEST(Mpeg2EngineHeaders, CustomMatricesAreSentInRasterOrder) {
    MPEG2EncoderParams record = Mpeg2Record(176, 144);
    for (int i = 0; i < 64; ++i) {
        // The DC weight has to be 8. The others run from 11 to 73, all different, so a weight in
        // the wrong place cannot go unnoticed.
        record.intraMatrix[i] = static_cast<int16_t>(i == 0 ? 8 : 10 + i);
        // Steps by 3 along a row and by 1 down a column, so a swap of rows and columns shows:
        // index 1 is 19, index 8 is 17.
        record.nonIntraMatrix[i] = static_cast<int16_t>(16 + (i % 8) * 3 + i / 8);
    }
    // Pass 0 sends only the intra matrix, pass 1 only the non-intra one and pass 2 both, which
    // shows that each load flag follows its own setting.
    for (int which = 0; which < 3; ++which) {
        record.customIntraMatrix = which != 1;
        record.customNonIntraMatrix = which != 0;
        const std::vector<CodedPicture> coded = Encode(record, Frames(6));
        const ParsedPicture p = ParsePicture(coded[0].bytes);
        // Stops before the weights are compared, as a matrix that was not loaded has nothing in
        // the header to compare with.
        ASSERT_EQ(p.sequence.loadIntraMatrix, record.customIntraMatrix != 0);
        ASSERT_EQ(p.sequence.loadNonIntraMatrix, record.customNonIntraMatrix != 0);
        for (int i = 0; i < 64; ++i) {
            if (record.customIntraMatrix) {
                EXPECT_EQ(p.sequence.intraMatrix[i], record.intraMatrix[i]) << i;
            }
            if (record.customNonIntraMatrix) {
                EXPECT_EQ(p.sequence.nonIntraMatrix[i], record.nonIntraMatrix[i]) << i;
            }
        }
        // Six frames give the decoder pictures after the first as well, so the stream is tried
        // beyond its intra picture.
        EXPECT_TRUE(test::Decode(coded, false).clean);
    }
}

// video_format and the colour description as the record gives them; values
// the fields cannot hold, and the forbidden colour code 0, as "unspecified".
TEST(Mpeg2EngineHeaders, SequenceDisplayExtension) {
    // The four expected values are in the order format, primaries, transfer, matrix. In the last
    // row 9 does not fit the three bits of video_format and becomes 5, 300 and -1 do not fit eight
    // bits and become 2, and the valid 7 is kept. In the row of zeros video_format stays 0, a
    // legal value there, while the three colour codes become 2.
    const struct {
        int format, primaries, transfer, matrix;
        int expect[4];
    } cases[] = {
        {1, 5, 5, 5, {1, 5, 5, 5}}, {2, 1, 1, 1, {2, 1, 1, 1}},    {5, 6, 4, 6, {5, 6, 4, 6}},
        {0, 0, 0, 0, {0, 2, 2, 2}}, {9, 300, -1, 7, {5, 2, 2, 7}},
    };
    for (const auto& c : cases) {
        MPEG2EncoderParams record = Mpeg2Record(64, 48);
        record.videoFormat = c.format;
        record.colourPrimaries = c.primaries;
        record.transferCharacteristics = c.transfer;
        record.matrixCoefficients = c.matrix;
        const test::SequenceHeader s = FirstPicture(record).sequence;
        ASSERT_TRUE(s.display);
        EXPECT_TRUE(s.colourDescription);
        EXPECT_EQ(s.videoFormat, c.expect[0]);
        EXPECT_EQ(s.colourPrimaries, c.expect[1]);
        EXPECT_EQ(s.transferCharacteristics, c.expect[2]);
        EXPECT_EQ(s.matrixCoefficients, c.expect[3]);
    }
}

// Every sequence header the engine writes (one before each I picture) carries
// the user data, after its extensions and before the group header.
TEST(Mpeg2EngineHeaders, UserDataInEverySequenceHeader) {
    for (int mpeg1 = 0; mpeg1 < 2; ++mpeg1) {
        MPEG2EncoderParams record = mpeg1 ? Mpeg1Record(64, 48) : Mpeg2Record(64, 48);
        record.gopLength = 5;
        // Holds zeros, bytes above 0x7F and the run 00 00 02, one away from the start code prefix
        // 00 00 01. Treating the data as a C string would cut it short after two bytes. The last
        // byte is not zero, as the engine requires.
        const uint8_t bytes[] = {'i', 'e', 0x00, 0x00, 0x02, 0x80, 0x00, 0x7F, 0xFF, 0x01};
        record.userData = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
        record.userDataLength = sizeof bytes;
        const std::vector<CodedPicture> coded = Encode(record, Frames(20));
        int headers = 0;
        for (const CodedPicture& picture : coded) {
            const ParsedPicture p = ParsePicture(picture.bytes);
            ASSERT_EQ(p.error, "");
            if (!p.sequence.present)
                continue;
            ++headers;
            ASSERT_EQ(p.sequence.userData.size(), 1u);
            EXPECT_EQ(p.sequence.userData[0], Bytes(bytes, bytes + sizeof bytes));
            // Zero doubles as "not seen yet", which works because index 0 is the sequence header
            // itself.
            size_t userAt = 0, groupAt = 0, lastExtension = 0;
            for (size_t i = 0; i < p.startCodes.size(); ++i) {
                if (p.startCodes[i] == 0xB2)
                    userAt = i;
                if (p.startCodes[i] == 0xB8)
                    groupAt = i;
                // Counts extensions only up to the group header, because the picture coding
                // extension after it has the same code 0xB5. MPEG-1 has no extensions, so
                // lastExtension stays 0 and the check below then says that the user data follows
                // the sequence header.
                if (p.startCodes[i] == 0xB5 && groupAt == 0)
                    lastExtension = i;
            }
            EXPECT_LT(lastExtension, userAt);
            EXPECT_EQ(userAt + 1, groupAt);
        }
        EXPECT_EQ(headers, 4);
        EXPECT_TRUE(test::Decode(coded, mpeg1 == 1).clean);
    }
}

// Interlaced streams: progressive_sequence 0, field DCT and motion allowed
// (frame_pred_frame_dct 0), top_field_first from each frame's structure, or
// from interlaceType for a plain frame. Progressive streams always say 0.
TEST(Mpeg2EngineHeaders, FieldOrderPerPicture) {
    constexpr InterlaceType kProgressive = InterlaceType::Progressive;
    constexpr InterlaceType kTopFirst = InterlaceType::TopFieldFirst;
    constexpr InterlaceType kBottomFirst = InterlaceType::BottomFieldFirst;
    // Each row's four structures repeat over the eight frames. PS_TOP_FIELD and PS_BOTTOM_FIELD
    // count as top and bottom field first. Setting fieldPictures makes the stream interlaced even
    // when interlaceType is Progressive, and a plain frame is then top field first. In the last
    // row the stream is progressive, so the structures are ignored and top_field_first is false
    // throughout.
    const struct {
        InterlaceType interlaceType;
        int fieldPictures;
        PictureStructure structure[4];
        bool progressive;
        bool tff[4];
    } cases[] = {
        {kTopFirst, 0, {PS_FRAME, PS_FRAME, PS_FRAME, PS_FRAME}, false, {true, true, true, true}},
        {kBottomFirst, 0, {PS_FRAME, PS_FRAME, PS_FRAME, PS_FRAME}, false, {false, false, false, false}},
        {kBottomFirst,
         0,
         {PS_TOP_FIELD_FIRST, PS_BOTTOM_FIELD_FIRST, PS_FRAME, PS_TOP_FIELD_FIRST},
         false,
         {true, false, false, true}},
        {kTopFirst,
         0,
         {PS_BOTTOM_FIELD_FIRST, PS_TOP_FIELD, PS_BOTTOM_FIELD, PS_FRAME},
         false,
         {false, true, false, true}},
        {kProgressive, 1, {PS_FRAME, PS_BOTTOM_FIELD_FIRST, PS_FRAME, PS_FRAME}, false, {true, false, true, true}},
        {kProgressive,
         0,
         {PS_TOP_FIELD_FIRST, PS_BOTTOM_FIELD_FIRST, PS_TOP_FIELD_FIRST, PS_FRAME},
         true,
         {false, false, false, false}},
    };
    for (const auto& c : cases) {
        MPEG2EncoderParams record = Mpeg2Record(176, 144);
        record.interlaceType = c.interlaceType;
        record.fieldPictures = c.fieldPictures;
        RunOptions options = Frames(8);
        // Captures the table row by reference, which is enough because Encode runs within the same
        // pass of the loop.
        options.structure = [&](int i) { return c.structure[i % 4]; };
        const std::vector<CodedPicture> coded = Encode(record, options);
        ASSERT_EQ(coded.size(), 8u);
        for (const CodedPicture& picture : coded) {
            const ParsedPicture p = ParsePicture(picture.bytes);
            // Pictures arrive in coded order, so the place in display order is worked out from the
            // start time. Times begin one frame period after zero, hence the - 1: at 25 frames a
            // second a start of 0.16 s gives 4 - 1 = 3, the fourth frame. Rounding absorbs the
            // error of the floating-point product.
            const int d = static_cast<int>(std::lround(picture.start * record.frameRate)) - 1;
            // Only outputs that begin with a sequence header carry progressive_sequence; the
            // picture fields below are present in each one.
            if (p.sequence.present) {
                EXPECT_EQ(p.sequence.progressiveSequence, c.progressive);
            }
            EXPECT_EQ(p.picture.topFieldFirst, c.tff[d % 4])
                << "interlaceType " << static_cast<int>(c.interlaceType) << " frame " << d;
            EXPECT_EQ(p.picture.progressiveFrame, c.progressive);
            EXPECT_EQ(p.picture.framePredFrameDct, c.progressive);
        }
        EXPECT_TRUE(test::Decode(coded, false).clean);
    }
}

TEST(Mpeg2EngineHeaders, LowDelayAndMpeg1Fields) {
    MPEG2EncoderParams record = Mpeg2Record(176, 144);
    record.lowDelay = 1;
    // Low delay rules out B pictures, and the engine refuses the record if refDistance is left
    // above 1.
    record.refDistance = 1;
    EXPECT_TRUE(FirstPicture(record).sequence.lowDelay);

    // MPEG-1: no extensions; constrained_parameters_flag only when asked and met.
    for (int asked = 0; asked < 2; ++asked) {
        MPEG2EncoderParams mpeg1 = Mpeg1Record(352, 288);
        mpeg1.constrainedParameters = asked;
        mpeg1.lowDelay = 1;  // no such flag in MPEG-1
        const ParsedPicture p = FirstPicture(mpeg1);
        EXPECT_EQ(p.error, "");
        EXPECT_FALSE(p.sequence.extension);
        EXPECT_FALSE(p.sequence.display);
        EXPECT_FALSE(p.picture.extension);
        EXPECT_EQ(p.sequence.constrainedParameters, asked == 1);
    }
    // 720x576 is 45 x 36 = 1620 macroblocks, far over the 396 that constrained parameters allow;
    // 352x288 is 22 x 18 = 396 and just fits. The record is still taken, only the flag is left
    // off.
    MPEG2EncoderParams large = Mpeg1Record(720, 576);
    large.constrainedParameters = 1;
    EXPECT_FALSE(FirstPicture(large).sequence.constrainedParameters);
}

TEST(Mpeg2EngineHeaders, RefusesRecordsTheStreamCannotCarry) {
    // Static so that the lambdas below can name the arrays without capturing them. The six bytes
    // used from this one contain 00 00 01, the start code prefix, which a reader would take for
    // the end of the user data.
    static char text[] = "ab\0\0\1c";
    // The length of 3 takes in the written zero. A zero at the end would run into the zeros of the
    // next start code, and a reader could not tell the two apart.
    static char trailingZero[] = "ab\0";
    // Some limits come from arithmetic. MPEG-2 splits the width into 12 low bits and an extension,
    // and 4096 leaves the low bits at zero, which is forbidden. The MPEG-1 rate 104857200 / 400 is
    // 262143, all 18 bits set, which means a variable rate there. A buffer of 131072 x 16384 bits
    // is 2^31, one more than an int holds. A buffer of 12 is 196608 bits, less than the 200000
    // that one picture takes at 5,000,000 bit/s and 25 frames a second.
    const struct {
        const char* name;
        // Changes a record that is good otherwise, so the refusal can be put down to the named
        // setting. Rows that set a second field do so to bring the limit into force, such as the
        // mode in which vbrQuantiser is used.
        std::function<void(MPEG2EncoderParams&)> change;
    } cases[] = {
        {"width 0", [](auto& r) { r.width = 0; }},
        {"height -576", [](auto& r) { r.height = -576; }},
        {"MPEG-2 width 4096", [](auto& r) { r.width = 4096; }},
        {"MPEG-2 height 16384", [](auto& r) { r.height = 16384; }},
        {"MPEG-1 width 4096", [](auto& r) { r.streamType = StreamType::Mpeg1, r.width = 4096; }},
        {"stream type 2", [](auto& r) { r.streamType = static_cast<StreamType>(2); }},
        {"chroma 4:4:4", [](auto& r) { r.chromaFormat = YUV444; }},
        {"MPEG-1 chroma 4:2:2", [](auto& r) { r.streamType = StreamType::Mpeg1, r.chromaFormat = YUV422; }},
        {"chroma YV12", [](auto& r) { r.chromaFormat = YV12; }},
        {"frame rate 0", [](auto& r) { r.frameRate = 0.0; }},
        {"frame rate NaN", [](auto& r) { r.frameRate = std::nan(""); }},
        {"profile 0", [](auto& r) { r.profile = 0; }},
        {"profile 6", [](auto& r) { r.profile = 6; }},
        {"level 5", [](auto& r) { r.level = 5; }},
        {"rate control 0", [](auto& r) { r.rateControlMode = static_cast<RateControlMode>(0); }},
        {"rate control 4", [](auto& r) { r.rateControlMode = static_cast<RateControlMode>(4); }},
        {"bit rate 0 at a constant rate", [](auto& r) { r.bitRate = 0; }},
        {"bit rate 0 in VBV-bound mode",
         [](auto& r) { r.rateControlMode = RateControlMode::FixedWithinVbv, r.bitRate = 0; }},
        {"MPEG-1 bit rate past 18 bits",
         [](auto& r) { r.streamType = StreamType::Mpeg1, r.bitRate = 104857200, r.vbvBufferSize = 1023; }},
        {"vbv 0", [](auto& r) { r.vbvBufferSize = 0; }},
        {"MPEG-1 vbv 1024", [](auto& r) { r.streamType = StreamType::Mpeg1, r.vbvBufferSize = 1024; }},
        {"vbv past libavcodec's int", [](auto& r) { r.vbvBufferSize = 131072; }},
        {"vbv below one picture", [](auto& r) { r.vbvBufferSize = 12; }},
        {"N 0", [](auto& r) { r.gopLength = 0; }},
        {"N 591", [](auto& r) { r.gopLength = 591; }},
        {"M 0", [](auto& r) { r.refDistance = 0; }},
        {"M 9", [](auto& r) { r.refDistance = 9; }},
        {"low delay with B pictures", [](auto& r) { r.lowDelay = 1; }},
        {"interlaceType 1", [](auto& r) { r.interlaceType = static_cast<InterlaceType>(1); }},
        {"quantiser 32", [](auto& r) { r.rateControlMode = RateControlMode::FixedQuantisers, r.vbrQuantiser[1] = 32; }},
        {"quantiser -1", [](auto& r) { r.rateControlMode = RateControlMode::FixedWithinVbv, r.vbrQuantiser[2] = -1; }},
        {"non-linear quantiser 29",
         [](auto& r) {
             // 29 is within the linear range, where even 31 is taken, so the refusal comes from
             // the non-linear scale. All three types ask for it, which settles the vote whatever
             // the mix of pictures.
             r.rateControlMode = RateControlMode::FixedQuantisers, r.vbrQuantiser[0] = 29;
             r.qScaleType[0] = r.qScaleType[1] = r.qScaleType[2] = 1;
         }},
        {"intra matrix weight 0", [](auto& r) { r.customIntraMatrix = 1, r.intraMatrix[5] = 0; }},
        {"intra matrix weight 256", [](auto& r) { r.customIntraMatrix = 1, r.intraMatrix[5] = 256; }},
        {"intra matrix DC 16", [](auto& r) { r.customIntraMatrix = 1, r.intraMatrix[0] = 16; }},
        {"non-intra weight 0", [](auto& r) { r.customNonIntraMatrix = 1, r.nonIntraMatrix[63] = 0; }},
        {"user data with a start code", [](auto& r) { r.userData = text, r.userDataLength = 6; }},
        {"user data ending in zero", [](auto& r) { r.userData = trailingZero, r.userDataLength = 3; }},
        {"user data length without data", [](auto& r) { r.userData = nullptr, r.userDataLength = 4; }},
        {"user data length -1", [](auto& r) { r.userDataLength = -1; }},
    };
    for (const auto& c : cases) {
        MPEG2EncoderParams record = Mpeg2Record(720, 576);
        c.change(record);
        MPEG2VideoEncoder engine;
        EXPECT_EQ(engine.InitEngine(&record), UMC_ERR_INVALID_PARAMS) << c.name;
        // A size of 0 is how a closed engine shows itself, so a refused record must not leave the
        // engine half open.
        EXPECT_EQ(engine.MaxPictureBytes(), 0u) << c.name;
    }
    // The same engine after a refusal is closed, and takes a good record again.
    MPEG2VideoEncoder engine;
    MPEG2EncoderParams good = Mpeg2Record(720, 576);
    ASSERT_EQ(engine.InitEngine(&good), UMC_OK);
    MPEG2EncoderParams bad = good;
    bad.width = 0;
    // The engine is open at this point: a refused record closes it instead of leaving the earlier
    // settings in force.
    EXPECT_EQ(engine.InitEngine(&bad), UMC_ERR_INVALID_PARAMS);
    EXPECT_EQ(engine.MaxPictureBytes(), 0u);
    EXPECT_EQ(engine.InitEngine(&good), UMC_OK);
}

// Values at the edges of what the fields hold are taken.
TEST(Mpeg2EngineHeaders, TakesTheLargestCodableValues) {
    // Several rows sit one step inside a limit of the refusal test: 1023 against 1024 for the
    // MPEG-1 buffer, 590 against 591 for N, 8 against 9 for M and 31 against 32 for the quantiser.
    // Width 4097 is taken although 4096 is not, because its low 12 bits are 1 and not zero. A bit
    // rate of 0 is fine with fixed quantisers, which do not need one. The wide rows use a height
    // of 16 to keep the picture small.
    const struct {
        const char* name;
        std::function<void(MPEG2EncoderParams&)> change;
    } cases[] = {
        {"MPEG-1 width 4095", [](auto& r) { r.streamType = StreamType::Mpeg1, r.width = 4095, r.height = 16; }},
        {"MPEG-2 width 4097", [](auto& r) { r.width = 4097, r.height = 16; }},
        {"MPEG-1 vbv 1023", [](auto& r) { r.streamType = StreamType::Mpeg1, r.vbvBufferSize = 1023; }},
        {"N 590", [](auto& r) { r.gopLength = 590; }},
        {"M 8", [](auto& r) { r.refDistance = 8; }},
        {"quantiser 31", [](auto& r) { r.rateControlMode = RateControlMode::FixedQuantisers, r.vbrQuantiser[0] = 31; }},
        {"bit rate 0 with fixed quantisers",
         [](auto& r) { r.rateControlMode = RateControlMode::FixedQuantisers, r.bitRate = 0; }},
        {"16 threads and more", [](auto& r) { r.threadCount = 40; }},
    };
    for (const auto& c : cases) {
        MPEG2EncoderParams record = Mpeg2Record(720, 576);
        c.change(record);
        MPEG2VideoEncoder engine;
        // Only opening the engine is tested; no frame is encoded with these settings here.
        EXPECT_EQ(engine.InitEngine(&record), UMC_OK) << c.name;
    }
}

}  // namespace
