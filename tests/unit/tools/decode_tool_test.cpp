// The vantor program end to end on the generated streams: its pictures must be
// ffmpeg's, byte for byte, however the input is cut; bad input must end in one
// clear line and a non-zero exit.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "scc_writer.h"
#include "support/caption_stream.h"
#include "support/test_data.h"

namespace {

// exitCode stays -1 when the command did not exit normally, which equals none of the codes the
// tests expect.
struct ToolRun {
    int exitCode = -1;
    std::string errors;  // stderr
};

// Makes one shell word of any text. Nothing is special inside single quotes except the quote
// itself, which is written by closing, adding an escaped quote and opening again: it's becomes
// 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The process id and the test's full name keep tests that run in parallel out of each other's
// files. Parameterised names contain slashes, which would read as directories, so they become
// underscores. Works only while a test is running, since there is no current test info otherwise.
std::string TempPath(const std::string& name) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string unique = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : unique)
        if (c == '/')
            c = '_';
    return ::testing::TempDir() + "vantor_" + std::to_string(getpid()) + "_" + unique + "_" + name;
}

// Runs the tool through the shell and waits for it. Each call in a test uses the same stderr file,
// which is read and removed before returning, so runs within one test must follow one another.
ToolRun Vantor(const std::vector<std::string>& args) {
    const std::string errors = TempPath("stderr.txt");
    std::string command = Quote(VANTOR_TOOL_PATH);
    for (const std::string& a : args)
        command += " " + Quote(a);
    // Stdout is dropped; what the tests check is the stderr text, the exit code and the files
    // written.
    command += " >/dev/null 2>" + Quote(errors);
    const int status = std::system(command.c_str());
    ToolRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::vector<unsigned char> text = test::ReadFile(errors);
    run.errors.assign(text.begin(), text.end());
    std::remove(errors.c_str());
    return run;
}

// Reads the count stored beside the stream. A missing or unreadable file gives 0, so a caller that
// relies on the count should check for that, or an empty output could match an empty reference.
size_t Frames(const std::string& stream) {
    std::ifstream in(test::TestDataPath(stream + ".frames"));
    size_t frames = 0;
    in >> frames;
    return frames;
}

// The first difference between I420 reference frames and the tool's frames,
// which hold Y, V, U (YV12) or Y, U, V (y4m); "" when equal.
std::string CompareI420(const std::vector<unsigned char>& ours, size_t oursOffset, size_t oursFrameHeader, bool vFirst,
                        const std::vector<unsigned char>& reference, int width, int height, size_t frames) {
    const size_t luma = size_t(width) * height;
    // Chroma sizes round up for odd dimensions. For 722x480 the luma is 346,560 bytes and each
    // chroma plane 361 x 240 = 86,640, so a frame takes 519,840.
    const size_t chroma = size_t((width + 1) / 2) * ((height + 1) / 2);
    const size_t frame = luma + 2 * chroma;
    // Both sizes are checked before any plane is compared; the memcmp calls below rely on that to
    // stay inside the buffers.
    if (reference.size() != frames * frame)
        return "the reference holds " + std::to_string(reference.size()) + " bytes";
    if (ours.size() != oursOffset + frames * (oursFrameHeader + frame))
        return "the output holds " + std::to_string(ours.size()) + " bytes, not " +
               std::to_string(oursOffset + frames * (oursFrameHeader + frame));
    for (size_t f = 0; f < frames; ++f) {
        // Skips the file header, then f whole frames with their own headers, then the header of
        // this frame. Raw files pass 0 for both headers.
        const unsigned char* o = ours.data() + oursOffset + f * (oursFrameHeader + frame) + oursFrameHeader;
        const unsigned char* r = reference.data() + f * frame;
        // The reference is always Y, U, V. In YV12 output the two chroma planes change places, so
        // U is looked for after V; naming the planes lets the message say which one differs.
        const struct {
            const char* name;
            size_t ourOffset, refOffset, size;
        } planes[] = {{"Y", 0, 0, luma},
                      {"U", vFirst ? luma + chroma : luma, luma, chroma},
                      {"V", vFirst ? luma : luma + chroma, luma + chroma, chroma}};
        for (const auto& p : planes)
            if (std::memcmp(o + p.ourOffset, r + p.refOffset, p.size) != 0)
                return "frame " + std::to_string(f) + " plane " + p.name + " differs";
    }
    return "";
}

