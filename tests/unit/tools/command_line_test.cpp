#include "command_line.h"

#include <gtest/gtest.h>

#include <set>

#include "sample_cutter.h"

namespace {

using namespace vantor::tool;

TEST(CommandLine, ReadsDecodeOptionsInAnyOrderAndForm) {
    const CommandLine line =
        ParseCommandLine({"decode", "--cut=random:9", "in.vob", "--format", "YUY2", "-o", "out.Y4M", "--threads=3"});
    ASSERT_EQ(line.command, Command::Decode) << line.error;
    EXPECT_EQ(line.decode.input, "in.vob");
    EXPECT_EQ(line.decode.output, "out.Y4M");
    EXPECT_EQ(line.decode.outputKind, OutputKind::Y4m);
    EXPECT_EQ(line.decode.format, PictureFormat::Yuy2);
    EXPECT_TRUE(line.decode.cut.random);
    EXPECT_EQ(line.decode.cut.seed, 9u);
    EXPECT_EQ(line.decode.threads, 3u);

    const CommandLine defaults = ParseCommandLine({"decode", "in.m2v", "--output", "null"});
    ASSERT_EQ(defaults.command, Command::Decode) << defaults.error;
    EXPECT_EQ(defaults.decode.outputKind, OutputKind::Null);
    EXPECT_EQ(defaults.decode.format, PictureFormat::Yv12);
    EXPECT_FALSE(defaults.decode.cut.random);
    EXPECT_EQ(defaults.decode.cut.bytes, 65536u);
    EXPECT_EQ(defaults.decode.threads, 0u);

    for (const char* raw : {"o.yuv", "o.rgb", "o.raw"}) {
        const CommandLine l = ParseCommandLine({"decode", "in", "-o", raw, "-f", "rgb24", "--cut", "7"});
        ASSERT_EQ(l.command, Command::Decode) << l.error;
        EXPECT_EQ(l.decode.outputKind, OutputKind::Raw);
        EXPECT_EQ(l.decode.cut.bytes, 7u);
    }
    EXPECT_TRUE(line.decode.threadsGiven);
    EXPECT_FALSE(defaults.decode.threadsGiven);
    EXPECT_FALSE(defaults.decode.registered);
    EXPECT_TRUE(ParseCommandLine({"decode", "in", "-o", "null", "--registered"}).decode.registered);
    EXPECT_TRUE(ParseCommandLine({"decode", "in", "-o", "null", "--threads", "0"}).decode.threadsGiven);
    EXPECT_EQ(ParseCommandLine({"register"}).command, Command::Register);
    EXPECT_EQ(ParseCommandLine({"unregister"}).command, Command::Unregister);
    EXPECT_EQ(ParseCommandLine({"filters"}).command, Command::Filters);
    EXPECT_EQ(ParseCommandLine({"filters", "--help"}).command, Command::Help);
    EXPECT_EQ(ParseCommandLine({"--help"}).command, Command::Help);
    EXPECT_EQ(ParseCommandLine({"decode", "--help"}).command, Command::Help);
    EXPECT_NE(UsageText().find("vantor decode IN -o OUT"), std::string::npos);
}

TEST(CommandLine, RefusesWhatItCannotDo) {
    struct Case {
        std::vector<std::string> args;
        const char* why;
    };
    const Case cases[] = {
        {{}, "no command"},
        {{"encode", "x"}, "unknown command"},
        {{"decode", "-o", "x.yuv"}, "input"},
        {{"decode", "in"}, "output"},
        {{"decode", "in", "-o"}, "needs a value"},
        {{"decode", "in", "-o", "x.mp4"}, "cannot tell"},
        {{"decode", "in", "-o", "x.y4m", "--format", "rgb32"}, "YUV"},
        {{"decode", "in", "-o", "x.yuv", "--format", "nv12"}, "--format"},
        {{"decode", "in", "-o", "x.yuv", "--threads", "65"}, "--threads"},
        {{"decode", "in", "-o", "x.yuv", "--threads", "-1"}, "--threads"},
        {{"decode", "in", "-o", "x.yuv", "--bogus"}, "unknown option"},
        {{"decode", "in", "more", "-o", "x.yuv"}, "one too many"},
        {{"decode", "in", "-o", "x.yuv", "--cut", "0"}, "--cut"},
        {{"register", "now"}, "no arguments"},
        {{"filters", "-o", "x"}, "no arguments"},
    };
    for (const Case& c : cases) {
        const CommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.command, Command::Invalid) << c.why;
        EXPECT_NE(line.error.find(c.why), std::string::npos) << line.error;
    }
}

TEST(CutOption, TakesSizesAndSeedsAndRefusesTheRest) {
    CutOption cut;
    std::string error;
    ASSERT_TRUE(ParseCutOption("1", &cut, &error));
    EXPECT_EQ(cut.bytes, 1u);
    ASSERT_TRUE(ParseCutOption("1073741824", &cut, &error));
    EXPECT_EQ(cut.bytes, 1073741824u);
    ASSERT_TRUE(ParseCutOption("random", &cut, &error));
    EXPECT_TRUE(cut.random);
    EXPECT_EQ(cut.seed, 1u);
    ASSERT_TRUE(ParseCutOption("random:0", &cut, &error));
    EXPECT_EQ(cut.seed, 0u);
    for (const char* bad : {"", "0", "-5", "+5", " 5", "0x10", "12k", "1073741825", "99999999999999999999999",
                            "random:", "random:x", "random:-1", "randomly"})
        EXPECT_FALSE(ParseCutOption(bad, &cut, &error)) << bad;
}

// The sizes must be the same on every build (a failing cut found on one
// machine reproduces on another), stay within 1..65536, and reach both ends.
TEST(SampleCutter, RandomSizesDependOnTheSeedAlone) {
    CutOption cut;
    cut.random = true;
    cut.seed = 1;
    SampleCutter a(cut), b(cut);
    std::vector<size_t> first;
    size_t smallest = kMaxRandomCut, largest = 0;
    for (int i = 0; i < 200000; ++i) {
        const size_t n = a.Next();
        ASSERT_EQ(n, b.Next());
        ASSERT_GE(n, 1u);
        ASSERT_LE(n, kMaxRandomCut);
        smallest = std::min(smallest, n);
        largest = std::max(largest, n);
        if (i < 3)
            first.push_back(n);
    }
    EXPECT_LT(smallest, 16u);
    EXPECT_GT(largest, kMaxRandomCut - 16);
    EXPECT_EQ(first, (std::vector<size_t>{23746, 60520, 21855}));
    EXPECT_EQ(a.MaxSize(), kMaxRandomCut);
    cut.seed = 2;
    SampleCutter other(cut);
    EXPECT_NE(other.Next(), first[0]);

    CutOption fixed;
    fixed.bytes = 7;
    SampleCutter seven(fixed);
    EXPECT_EQ(seven.Next(), 7u);
    EXPECT_EQ(seven.MaxSize(), 7u);
}

}  // namespace
