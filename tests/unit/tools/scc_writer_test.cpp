/*
 * Checks how timed caption byte pairs become a Scenarist SCC file. Pairs go in through AddPair in
 * picture order, consecutive pictures share a line, and Text or WriteFile gives the result with a
 * timecode before each burst. The label arithmetic is tested on its own through SccTimecode, and
 * where popen exists ffmpeg reads a written file back.
 */
#include "scc_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/caption_stream.h"

namespace vantor::tool {
namespace {

// Times count in units of 100 ns.
constexpr int64_t kSecond = 10000000;

struct TimecodeCase {
    int64_t time;
    uint32_t num, den;
    const char* label;
};

TEST(SccTimecode, FollowsThePictureClock) {
    // At 30000/1001 picture 1800 is labelled ;02 because two labels were skipped. After ten
    // minutes 9 × 2 = 18 are gone, so picture 17982 reads 00:10:00;00. At 60000/1001 four labels
    // go each time, hence ;04. A negative time becomes zero.
    const TimecodeCase cases[] = {
        {0, 25, 1, "00:00:00:00"},
        {kSecond * 24 / 25, 25, 1, "00:00:00:24"},
        {kSecond * 3725 + kSecond / 25, 25, 1, "01:02:05:01"},
        {kSecond, 30, 1, "00:00:01:00"},
        {kSecond * 5 / 24, 24000, 1001, "00:00:00:05"},
        // Drop-frame labels skip ;00 and ;01 at each minute but every tenth.
        {1799 * kSecond * 1001 / 30000, 30000, 1001, "00:00:59;29"},
        {1800 * kSecond * 1001 / 30000, 30000, 1001, "00:01:00;02"},
        {17982 * kSecond * 1001 / 30000, 30000, 1001, "00:10:00;00"},
        {3600 * kSecond * 1001 / 60000, 60000, 1001, "00:01:00;04"},
        // Picture times a little off the grid still name their picture.
        {1800 * kSecond * 1001 / 30000 + 1, 30000, 1001, "00:01:00;02"},
        {-5, 25, 1, "00:00:00:00"},
    };
    for (const TimecodeCase& c : cases)
        EXPECT_EQ(SccTimecode(c.time, c.num, c.den), c.label) << c.time << " at " << c.num << "/" << c.den;
}

TEST(SccWriter, OneLinePerBurstOfConsecutivePictures) {
    SccWriter writer(25, 1);
    const int64_t frame = kSecond / 25;
    writer.AddPair(0, 0x94, 0x20);
    writer.AddPair(frame, 0x94, 0x20);
    writer.AddPair(2 * frame, 0x80, 0x80);  // null: ends the burst
    writer.AddPair(3 * frame, 0xc8, 0xc5);
    // Nothing was added for picture 4, so this pair starts a new line even without a null pair.
    writer.AddPair(5 * frame, 0x94, 0x2f);  // a picture later than the next
    EXPECT_EQ(writer.Text(),
              "Scenarist_SCC V1.0\n"
              "\n"
              "00:00:00:00\t9420 9420\n"
              "\n"
              "00:00:00:03\tc8c5\n"
              "\n"
              "00:00:00:05\t942f\n");
}

TEST(SccWriter, EmptyWithoutCaptions) {
    SccWriter writer(25, 1);
    writer.AddPair(0, 0x80, 0x80);
    EXPECT_EQ(writer.Text(), "Scenarist_SCC V1.0\n");
}

#if !defined(_WIN32)
std::string CommandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, p)) > 0)
            out.append(chunk, n);
        pclose(p);
    }
    return out;
}

// ffmpeg's SCC reader and 608 decoder: what players built on them show.
TEST(SccWriter, FfmpegReadsTheCaptionText) {
    const std::string path = ::testing::TempDir() + "scc_writer_test.scc";
    SccWriter writer(30000, 1001);
    int64_t picture = 0;
    auto add = [&](const std::vector<test::CcPair>& pairs) {
        for (const test::CcPair& p : pairs)
            writer.AddPair(picture++ * kSecond * 1001 / 30000, p.bytes[0], p.bytes[1]);
        // The gap of 30 pictures ends the burst, so the next caption gets its own line and
        // timecode.
        picture += 30;
    };
    add(test::PopOnCaption("FIRST CAPTION"));
    add(test::PopOnCaption("SECOND ONE"));
    add(test::EraseDisplayedCaption());
    std::string error;
    ASSERT_TRUE(writer.WriteFile(path, &error)) << error;
    // Errors are merged into the output so that a failed check prints them.
    const std::string srt = CommandOutput("ffmpeg -v error -i '" + path + "' -f srt - 2>&1");
    EXPECT_NE(srt.find("FIRST CAPTION"), std::string::npos) << srt;
    EXPECT_NE(srt.find("SECOND ONE"), std::string::npos) << srt;
    std::remove(path.c_str());
}
#endif

}  // namespace
}  // namespace vantor::tool
