/*
 * Checks the output side of YUV4MPEG2: the header line made from a sequence's properties, decoder
 * samples rearranged into planes, and a writer that puts both into a FILE. The conversion tests
 * use tiny pictures whose values show where each byte came from. The writer test reads its
 * temporary file back and compares the whole content. The FILE stays with the caller, who closes
 * it after the writer is gone.
 */
#include "y4m_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using namespace vantor::tool;

TEST(Y4mWriter, HeaderCarriesTheStreamsRateAspectFieldsAndSiting) {
    struct Case {
        SequenceHeaderInfo info;
        PictureFormat format;
        const char* header;
    };
    auto info = [](bool mpeg2, uint32_t w, uint32_t h, unsigned aspect, uint32_t num, uint32_t den, bool progressive) {
        SequenceHeaderInfo i;
        i.mpeg2 = mpeg2;
        i.width = w;
        i.height = h;
        i.aspectRatioCode = aspect;
        i.frameRateNumerator = num;
        i.frameRateDenominator = den;
        i.progressiveSequence = progressive;
        return i;
    };
    // For MPEG-2 the aspect code gives the shape of the whole picture, so the pixel ratio depends
    // on the size: code 2 is 4:3, and 4/3 × 576/720 = 16:15; code 3 is 16:9, and 16/9 × 480/720 =
    // 32:27. For MPEG-1 the code gives the pixel ratio itself. Code 9 has no meaning in MPEG-2 and
    // comes out as 0:0, unknown. A sequence that isn't progressive gets I?, since its header
    // doesn't tell which field is first.
    const Case cases[] = {
        {info(true, 720, 576, 1, 25, 1, true), PictureFormat::Yv12, "YUV4MPEG2 W720 H576 F25:1 Ip A1:1 C420mpeg2\n"},
        {info(true, 720, 576, 2, 25, 1, false), PictureFormat::Yv12, "YUV4MPEG2 W720 H576 F25:1 I? A16:15 C420mpeg2\n"},
        {info(true, 720, 480, 3, 30000, 1001, true), PictureFormat::Yuy2,
         "YUV4MPEG2 W720 H480 F30000:1001 Ip A32:27 C422\n"},
        {info(false, 352, 288, 1, 25, 1, true), PictureFormat::Yv12, "YUV4MPEG2 W352 H288 F25:1 Ip A1:1 C420jpeg\n"},
        {info(false, 352, 240, 12, 30000, 1001, true), PictureFormat::Yv12,
         "YUV4MPEG2 W352 H240 F30000:1001 Ip A200:219 C420jpeg\n"},
        {info(true, 720, 576, 9, 25, 1, true), PictureFormat::Yv12, "YUV4MPEG2 W720 H576 F25:1 Ip A0:0 C420mpeg2\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Y4mStreamHeader(Y4mInfoFromSequence(c.info), c.format), c.header);
}

// A 5 × 3 picture: odd sizes put the chroma planes at (w + 1) / 2 × (h + 1) / 2.
TEST(Y4mWriter, Yv12SamplesBecomeYuvPlaneOrder) {
    // 15 luma samples, then two chroma planes of 3 × 2 = 6 each.
    std::vector<uint8_t> sample(15 + 6 + 6);
    for (size_t i = 0; i < 15; ++i)
        sample[i] = static_cast<uint8_t>(i);
    for (size_t i = 0; i < 6; ++i) {
        sample[15 + i] = static_cast<uint8_t>(100 + i);  // V
        sample[21 + i] = static_cast<uint8_t>(200 + i);  // U
    }
    std::vector<uint8_t> planes;
    std::string error;
    ASSERT_TRUE(Y4mFramePlanes(PictureFormat::Yv12, 5, 3, sample.data(), sample.size(), &planes, &error)) << error;
    std::vector<uint8_t> expected(sample.begin(), sample.begin() + 15);
    // U, stored last in the sample, comes first here: YV12 keeps V before U, while the file wants
    // U before V.
    expected.insert(expected.end(), sample.begin() + 21, sample.end());
    expected.insert(expected.end(), sample.begin() + 15, sample.begin() + 21);
    EXPECT_EQ(planes, expected);
}

// 3 × 2 YUY2 rows take 8 bytes (padded to four); the odd last pixel has its own pair.
TEST(Y4mWriter, Yuy2SamplesBecomePlanar422) {
    // Each four bytes are Y U Y V, so the 50s are U and the 70s are V. Pixel 12 takes its chroma
    // from 51 and 71; the 0 between them fills the pair and must not reach the luma plane.
    const std::vector<uint8_t> sample = {10, 50, 11, 70, 12, 51, 0, 71,  //
                                         20, 52, 21, 72, 22, 53, 0, 73};
    std::vector<uint8_t> planes;
    std::string error;
    ASSERT_TRUE(Y4mFramePlanes(PictureFormat::Yuy2, 3, 2, sample.data(), sample.size(), &planes, &error)) << error;
    // Chroma is halved across but not down: two samples in each of the two rows, where 4:2:0 would
    // keep one row.
    const std::vector<uint8_t> expected = {10, 11, 12, 20, 21, 22, 50, 51, 52, 53, 70, 71, 72, 73};
    EXPECT_EQ(planes, expected);
}

TEST(Y4mWriter, RefusesRgbAndShortSamples) {
    std::vector<uint8_t> planes;
    std::string error;
    // 64 bytes are enough for a 4 × 4 picture in each of the formats below, so RGB is refused for
    // its format and not for its size. The other two are one byte short by the size passed in:
    // YV12 needs 16 + 4 + 4 = 24, YUY2 4 × 8 = 32.
    const std::vector<uint8_t> sample(4 * 4 * 4);
    EXPECT_FALSE(Y4mFramePlanes(PictureFormat::Rgb32, 4, 4, sample.data(), sample.size(), &planes, &error));
    EXPECT_NE(error.find("rgb32"), std::string::npos);
    EXPECT_FALSE(Y4mFramePlanes(PictureFormat::Rgb24, 4, 4, sample.data(), sample.size(), &planes, &error));
    EXPECT_FALSE(Y4mFramePlanes(PictureFormat::Yv12, 4, 4, sample.data(), 23, &planes, &error));
    EXPECT_NE(error.find("23 bytes"), std::string::npos);
    EXPECT_FALSE(Y4mFramePlanes(PictureFormat::Yuy2, 4, 4, sample.data(), 31, &planes, &error));
}

std::string ReadBack(FILE* f) {
    // The stream was last written to, so it has to be flushed or repositioned before it may be
    // read.
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    return text;
}

TEST(Y4mWriter, WritesTheHeaderOnceThenFrameRecords) {
    // Rate, scan and siting are left unset: F25:1, Ip and C420mpeg2 in the expected header come
    // from the defaults.
    Y4mStreamInfo info;
    info.width = 2;
    info.height = 2;
    info.aspectX = info.aspectY = 1;
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        // The inner scope destroys the writer before the file is read back.
        Y4mWriter writer(f, info, PictureFormat::Yv12);
        const uint8_t a[6] = {1, 2, 3, 4, 'V', 'U'};
        const uint8_t b[6] = {5, 6, 7, 8, 'v', 'u'};
        std::string error;
        ASSERT_TRUE(writer.WriteFrame(a, sizeof a, &error));
        ASSERT_TRUE(writer.WriteFrame(b, sizeof b, &error));
        ASSERT_TRUE(writer.Finish(&error));
    }
    // The expected text is built from a literal that would end at a zero byte, so the samples
    // avoid 0. The letters after \x04 and \x08 must not be hex digits, or they would become part
    // of the escape.
    EXPECT_EQ(ReadBack(f), std::string("YUV4MPEG2 W2 H2 F25:1 Ip A1:1 C420mpeg2\n"
                                       "FRAME\n\x01\x02\x03\x04UV"
                                       "FRAME\n\x05\x06\x07\x08uv"));
    std::fclose(f);

    // No pictures: still a valid (empty) stream.
    f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        Y4mWriter writer(f, info, PictureFormat::Yv12);
        std::string error;
        ASSERT_TRUE(writer.Finish(&error));
    }
    EXPECT_EQ(ReadBack(f), "YUV4MPEG2 W2 H2 F25:1 Ip A1:1 C420mpeg2\n");
    std::fclose(f);
}

}  // namespace