// "decoded N frames WxH in S.SS s (F.F fps)\n", and nothing else.
bool IsSummary(const std::string& text, size_t frames, int width, int height) {
    const std::string head = "decoded " + std::to_string(frames) + " frames " + std::to_string(width) + "x" +
                             std::to_string(height) + " in ";
    if (text.compare(0, head.size(), head) != 0)
        return false;
    size_t i = head.size();
    // Reads digits, a point and then the given number of decimals from position i, and leaves i
    // behind them. A further decimal is not refused here but makes the literal that follows fail.
    auto number = [&](size_t decimals) {
        const size_t start = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i;
        // The comparison also steps over the point, and the bounds test in front of it must come
        // first.
        if (i == start || i >= text.size() || text[i++] != '.')
            return false;
        for (size_t d = 0; d < decimals; ++d, ++i)
            if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
                return false;
        return true;
    };
    auto literal = [&](const char* s) {
        const std::string l = s;
        if (text.compare(i, l.size(), l) != 0)
            return false;
        i += l.size();
        return true;
    };
    // The order matters, as every step moves the shared i. For "0.42 s (59.5 fps)\n" the steps
    // take "0.42", " s (", "59.5" and " fps)\n"; the last comparison then refuses any text after
    // the line.
    return number(2) && literal(" s (") && number(1) && literal(" fps)\n") && i == text.size();
}

// `cut` is handed to --cut as it stands, so it takes a size in bytes, "random" or "random:SEED".
struct DecodeCase {
    const char* stream;
    int width, height;
    const char* cut;
};

// Keeps CTest's names readable (and free of addresses).
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.stream << " --cut " << c.cut; }

// GoogleTest allows only letters, digits and underscores here, and names must differ within the
// suite. "mpeg2_720x576_interlaced.m2v" with "random:5" becomes
// mpeg2_720x576_interlaced_m2v_cut_random_5.
std::string CaseName(const ::testing::TestParamInfo<DecodeCase>& info) {
    std::string name = std::string(info.param.stream) + "_cut_" + info.param.cut;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

class DecodeStream : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeStream, GivesFfmpegsPicturesInYv12) {
    const DecodeCase& c = GetParam();
    const std::string out = TempPath("out.yuv");
    const ToolRun run = Vantor({"decode", test::TestDataPath(c.stream), "-o", out, "--format", "yv12", "--cut", c.cut});
    // The output is read and removed before the first ASSERT, which would leave the test and the
    // file behind.
    const std::vector<unsigned char> ours = test::ReadFile(out);
    std::remove(out.c_str());
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const size_t frames = Frames(c.stream);
    // Without this, a missing count would be 0, and a missing reference and an empty output would
    // then compare as equal.
    ASSERT_GT(frames, 0u);
    // The summary must be all of stderr, so a stray warning on these streams fails the test too.
    EXPECT_TRUE(IsSummary(run.errors, frames, c.width, c.height)) << run.errors;
    const std::vector<unsigned char> reference = test::ReadFile(test::TestDataPath(std::string(c.stream) + ".yuv"));
    EXPECT_EQ(CompareI420(ours, 0, 0, true, reference, c.width, c.height, frames), "");
}

// Cuts of 1 and 7 bytes put sample boundaries inside every start code and
// header; random sizes mix small and large; 1 GiB hands over the whole file.
INSTANTIATE_TEST_SUITE_P(
    Streams, DecodeStream,
    ::testing::Values(
        DecodeCase{"mpeg2_720x576.m2v", 720, 576, "1"}, DecodeCase{"mpeg2_720x576.m2v", 720, 576, "7"},
        DecodeCase{"mpeg2_720x576.m2v", 720, 576, "random"}, DecodeCase{"mpeg2_720x576.m2v", 720, 576, "1073741824"},
        DecodeCase{"mpeg1_352x288.m1v", 352, 288, "1"}, DecodeCase{"mpeg1_352x288.m1v", 352, 288, "random:3"},
        DecodeCase{"mpeg1_352x288.m1v", 352, 288, "1073741824"}, DecodeCase{"mpeg2_720x576_nob.m2v", 720, 576, "7"},
        DecodeCase{"mpeg2_720x576_interlaced.m2v", 720, 576, "random:5"},
        DecodeCase{"mpeg2_720x576_closed.m2v", 720, 576, "4096"}, DecodeCase{"mpeg2_720x576_nogop.m2v", 720, 576, "7"},
        DecodeCase{"mpeg2_720x576_nogop.m2v", 720, 576, "random"}, DecodeCase{"mpeg2_722x480.m2v", 722, 480, "7"},
        DecodeCase{"mpeg2_722x480.m2v", 722, 480, "random:4"},
        DecodeCase{"mpeg2_1920x1080.m2v", 1920, 1080, "random:2"}, DecodeCase{"mpeg2_720x576.vob", 720, 576, "1"},
        DecodeCase{"mpeg2_720x576.vob", 720, 576, "7"}, DecodeCase{"mpeg2_720x576.vob", 720, 576, "random"},
        DecodeCase{"mpeg2_720x576.vob", 720, 576, "1073741824"}, DecodeCase{"mpeg1_352x288.mpg", 352, 288, "1"},
        DecodeCase{"mpeg1_352x288.mpg", 352, 288, "7"}, DecodeCase{"mpeg1_352x288.mpg", 352, 288, "random:6"},
        DecodeCase{"mpeg1_352x288.mpg", 352, 288, "1073741824"}),
    CaseName);

