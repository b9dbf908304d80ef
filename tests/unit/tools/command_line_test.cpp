/*
 * Checks how argument lists become a CommandLine, and how the parsers of single values and the
 * cutter behind --cut behave. The parsing tests hand ParseCommandLine the words after the
 * program's name and look at the command, the filled option struct or the error text. The value
 * parsers are also called directly, with an output variable and an error string, to pin down their
 * limits and, for the bit rate and VBV size, that a refused value leaves the output alone.
 * Everything runs in-process, and the file names in the lists are just text that no test here
 * creates.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "ignored_options.h"
#include "sample_cutter.h"

namespace {

using namespace vantor::tool;

// Options may stand before or after the input, take their value after "=" or as the next word, and
// accept names in either case: "YUY2" and ".Y4M" are read like their lower-case forms.
TEST(CommandLine, ReadsDecodeOptionsInAnyOrderAndForm) {
    const CommandLine line =
        ParseCommandLine({"decode", "--cut=random:9", "in.vob", "--format", "YUY2", "-o", "out.Y4M", "--threads=3"});
    // ASSERT rather than EXPECT: after a failed parse the checks of line.decode would only add
    // noise, and the parser's error text already says why.
    ASSERT_EQ(line.command, Command::Decode) << line.error;
    EXPECT_EQ(line.decode.input, "in.vob");
    EXPECT_EQ(line.decode.output, "out.Y4M");
    EXPECT_EQ(line.decode.outputKind, OutputKind::Y4m);
    EXPECT_EQ(line.decode.format, PictureFormat::Yuy2);
    EXPECT_TRUE(line.decode.cut.random);
    EXPECT_EQ(line.decode.cut.seed, 9u);
    EXPECT_EQ(line.decode.threads, 3u);

    // The least a decode needs, an input and an output. The result serves as the set of defaults
    // for the checks further down: YV12, cuts of 65536 bytes, and 0 threads.
    const CommandLine defaults = ParseCommandLine({"decode", "in.m2v", "--output", "null"});
    ASSERT_EQ(defaults.command, Command::Decode) << defaults.error;
    EXPECT_EQ(defaults.decode.outputKind, OutputKind::Null);
    EXPECT_EQ(defaults.decode.format, PictureFormat::Yv12);
    EXPECT_FALSE(defaults.decode.cut.random);
    EXPECT_EQ(defaults.decode.cut.bytes, 65536u);
    EXPECT_EQ(defaults.decode.threads, 0u);

    // All three extensions give the same raw output; the pixel format comes from --format and not
    // from the name, as "o.yuv" with rgb24 shows.
    for (const char* raw : {"o.yuv", "o.rgb", "o.raw"}) {
        const CommandLine l = ParseCommandLine({"decode", "in", "-o", raw, "-f", "rgb24", "--cut", "7"});
        ASSERT_EQ(l.command, Command::Decode) << l.error;
        EXPECT_EQ(l.decode.outputKind, OutputKind::Raw);
        EXPECT_EQ(l.decode.cut.bytes, 7u);
    }
    // threads alone cannot tell "not given" from "--threads 0", since both hold 0. threadsGiven
    // keeps the two apart, and the check of "--threads 0" below relies on that.
    EXPECT_TRUE(line.decode.threadsGiven);
    EXPECT_FALSE(defaults.decode.threadsGiven);
    EXPECT_FALSE(defaults.decode.registered);
    EXPECT_TRUE(ParseCommandLine({"decode", "in", "-o", "null", "--registered"}).decode.registered);
    for (const char* verbose : {"-v", "--verbose"})
        EXPECT_TRUE(ParseCommandLine({"decode", "in", "-o", "null", verbose}).decode.verbose);
    EXPECT_FALSE(defaults.decode.verbose);
    EXPECT_EQ(ParseCommandLine({"decode", "in", "--cc", "c.scc", "-o", "null"}).decode.captions, "c.scc");
    EXPECT_TRUE(defaults.decode.captions.empty());
    // The decoder's NV12 and UYVY pictures go to raw files as they are.
    for (const auto& [name, format] :
         {std::pair{"NV12", PictureFormat::Nv12}, std::pair{"uyvy", PictureFormat::Uyvy}}) {
        const CommandLine l = ParseCommandLine({"decode", "in", "-o", "o.yuv", "--format", name});
        ASSERT_EQ(l.command, Command::Decode) << l.error;
        EXPECT_EQ(l.decode.format, format);
    }
    EXPECT_TRUE(ParseCommandLine({"decode", "in", "-o", "null", "--threads", "0"}).decode.threadsGiven);
    EXPECT_EQ(ParseCommandLine({"register"}).command, Command::Register);
    EXPECT_EQ(ParseCommandLine({"unregister"}).command, Command::Unregister);
    EXPECT_EQ(ParseCommandLine({"filters"}).command, Command::Filters);
    // --help wins over the command before it, even for a command that otherwise takes no
    // arguments, and for a decode that lacks its input and output.
    EXPECT_EQ(ParseCommandLine({"filters", "--help"}).command, Command::Help);
    EXPECT_EQ(ParseCommandLine({"--help"}).command, Command::Help);
    EXPECT_EQ(ParseCommandLine({"decode", "--help"}).command, Command::Help);
    EXPECT_NE(UsageText().find("vantor decode IN -o OUT"), std::string::npos);
}

// Each case must come back as Invalid with `why` somewhere in its error text. Only that fragment
// is fixed, so messages can be reworded as long as they still name the option or the reason.
TEST(CommandLine, RefusesWhatItCannotDo) {
    struct Case {
        std::vector<std::string> args;
        const char* why;
    };
    // Several cases differ from an accepted line in one point. NV12 and UYVY are refused for .y4m
    // only, as the test above writes them to .yuv, and an empty --cc value gets another message
    // than a missing one.
    const Case cases[] = {
        {{}, "no command"},
        {{"transcode", "x"}, "unknown command"},
        {{"decode", "in", "-o", "x.yuv", "--format", "i420"}, "--format"},
        {{"decode", "-o", "x.yuv"}, "input"},
        {{"decode", "in"}, "output"},
        {{"decode", "in", "-o"}, "needs a value"},
        {{"decode", "in", "-o", "x.mp4"}, "cannot tell"},
        {{"decode", "in", "-o", "x.y4m", "--format", "rgb32"}, "YUV"},
        {{"decode", "in", "-o", "x.y4m", "--format", "nv12"}, "write a .yuv"},
        {{"decode", "in", "-o", "x.y4m", "--format", "uyvy"}, "write a .yuv"},
        {{"decode", "in", "-o", "x.yuv", "--threads", "65"}, "--threads"},
        {{"decode", "in", "-o", "x.yuv", "--threads", "-1"}, "--threads"},
        {{"decode", "in", "-o", "x.yuv", "--bogus"}, "unknown option"},
        {{"decode", "in", "more", "-o", "x.yuv"}, "one too many"},
        {{"decode", "in", "-o", "x.yuv", "--cut", "0"}, "--cut"},
        {{"decode", "in", "-o", "x.yuv", "--cc"}, "needs a value"},
        {{"decode", "in", "-o", "x.yuv", "--cc", ""}, "--cc needs a file name"},
        {{"register", "now"}, "no arguments"},
        {{"filters", "-o", "x"}, "no arguments"},
    };
    // The loop uses EXPECT throughout, so one wrong case does not hide those after it; `why` or
    // the error text in the output tells which one failed.
    for (const Case& c : cases) {
        const CommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.command, Command::Invalid) << c.why;
        EXPECT_NE(line.error.find(c.why), std::string::npos) << line.error;
    }
}

// One line that sets most of the encode options at once, mixing both ways to give a value,
// followed by the values that stay when nothing is given.
TEST(CommandLine, ReadsEncodeOptions) {
    const CommandLine line = ParseCommandLine({"encode",
                                               "--bitrate=8M",
                                               "in.y4m",
                                               "-o",
                                               "out.m2v",
                                               "--gop",
                                               "12",
                                               "--ref-distance=2",
                                               "--rate-control",
                                               "VBR",
                                               "--quantiser",
                                               "3,4,31",
                                               "--input-format",
                                               "UYVY",
                                               "--interlaced",
                                               "bff",
                                               "--label",
                                               "take 2",
                                               "--threads=8",
                                               "--vbv",
                                               "9781"});
    ASSERT_EQ(line.command, Command::Encode) << line.error;
    const EncodeOptions& e = line.encode;
    EXPECT_EQ(e.input, "in.y4m");
    EXPECT_EQ(e.output, "out.m2v");
    EXPECT_EQ(e.stream, UMC::StreamType::Mpeg2);
    EXPECT_EQ(e.bitRate, 8000000u);
    // 9781 kbit are 9,781,000 bits, or 596.98 units of 16,384 bits, which round up to 597.
    EXPECT_EQ(e.vbvUnits, 597);
    EXPECT_EQ(e.gopLength, 12);
    EXPECT_EQ(e.refDistance, 2);
    // "VBR" selects the mode that keeps the quantisers within the VBV, which is why --quantiser
    // may go with it. With cbr the same option is refused, as the range test shows.
    EXPECT_EQ(e.rateControlMode, UMC::RateControlMode::FixedWithinVbv);
    EXPECT_TRUE(e.quantiserGiven);
    // Copied into a vector so that a single check compares all three values and prints them on
    // failure. 31 is the largest quantiser accepted; 32 is refused below.
    EXPECT_EQ(std::vector<int32_t>(e.quantiser, e.quantiser + 3), (std::vector<int32_t>{3, 4, 31}));
    EXPECT_EQ(e.inputFormat, PictureFormat::Uyvy);
    EXPECT_EQ(e.interlacing, Interlacing::BottomFieldFirst);
    EXPECT_TRUE(e.labelGiven);
    EXPECT_EQ(e.label, "take 2");
    EXPECT_TRUE(e.threadsGiven);
    EXPECT_EQ(e.threads, 8u);

    // Not given: the stream type's own values stay.
    const CommandLine defaults = ParseCommandLine({"encode", "in.y4m", "-o", "out.m2v"});
    ASSERT_EQ(defaults.command, Command::Encode) << defaults.error;
    // Zero, an empty optional or a false "given" flag stands for "not given", which lets later
    // code keep the stream type's own value. None of the zeros can be typed by a user: --bitrate
    // 0, --vbv 0, --gop 0 and --ref-distance 0 are all refused.
    EXPECT_EQ(defaults.encode.bitRate, 0u);
    EXPECT_EQ(defaults.encode.vbvUnits, 0);
    EXPECT_EQ(defaults.encode.gopLength, 0);
    EXPECT_EQ(defaults.encode.refDistance, 0);
    EXPECT_FALSE(defaults.encode.rateControlMode.has_value());
    EXPECT_FALSE(defaults.encode.quantiserGiven);
    EXPECT_FALSE(defaults.encode.labelGiven);
    EXPECT_EQ(defaults.encode.inputFormat, PictureFormat::Yv12);
    EXPECT_EQ(defaults.encode.interlacing, Interlacing::FromInput);
    EXPECT_FALSE(defaults.encode.threadsGiven);
    EXPECT_EQ(defaults.encode.threads, 0u);  // automatic, as the filter

    // An .m1v names MPEG-1 unless --stream says otherwise.
    EXPECT_EQ(ParseCommandLine({"encode", "in.y4m", "-o", "OUT.M1V"}).encode.stream, UMC::StreamType::Mpeg1);
    // --stream overrides the extension in both directions: an .m1v can be made MPEG-2 and an .m2v
    // MPEG-1.
    EXPECT_EQ(ParseCommandLine({"encode", "in.y4m", "-o", "o.m1v", "--stream", "mpeg2"}).encode.stream,
              UMC::StreamType::Mpeg2);
    EXPECT_EQ(ParseCommandLine({"encode", "in.y4m", "-o", "o.m2v", "--stream=MPEG1"}).encode.stream,
              UMC::StreamType::Mpeg1);
    // 1,1,1 is the lower end of the quantiser range. The output "o" has no extension, which encode
    // accepts, while decode must be able to tell the kind of output from the name.
    EXPECT_EQ(ParseCommandLine({"encode", "in", "-o", "o", "--rate-control", "fixed", "--quantiser", "1,1,1"})
                  .encode.rateControlMode,
              UMC::RateControlMode::FixedQuantisers);
    // 8 is the largest distance accepted; the next test refuses 9.
    EXPECT_EQ(ParseCommandLine({"encode", "in", "-o", "o", "--ref-distance", "8"}).encode.refDistance, 8);
    EXPECT_EQ(ParseCommandLine({"encode", "--help"}).command, Command::Help);
    EXPECT_NE(UsageText().find("vantor encode IN.y4m -o OUT.m2v"), std::string::npos);
}

// Appends each case's options to a line that is valid alone, so a refusal can only come from what
// was appended. An empty `why` marks a case that must be accepted.
TEST(CommandLine, RefusesEncodeOptionsOutOfRange) {
    struct Case {
        std::vector<std::string> options;
        const char* why;
    };
    // Limits are tested from both sides where it matters: 64 threads pass and 65 do not, and
    // quantisers of 0 and 32 fall just outside 1..31. A GOP of 1234567890 would fit in 32 bits and
    // is refused all the same, so the limit is the option's own and not the integer type's.
    const Case cases[] = {
        {{}, ""},  // the baseline: in.y4m -o out.m2v alone is fine
        {{"--gop", "0"}, "--gop"},
        {{"--gop", "-3"}, "--gop"},
        {{"--gop", "1234567890"}, "--gop"},
        {{"--ref-distance", "0"}, "--ref-distance"},
        {{"--ref-distance", "9"}, "--ref-distance"},
        {{"--rate-control", "abr"}, "--rate-control"},
        {{"--rate-control", "fixed", "--quantiser", "0,5,6"}, "--quantiser"},
        {{"--rate-control", "fixed", "--quantiser", "4,5,32"}, "--quantiser"},
        {{"--rate-control", "fixed", "--quantiser", "4,5"}, "--quantiser"},
        {{"--rate-control", "fixed", "--quantiser", "4,5,6,7"}, "--quantiser"},
        {{"--rate-control", "fixed", "--quantiser", "4,,6"}, "--quantiser"},
        {{"--quantiser", "4,5,6"}, "fixed or vbr"},
        {{"--rate-control", "cbr", "--quantiser", "4,5,6"}, "fixed or vbr"},
        {{"--bitrate", "0"}, "--bitrate"},
        {{"--vbv", "0"}, "--vbv"},
        {{"--vbv"}, "needs a value"},
        {{"--input-format", "nv12"}, "--input-format"},
        {{"--interlaced", "yes"}, "--interlaced"},
        {{"--stream", "mpeg4"}, "--stream"},
        {{"--label", ""}, "--label"},
        {{"--label"}, "needs a value"},
        {{"--threads", "0"}, ""},
        {{"--threads", "64"}, ""},
        {{"--threads", "65"}, "--threads"},
        {{"--threads", "-1"}, "--threads"},
        {{"--threads", "two"}, "--threads"},
        {{"--threads"}, "needs a value"},
        {{"second.y4m"}, "one too many"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"encode", "in.y4m", "-o", "out.m2v"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CommandLine line = ParseCommandLine(args);
        // Accepted cases need a branch of their own: searching for an empty string succeeds in
        // every text, so the check of the message below would prove nothing for them.
        if (*c.why == '\0') {
            EXPECT_EQ(line.command, Command::Encode) << line.error;
            continue;
        }
        EXPECT_EQ(line.command, Command::Invalid) << c.why;
        EXPECT_NE(line.error.find(c.why), std::string::npos) << line.error;
    }
    // The loop's fixed words always include an input and an output, so leaving out either one is
    // checked here.
    EXPECT_NE(ParseCommandLine({"encode", "-o", "out.m2v"}).error.find("input"), std::string::npos);
    EXPECT_NE(ParseCommandLine({"encode", "in.y4m"}).error.find("output"), std::string::npos);
}

// The options a warning names: what the stream type's encoder, or the route
// to it, does not act on.
TEST(IgnoredOptions, AreNamedForTheStreamTypeThatIgnoresThemOnly) {
    // `warned` lists option names in the order the warnings come, not the order typed. `route` has
    // a default, so cases that omit it go to the codec object directly.
    struct Case {
        std::vector<std::string> options;  // after "encode in.y4m -o OUT"
        const char* output;
        std::vector<std::string> warned;
        EncoderRoute route = EncoderRoute::CodecObject;
    };
    // The order is visible in the last case: --label is typed before --rate-control, but its
    // warning comes second. --label is warned about for an .m2v on the codec object's route, and
    // for an .m1v on the filter's route too.
    const Case cases[] = {
        {{"--threads", "8"}, "out.m2v", {}},
        {{"--threads", "8"}, "out.m1v", {}},
        {{"--threads", "8"}, "out.m2v", {}, EncoderRoute::Filter},
        {{"--label", "x", "--threads", "1"}, "out.m1v", {"--label"}, EncoderRoute::Filter},
        {{"--bitrate", "4M", "--gop", "12", "--ref-distance", "2", "--rate-control", "fixed", "--quantiser", "4,5,6",
          "--interlaced", "tff"},
         "out.m2v",
         {}},
        {{"--rate-control", "vbr", "--quantiser", "4,5,6", "--interlaced", "bff", "--bitrate", "2M", "--gop", "6"},
         "out.m1v",
         {"--rate-control", "--quantiser", "--interlaced"}},
        {{"--stream", "mpeg1", "--ref-distance", "2"}, "out.m2v", {}},
        {{"--label", "x"}, "out.m2v", {"--label"}},
        {{"--label", "x", "--rate-control", "cbr"}, "out.m1v", {"--rate-control", "--label"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"encode", "in.y4m", "-o", c.output};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const CommandLine line = ParseCommandLine(arguments);
        ASSERT_EQ(line.command, Command::Encode) << line.error;
        std::vector<std::string> warned;
        for (const std::string& text : IgnoredOptionWarnings(line.encode, c.route)) {
            const std::string head = "vantor: warning: ";
            ASSERT_EQ(text.rfind(head, 0), 0u) << text;
            // Cuts out the first word after the head, which is the option's name. For a text
            // starting "vantor: warning: --label " the head is 17 characters and the next space is
            // at 24, so 7 characters are taken.
            warned.push_back(text.substr(head.size(), text.find(' ', head.size()) - head.size()));
        }
        EXPECT_EQ(warned, c.warned) << c.output << " " << ::testing::PrintToString(c.options);
    }
}

TEST(BitRate, TakesWholeBitsPerSecondWithOrWithoutAPrefix) {
    // Prefixes are decimal and may be in either case, so 1.152m is 1,152,000. A fraction is fine
    // when the product is whole: 0.001k is exactly 1 bit. 4294967295 is the largest value the
    // 32-bit result can hold.
    const struct {
        const char* text;
        uint32_t bits;
    } good[] = {{"5000000", 5000000},        {"5000k", 5000000},  {"5M", 5000000},
                {"1.5M", 1500000},           {"1.152m", 1152000}, {"240K", 240000},
                {"4294967295", 4294967295u}, {"0.001k", 1},       {"1", 1}};
    for (const auto& c : good) {
        uint32_t bits = 0;
        std::string error;
        EXPECT_TRUE(ParseBitRate(c.text, &bits, &error)) << c.text << ": " << error;
        EXPECT_EQ(bits, c.bits) << c.text;
    }
    // Besides malformed text, this covers results that are not whole bits (1.0005k is 1000.5,
    // 0.0000001M is 0.1) and results past 32 bits (4295M is 4,295,000,000, above 4,294,967,295). A
    // point needs digits on both sides.
    for (const char* bad : {"", "0", "0k", "k", "M", "5G", "-5M", "+5M", "5 M", "1.5", "1.0005k", "0.0000001M",
                            "4294967296", "4295M", "99999999999999999999", "5.M", ".5M", "0x10"}) {
        // A value that none of the inputs would give, so the last check shows that a refused text
        // leaves the output as it was.
        uint32_t bits = 7;
        std::string error;
        EXPECT_FALSE(ParseBitRate(bad, &bits, &error)) << bad;
        EXPECT_NE(error.find("--bitrate"), std::string::npos) << error;
        EXPECT_EQ(bits, 7u) << bad;
    }
}

// kbit of 1000 bits, as ffmpeg's -bufsize takes them, rounded up to the
// header's units of 16 384 bits so that the levels' bounds come out exact.
TEST(VbvSize, TakesKbitRoundedUpToWholeHeaderUnits) {
    // 1835 kbit are 1,835,000 bits, just under 112 units (1,835,008). 16 kbit still fit in one
    // unit and 17 need a second; 16384 kbit are exactly 1000 units, so an exact multiple must not
    // be rounded up further.
    const struct {
        const char* text;
        int32_t units;
    } good[] = {{"1835", 112}, {"9781", 597}, {"1", 1}, {"16", 1}, {"17", 2}, {"16384", 1000}, {"2000000", 122071}};
    for (const auto& c : good) {
        int32_t units = 0;
        std::string error;
        EXPECT_TRUE(ParseVbvSize(c.text, &units, &error)) << c.text << ": " << error;
        EXPECT_EQ(units, c.units) << c.text;
    }
    // 2000001 is one above the largest size accepted. Unlike --bitrate, this option takes neither
    // a prefix letter nor a fraction.
    for (const char* bad : {"", "0", "-1", "1.5", "1835k", "2000001", "9999999999"}) {
        int32_t units = 7;
        std::string error;
        EXPECT_FALSE(ParseVbvSize(bad, &units, &error)) << bad;
        EXPECT_NE(error.find("--vbv"), std::string::npos) << error;
        EXPECT_EQ(units, 7) << bad;
    }
}

// The same CutOption is passed to every call. A plain "random" means seed 1, and 0 is a valid seed
// although it is not a valid size.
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
    // 1073741825 is one byte over the limit of 1 GiB. "random" must be the whole text or be
    // followed by a colon and a decimal seed, so "randomly" and "random:" both fail.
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
    // Two cutters built from the same option must give the same sequence, which shows that no
    // state is shared between them and that nothing but the option feeds the sizes.
    SampleCutter a(cut), b(cut);
    std::vector<size_t> first;
    // Each starts at the opposite end of the range, so the first size drawn replaces both or
    // equals the bound.
    size_t smallest = kMaxRandomCut, largest = 0;
    // Enough draws to reach both ends: if sizes are spread evenly over 1..65536, about 46 of
    // 200,000 fall below 16 and about 49 land in the top 16 values.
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
    // The first three sizes for seed 1, written out as numbers. Comparing two cutters cannot
    // notice a changed generator, but this does; such a change would make every seed noted from an
    // earlier failure stand for other cuts.
    EXPECT_EQ(first, (std::vector<size_t>{23746, 60520, 21855}));
    EXPECT_EQ(a.MaxSize(), kMaxRandomCut);
    cut.seed = 2;
    SampleCutter other(cut);
    EXPECT_NE(other.Next(), first[0]);

    // Without `random` the cutter gives the set size, and MaxSize reports that size instead of
    // kMaxRandomCut.
    CutOption fixed;
    fixed.bytes = 7;
    SampleCutter seven(fixed);
    EXPECT_EQ(seven.Next(), 7u);
    EXPECT_EQ(seven.MaxSize(), 7u);
}

}  // namespace
