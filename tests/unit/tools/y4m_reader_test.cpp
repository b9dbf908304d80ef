/*
 * Checks YUV4MPEG2 reading at two levels: the stream header line parsed alone from a string, then
 * a reader that opens a file and hands out the planes of one frame per call. The file tests write
 * their bytes to a temporary file, open it, step through NextFrame until it returns false, and
 * delete the file at the end. That false covers both the end of the file and a damaged record, so
 * the error string tells the two apart. Refusals are matched by a fragment of the message, not by
 * its whole text.
 */
#include "y4m_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace vantor::tool;

// The running test's name goes into the path, so two tests may use the same `name` without sharing
// a file. current_test_info() is null outside a running test, so call this from test code only.
std::string TempFile(const std::string& name) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + "y4m_reader_" + info->name() + "_" + name;
}

std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = TempFile(name);
    // Binary mode: text mode may turn each \n into two bytes, and the size and byte-count checks
    // would then fail.
    FILE* f = std::fopen(path.c_str(), "wb");
    // An ASSERT can't be used here, because it returns without a value and this function returns a
    // string.
    EXPECT_NE(f, nullptr);
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

// A 4x2 frame: 8 luma bytes, 2 Cb, 2 Cr, each numbered from `first`.
std::string Planes(char first) {
    // Planes('a') is "abcdefghijkl": luma a to h, Cb i and j, Cr k and l.
    std::string planes;
    for (int i = 0; i < 12; ++i)
        planes.push_back(static_cast<char>(first + i));
    return planes;
}

TEST(Y4mStreamHeader, ReadsTheTagsWhateverTheirOrderAndSpacing) {
    struct Case {
        const char* line;
        uint32_t width, height, rateNum, rateDen, aspectX, aspectY;
        Y4mInterlace interlace;
        const char* chroma;
    };
    // A missing A tag and A1:0 both read as 0:0, and a missing C tag as an empty string. Im and I?
    // both give Unknown. The third line puts H before W, doubles some spaces and ends with a tag
    // the parser doesn't know, which must not stop it. 65535 is the largest width taken; 65536 is
    // refused in the next test.
    const Case cases[] = {
        {"YUV4MPEG2 W720 H576 F25:1 Ip A16:15 C420mpeg2 XYSCSS=420MPEG2", 720, 576, 25, 1, 16, 15,
         Y4mInterlace::Progressive, "420mpeg2"},
        {"YUV4MPEG2 W352 H288 F30000:1001 It A0:0", 352, 288, 30000, 1001, 0, 0, Y4mInterlace::TopFieldFirst, ""},
        {"YUV4MPEG2  H2 W4 Ib F1:1 C420jpeg  Zlater-tag", 4, 2, 1, 1, 0, 0, Y4mInterlace::BottomFieldFirst, "420jpeg"},
        {"YUV4MPEG2 W4 H2 F50:1 Im C420paldv A1:0", 4, 2, 50, 1, 0, 0, Y4mInterlace::Unknown, "420paldv"},
        {"YUV4MPEG2 W65535 H1 F24000:1001 I? C420", 65535, 1, 24000, 1001, 0, 0, Y4mInterlace::Unknown, "420"},
    };
    for (const Case& c : cases) {
        Y4mInfo info;
        std::string error;
        ASSERT_TRUE(ParseY4mStreamHeader(c.line, &info, &error)) << c.line << ": " << error;
        EXPECT_EQ(info.width, c.width) << c.line;
        EXPECT_EQ(info.height, c.height) << c.line;
        EXPECT_EQ(info.rateNumerator, c.rateNum) << c.line;
        EXPECT_EQ(info.rateDenominator, c.rateDen) << c.line;
        EXPECT_EQ(info.aspectX, c.aspectX) << c.line;
        EXPECT_EQ(info.aspectY, c.aspectY) << c.line;
        EXPECT_EQ(info.interlace, c.interlace) << c.line;
        EXPECT_EQ(info.chroma, c.chroma) << c.line;
    }
}

TEST(Y4mStreamHeader, RefusesWhatIsNot8Bit420OrCannotBeRead) {
    const struct {
        const char* line;
        const char* why;
    } cases[] = {
        {"YUV4MPEG W4 H2 F1:1", "not a YUV4MPEG2"},
        {"YUV4MPEG2X W4 H2 F1:1", "not a YUV4MPEG2"},
        {"", "not a YUV4MPEG2"},
        {"YUV4MPEG2 H2 F25:1", "picture size"},
        {"YUV4MPEG2 W4 F25:1", "picture size"},
        {"YUV4MPEG2 W4 H2", "frame rate"},
        {"YUV4MPEG2 W0 H2 F1:1", "width"},
        {"YUV4MPEG2 W65536 H2 F1:1", "width"},
        {"YUV4MPEG2 W99999999999 H2 F1:1", "width"},
        {"YUV4MPEG2 W-4 H2 F1:1", "width"},
        {"YUV4MPEG2 W4 H2x F1:1", "height"},
        {"YUV4MPEG2 W4 H2 F25:0", "frame rate"},
        {"YUV4MPEG2 W4 H2 F0:0", "frame rate"},
        {"YUV4MPEG2 W4 H2 F25", "frame rate"},
        {"YUV4MPEG2 W4 H2 F1:1 Ix", "interlace"},
        {"YUV4MPEG2 W4 H2 F1:1 A1", "aspect"},
        {"YUV4MPEG2 W4 H2 F1:1 C422", "not 8-bit 4:2:0"},
        {"YUV4MPEG2 W4 H2 F1:1 C444", "not 8-bit 4:2:0"},
        {"YUV4MPEG2 W4 H2 F1:1 Cmono", "not 8-bit 4:2:0"},
        {"YUV4MPEG2 W4 H2 F1:1 C420p10", "not 8-bit 4:2:0"},
    };
    // A missing tag and a bad value give different messages for the size: no W at all is "picture
    // size", W0 is "width". YUV4MPEG2X and C420p10 begin with accepted words, so comparing a
    // prefix would let them through.
    for (const auto& c : cases) {
        Y4mInfo info;
        std::string error;
        EXPECT_FALSE(ParseY4mStreamHeader(c.line, &info, &error)) << c.line;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.line << ": " << error;
    }
}