TEST(DecodeTool, WritesY4mThatHoldsTheSamePictures) {
    const std::string out = TempPath("out.y4m");
    const ToolRun run = Vantor({"decode", test::TestDataPath("mpeg2_722x480.m2v"), "-o", out});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<unsigned char> ours = test::ReadFile(out);
    std::remove(out.c_str());
    const std::string header = "YUV4MPEG2 W722 H480 F25:1 Ip A1:1 C420mpeg2\n";
    ASSERT_GE(ours.size(), header.size());
    EXPECT_EQ(std::string(ours.begin(), ours.begin() + header.size()), header);
    const std::vector<unsigned char> reference = test::ReadFile(test::TestDataPath("mpeg2_722x480.m2v.yuv"));
    // Every y4m frame starts with the 6 bytes "FRAME\n", and its planes are in the reference's own
    // order, so vFirst is false.
    EXPECT_EQ(CompareI420(ours, header.size(), 6, false, reference, 722, 480, Frames("mpeg2_722x480.m2v")), "");
}

TEST(DecodeTool, WritesYuy2AsPlanar422Y4m) {
    const std::string out = TempPath("out.y4m");
    const ToolRun run = Vantor({"decode", test::TestDataPath("mpeg2_720x576.m2v"), "-o", out, "--format", "yuy2"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<unsigned char> ours = test::ReadFile(out);
    std::remove(out.c_str());
    const std::string header = "YUV4MPEG2 W720 H576 F25:1 Ip A1:1 C422\n";
    ASSERT_GE(ours.size(), header.size());
    ASSERT_EQ(std::string(ours.begin(), ours.begin() + header.size()), header);
    // The packed reference, split into planes the same way.
    const std::vector<unsigned char> packed = test::ReadFile(test::TestDataPath("mpeg2_720x576.m2v.yuyv422"));
    // Both 4:2:2 layouts take 2 bytes a pixel, 829,440 bytes a frame, so the packed reference and
    // the planar output differ only in order and in the y4m headers.
    const size_t frames = Frames("mpeg2_720x576.m2v"), frame = 720 * 576 * 2;
    ASSERT_EQ(packed.size(), frames * frame);
    ASSERT_EQ(ours.size(), header.size() + frames * (6 + frame));
    for (size_t f = 0; f < frames; ++f) {
        const unsigned char* p = packed.data() + f * frame;
        const unsigned char* o = ours.data() + header.size() + f * (6 + frame) + 6;
        std::vector<unsigned char> planes;
        // Packed bytes run Y U Y V: luma is at the even offsets, U at 1, 5, 9 and V at 3, 7, 11.
        // Taking all of one kind before the next gives the plane order of the file.
        for (size_t i = 0; i < frame; i += 2)
            planes.push_back(p[i]);
        for (size_t i = 1; i < frame; i += 4)
            planes.push_back(p[i]);
        for (size_t i = 3; i < frame; i += 4)
            planes.push_back(p[i]);
        ASSERT_EQ(std::memcmp(o, planes.data(), frame), 0) << "frame " << f;
    }
}

// NV12 and UYVY go to raw files as the samples hold them: at these widths
// (even chroma widths' rows need no padding) ffmpeg's conversion, byte for byte.
TEST(DecodeTool, WritesNv12AndUyvySamplesAsFfmpegConvertsThem) {
    const struct {
        const char* stream;
        const char* format;
        const char* reference;
    } cases[] = {
        {"mpeg2_722x480.m2v", "nv12", ".nv12"},
        {"mpeg2_350x288.m2v", "uyvy", ".uyvy422"},
        {"mpeg2_720x576_422.m2v", "uyvy", ".uyvy422"},
        {"mpeg2_720x576_422.m2v", "nv12", ".nv12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stream) + " " + c.format);
        const std::string out = TempPath("out.raw");
        const ToolRun run = Vantor({"decode", test::TestDataPath(c.stream), "-o", out, "--format", c.format});
        const std::vector<unsigned char> ours = test::ReadFile(out);
        std::remove(out.c_str());
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const std::vector<unsigned char> reference =
            test::ReadFile(test::TestDataPath(c.stream + std::string(c.reference)));
        // ReadFile gives an empty vector for a file it cannot read, and an empty output would then
        // pass as equal.
        ASSERT_FALSE(reference.empty());
        ASSERT_EQ(ours.size(), reference.size());
        EXPECT_TRUE(ours == reference);
    }
}

// -v names the output type, from the stream's own header.
TEST(DecodeTool, VerboseNamesTheOutputType) {
    // The sizes follow from the format. YV12 and NV12 take 720 x 576 x 3/2 = 622,080 bytes and
    // UYVY takes 352 x 288 x 2 = 202,752. An RGB24 row of 722 pixels is 2166 bytes, padded to a
    // multiple of 4 as 2168, and 480 of those make 1,040,640.
    const struct {
        const char* stream;
        const char* format;
        const char* line;
    } cases[] = {
        {"mpeg2_720x576_16x9_sde_always.m2v", "yv12",
         "YV12 720x576 VIDEOINFOHEADER2, biSizeImage 622080, picture aspect 16:9, interlace flags 0x00000000 "
         "(progressive)"},
        {"mpeg2_720x576_interlaced.m2v", "nv12",
         "NV12 720x576 VIDEOINFOHEADER2, biSizeImage 622080, picture aspect 5:4, interlace flags 0x00000085 "
         "(interlaced, top field first, bob or weave)"},
        {"mpeg1_352x288_4x3.m1v", "uyvy",
         "UYVY 352x288 VIDEOINFOHEADER2, biSizeImage 202752, picture aspect 110000:82413, interlace flags "
         "0x00000000 (progressive)"},
        {"mpeg2_722x480.m2v", "rgb24",
         "RGB24 722x480 VIDEOINFOHEADER2, biSizeImage 1040640, picture aspect 361:240, interlace flags 0x00000000 "
         "(progressive)"},
    };
    for (const auto& c : cases) {
        const ToolRun run = Vantor({"decode", test::TestDataPath(c.stream), "-o", "null", "-f", c.format, "-v"});
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        // rfind with position 0 tests for a prefix. The newline is part of it, so the first line
        // must match to its end, while the summary may follow.
        EXPECT_EQ(run.errors.rfind("vantor: output type " + std::string(c.line) + "\n", 0), 0u) << run.errors;
    }
}

TEST(DecodeTool, NullOutputDecodesAndReports) {
    const ToolRun run = Vantor({"decode", test::TestDataPath("mpeg1_352x288.mpg"), "-o", "null", "--threads", "2"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // Only the start is compared, because the time and the rate change from run to run.
    EXPECT_EQ(run.errors.rfind("decoded 25 frames 352x288 in ", 0), 0u) << run.errors;
}

// The ASSERT leaves only this function, not the test that called it. If the file cannot be created
// the test goes on and fails later, when the tool finds no input.
void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Bytes before the first header (the tail of a cut capture, a container's
// leading bytes) are passed over when that header begins in the first 64 KiB,
// as a splitter would; a file that shows no header by then is refused.
TEST(DecodeTool, SkipsBytesBeforeAHeaderInTheFirst64KiB) {
    // The last two cases sit on either side of the limit: after 65535 bytes the header begins at
    // the last offset inside the first 64 KiB, and after 65536 it begins just past it.
    const struct {
        const char* stream;
        int width, height;
        size_t junk;
        const char* says;  // the first line on stderr, or part of the refusal
    } cases[] = {
        {"mpeg2_720x576.m2v", 720, 576, 1000, "vantor: skipped 1000 bytes before the first sequence header\n"},
        {"mpeg1_352x288.mpg", 352, 288, 65535, "vantor: skipped 65535 bytes before the first pack header\n"},
        {"mpeg2_720x576.m2v", 720, 576, 65536,
         "is not MPEG video: it does not begin with an MPEG video sequence header or an MPEG system pack header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stream) + " after " + std::to_string(c.junk) + " bytes");
        // No zero byte, so no start code among them.
        std::vector<unsigned char> file(c.junk);
        // Values run from 1 to 250 and start again: i = 249 gives 250, i = 250 gives 1.
        for (size_t i = 0; i < file.size(); ++i)
            file[i] = static_cast<unsigned char>(1 + i % 250);
        const std::vector<unsigned char> stream = test::ReadFile(test::TestDataPath(c.stream));
        ASSERT_FALSE(stream.empty());
        file.insert(file.end(), stream.begin(), stream.end());
        const std::string input = TempPath("junk_first"), out = TempPath("out.yuv");
        WriteFile(input, file);
        const ToolRun run = Vantor({"decode", input, "-o", out, "--format", "yv12", "-v"});
        const std::vector<unsigned char> ours = test::ReadFile(out);
        std::remove(input.c_str());
        std::remove(out.c_str());
        // A refusal exits with 1 and prints its one line only, even though -v is given.
        if (c.junk >= 65536) {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
            EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
            continue;
        }
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        // The note about skipped bytes must come first, ahead of the output type that -v also
        // prints.
        EXPECT_EQ(run.errors.rfind(c.says, 0), 0u) << run.errors;
        const std::vector<unsigned char> reference = test::ReadFile(test::TestDataPath(std::string(c.stream) + ".yuv"));
        EXPECT_EQ(CompareI420(ours, 0, 0, true, reference, c.width, c.height, Frames(c.stream)), "");
    }
}

TEST(DecodeTool, BadInputEndsInOneLineAndAnError) {
    const std::vector<unsigned char> stream = test::ReadFile(test::TestDataPath("mpeg2_720x576.m2v"));
    ASSERT_GT(stream.size(), 100u);
    const std::string text = TempPath("notes.txt"), truncated = TempPath("cut.m2v"), audio = TempPath("audio.mpg");
    WriteFile(text, {'h', 'e', 'l', 'l', 'o', '\n'});
    // Ten bytes hold the start code but not a whole sequence header, which takes at least 12, so
    // this is told apart from a file that is not video at all.
    WriteFile(truncated, std::vector<unsigned char>(stream.begin(), stream.begin() + 10));
    // A pack and an audio packet: a program stream without video.
    WriteFile(audio, {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0x03, 0xFB, 0xF8, 0, 0, 1, 0xC0, 0, 3, 0x80, 0, 0});
    struct Case {
        std::string input;
        const char* why;
    };
    const Case cases[] = {
        {TempPath("missing.m2v"), "cannot open"},
        {text, "not MPEG video"},
        {truncated, "cut short"},
        {audio, "no video stream"},
        {test::TestDataPath("mpeg2_720x576_444.m2v"), "4:4:4"},
    };
    const std::string out = TempPath("never.yuv");
    // Every kind of bad input must exit with 1 and print a single line that starts with the
    // program's name and gives the reason.
    for (const Case& c : cases) {
        const ToolRun run = Vantor({"decode", c.input, "-o", out});
        EXPECT_EQ(run.exitCode, 1) << c.why;
        EXPECT_EQ(run.errors.rfind("vantor: ", 0), 0u) << run.errors;
        EXPECT_NE(run.errors.find(c.why), std::string::npos) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        // ReadFile returns an empty vector both for a missing file and for an empty one, so either
        // passes here.
        EXPECT_TRUE(test::ReadFile(out).empty()) << "no output for bad input: " << c.why;
    }
    for (const std::string& path : {text, truncated, audio})
        std::remove(path.c_str());

    // A mistake in the command line exits with 2, unlike the 1 for bad input. The output is
    // missing, so the arguments are refused on their own; it does not matter that the input file
    // has been removed by now.
    const ToolRun usage = Vantor({"decode", text});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(std::count(usage.errors.begin(), usage.errors.end(), '\n'), 1) << usage.errors;
}

// Runs a command line through the shell and returns its stdout, or an empty string when it cannot
// be started. The exit status is dropped, so callers judge by the text.
std::string CommandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0)
            out.append(chunk, n);
        pclose(p);
    }
    return out;
}

// dvd picks how the captions are put into the stream, popOn picks the caption style and with it
// the text to look for. The test relies on 25 frames a second for its times and on 720x576 for its
// pictures.
struct CaptionCase {
    const char* name;
    const char* stream;  // 25 frames at 25 frames a second, with B pictures
    bool dvd;
    bool popOn;
};

// Keeps CTest's names free of addresses.
void PrintTo(const CaptionCase& c, std::ostream* os) { *os << c.name; }

class DecodeCaptions : public ::testing::TestWithParam<CaptionCase> {};

// --cc on ffmpeg's streams with captions put in: the SCC file holds exactly
// the inserted field-1 pairs, each timed by its picture in display order;
// ffmpeg reads the text back from it; the pictures are the stream's.
TEST_P(DecodeCaptions, WritesTheInsertedCaptionsAsScc) {
    const CaptionCase& c = GetParam();
    const std::string text = c.popOn ? "POP ON TEXT" : "ROLL UP TEXT";
    const std::vector<test::CcPair> pairs = c.popOn ? test::PopOnCaption(text) : test::RollUpCaption(text);
    const std::vector<unsigned char> plain = test::ReadFile(test::TestDataPath(c.stream));
    ASSERT_FALSE(plain.empty());
    const size_t frames = Frames(c.stream);
    const test::CaptionScript script = test::ScheduleField1(pairs, frames, 3);
    // Filled by the insert functions, and indexed below as pictures in display order: entry i is
    // taken to be shown at i/25 s.
    std::vector<test::PicturePairs> inserted;
    const std::vector<uint8_t> captioned =
        c.dvd ? test::InsertDvdCaptions(plain, script, &inserted) : test::InsertA53Captions(plain, script, &inserted);
    const std::string input = TempPath("in.m2v"), out = TempPath("out.yuv"), scc = TempPath("out.scc");
    WriteFile(input, captioned);

    const ToolRun run = Vantor({"decode", input, "-o", out, "--cc", scc, "--cut", "random:3"});
    const std::vector<unsigned char> pictures = test::ReadFile(out), written = test::ReadFile(scc);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<unsigned char> reference = test::ReadFile(test::TestDataPath(std::string(c.stream) + ".yuv"));
    // Compared with the reference of the stream without captions, so adding captions or writing
    // the SCC file must not change any picture.
    EXPECT_EQ(CompareI420(pictures, 0, 0, true, reference, 720, 576, frames), "");

    // The expected text comes from the tool's own SccWriter. This comparison therefore covers
    // which pairs are written and when, while the reading by ffmpeg below is what checks the file
    // format itself.
    vantor::tool::SccWriter expected(25, 1);
    // Times are in units of 100 ns, so a frame at 25 a second lasts 400,000: picture 3 is at
    // 1,200,000, which is 0.12 s. Pairs of the other field are left out, as the file carries field
    // 1 only.
    for (size_t i = 0; i < inserted.size(); ++i)
        for (const test::CcPair& p : inserted[i])
            if (p.field == 1)
                expected.AddPair(static_cast<int64_t>(i) * 400000, p.bytes[0], p.bytes[1]);
    EXPECT_EQ(std::string(written.begin(), written.end()), expected.Text());
    // Needs an ffmpeg on the PATH. Its stderr is joined to the output, so when it cannot read the
    // file the failure message shows its complaint.
    const std::string srt = CommandOutput("ffmpeg -nostdin -v error -i " + Quote(scc) + " -f srt - 2>&1");
    EXPECT_NE(srt.find(text), std::string::npos) << srt;
    for (const std::string& path : {input, out, scc})
        std::remove(path.c_str());
}

// Four of the eight combinations are enough for every pair of choices to meet: each way of
// inserting runs with both styles and both streams, and each style runs on both streams.
INSTANTIATE_TEST_SUITE_P(
    Streams, DecodeCaptions,
    ::testing::Values(CaptionCase{"A53PopOn", "mpeg2_720x576.m2v", false, true},
                      CaptionCase{"A53InterlacedRollUp", "mpeg2_720x576_interlaced.m2v", false, false},
                      CaptionCase{"DvdRollUp", "mpeg2_720x576.m2v", true, false},
                      CaptionCase{"DvdInterlacedPopOn", "mpeg2_720x576_interlaced.m2v", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --cc comes last so that no word is left for its value. The result is a usage error with exit
// code 2, before any decoding.
TEST(DecodeTool, CcNeedsAFileName) {
    const ToolRun run = Vantor({"decode", test::TestDataPath("mpeg2_720x576.m2v"), "-o", "null", "--cc"});
    EXPECT_EQ(run.exitCode, 2) << run.errors;
    EXPECT_NE(run.errors.find("--cc"), std::string::npos) << run.errors;
}

}  // namespace