TEST(Y4mReader, HandsOutEachFramesPlanesAndRewinds) {
    // The two records differ in length, 6 + 12 = 18 bytes and 11 + 12 = 23, because the second
    // FRAME line carries a parameter. Their sum of 41 is no multiple of 18, so frames can't be
    // counted from the size.
    const std::string path = WriteFile("two.y4m", "YUV4MPEG2 W4 H2 F25:1 Ip\nFRAME\n" + Planes('a') +
                                                      "FRAME Ixyz\n" + Planes('A'));
    Y4mReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(path, &error)) << error;
    EXPECT_EQ(reader.Info().FrameBytes(), 12u);
    const uint8_t* planes = nullptr;
    for (char first : {'a', 'A'}) {
        ASSERT_TRUE(reader.NextFrame(&planes, &error)) << error;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(planes), 12), Planes(first));
    }
    EXPECT_FALSE(reader.NextFrame(&planes, &error));
    EXPECT_EQ(error, "") << "the end of the file is no error";
    EXPECT_EQ(reader.FramesRead(), 2u);
    // BytesRead counts the header and FRAME lines as well as the planes, or it would fall short of
    // the file size here.
    EXPECT_EQ(reader.BytesRead(), reader.FileSize());
    EXPECT_EQ(reader.FramesBySize(), 0u) << "a frame header with parameters: the size tells nothing";

    // Rewinding after the end makes the first frame readable again and restarts the count:
    // FramesRead is 1 below, not 3.
    ASSERT_TRUE(reader.Rewind(&error)) << error;
    ASSERT_TRUE(reader.NextFrame(&planes, &error)) << error;
    EXPECT_EQ(planes[0], 'a');
    EXPECT_EQ(reader.FramesRead(), 1u);
    std::remove(path.c_str());

    // Odd sizes round the chroma planes up: 3x3 has 9 + 2 x 4 bytes.
    const std::string plain =
        WriteFile("odd.y4m", "YUV4MPEG2 W3 H3 F25:1\nFRAME\n" + std::string(17, 'x') + "FRAME\n" + std::string(17, 'y'));
    Y4mReader odd;
    ASSERT_TRUE(odd.Open(plain, &error)) << error;
    // Both FRAME lines are bare here, so each record is 6 + 17 = 23 bytes and the 46 bytes after
    // the stream header make two frames, known before any is read.
    EXPECT_EQ(odd.FramesBySize(), 2u);
    ASSERT_TRUE(odd.NextFrame(&planes, &error)) << error;
    ASSERT_TRUE(odd.NextFrame(&planes, &error)) << error;
    // Index 16 is the last of the 17 bytes, so the rounded-up chroma belongs to the second frame
    // to its end.
    EXPECT_EQ(planes[16], 'y');
    std::remove(plain.c_str());
}

TEST(Y4mReader, NamesTheFileAndTheFrameThatIsWrong) {
    const std::string header = "YUV4MPEG2 W4 H2 F25:1\n";
    // `opens` marks where the fault shows. Open checks the stream header only, so a bad or missing
    // FRAME record passes it and comes up in NextFrame. The MPEG bytes need an explicit length
    // because they start with zeros, which would end a plain literal.
    const struct {
        const char* name;
        std::string bytes;
        bool opens;
        const char* why;
    } cases[] = {
        {"empty.y4m", "", false, "is empty"},
        {"mpeg.y4m", std::string("\0\0\1\xB3\x2D\x02\x40\x33", 8), false, "not a YUV4MPEG2"},
        {"c422.y4m", "YUV4MPEG2 W4 H2 F25:1 C422\n", false, "4:2:0"},
        {"cut.y4m", header + "FRAME\n" + Planes('a') + "FRAME\n" + Planes('a').substr(0, 5), true,
         "ends inside frame 2 (5 of its 12 bytes)"},
        {"junk.y4m", header + "FRAME\n" + Planes('a') + "FRAMES\n" + Planes('a'), true,
         "frame 2 does not start with a FRAME record"},
        {"noframe.y4m", header + Planes('a'), true, "frame 1 does not start with a FRAME record"},
    };
    for (const auto& c : cases) {
        const std::string path = WriteFile(c.name, c.bytes);
        Y4mReader reader;
        std::string error;
        ASSERT_EQ(reader.Open(path, &error), c.opens) << c.name << ": " << error;
        if (c.opens) {
            const uint8_t* planes = nullptr;
            // Runs until a call fails. The message checked below is from that last call, or from
            // Open when the file was refused.
            while (reader.NextFrame(&planes, &error)) {
            }
        }
        EXPECT_NE(error.find(c.why), std::string::npos) << c.name << ": " << error;
        // Position 0 means that the message begins with the path.
        EXPECT_EQ(error.find(path), 0u) << error;
        std::remove(path.c_str());
    }
    // TempFile only builds a name, so no file exists at this path.
    Y4mReader missing;
    std::string error;
    EXPECT_FALSE(missing.Open(TempFile("missing.y4m"), &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

}  // namespace
