// vantor.exe run as a user runs it, in this test's prefix: its pictures must be
// ffmpeg's, with the module beside it or found through the registry; the
// module commands register, list and unregister; mistakes end in one line and
// the exit codes of the native program.
#include <cstdio>
#include <string>
#include <vector>

#include "decoder_fixture.h"
#include "support/child_process.h"
#include "support/test_data.h"

namespace decodertest {
namespace {

// The initial exit code stays when the tool could not be started, so that case cannot be mistaken
// for one of the codes 0, 1 or 2 that the tests expect.
struct ToolRun {
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;  // stdout
    std::string errors;  // stderr
};

// Wine maps drive Z: to the Unix root, so /data/a.m2v becomes Z:\data\a.m2v. A path without a
// leading slash gets no drive, just its slashes turned.
std::string WindowsPath(std::string path) {
    if (!path.empty() && path[0] == '/')
        path = "Z:" + path;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// The process id keeps test programs that run side by side apart. Within one process the same name
// gives the same path, so a later call overwrites the earlier file. GetTempPathA ends its answer
// with a backslash, which is why none is added.
std::string TempFile(const std::string& name) {
    char directory[MAX_PATH];
    GetTempPathA(sizeof directory, directory);
    return std::string(directory) + "vantor_tool_" + std::to_string(GetCurrentProcessId()) + "_" + name;
}

std::string ReadText(const std::string& path) {
    const std::vector<unsigned char> bytes = test::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The child can write through the handle only if it is inheritable, which the TRUE in the security
// attributes asks for. Read sharing lets the file be opened for reading while the child is still
// writing, and CREATE_ALWAYS empties what an earlier run left.
HANDLE Inheritable(const std::string& path) {
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &security, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// Runs the tool to its end and returns its exit code and both output streams. The streams go to
// files and not to pipes, because a child that fills a pipe nobody reads would block for ever.
ToolRun Vantor(const std::vector<std::string>& args) {
    std::string command = "\"" + WindowsPath(VANTOR_TOOL_EXE) + "\"";
    // Each argument is put in quotes as it stands, so it may contain spaces but no quote of its
    // own.
    for (const std::string& arg : args)
        command += " \"" + arg + "\"";
    const std::string outPath = TempFile("stdout.txt"), errPath = TempFile("stderr.txt");
    HANDLE out = Inheritable(outPath), err = Inheritable(errPath);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    ToolRun run;
    // CreateProcessA takes a command line that is not const, hence this writable copy with its own
    // terminating zero.
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    // It works as long as it takes; it hangs when neither its processor time
    // nor what it writes moves for the quiet period.
    std::vector<std::string> watched = {outPath, errPath};
    // The output file is watched as well, since a long decode may print nothing while its pictures
    // are being written. The name "null" stands for no file. Writing the bound as i + 1 keeps
    // args[i + 1] in range and makes the loop do nothing for an empty list.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-o" && args[i + 1] != "null")
            watched.push_back(args[i + 1]);
    }
    // The TRUE lets the child inherit handles; without it the two file handles in `startup` would
    // mean nothing there.
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        if (!WaitForChild(process.hProcess, watched)) {
            ADD_FAILURE() << "vantor.exe stood still and did not finish: " << command;
        }
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        ADD_FAILURE() << "cannot start " << command;
    }
    // The parent's handles are closed first: they were opened without delete sharing, and the
    // files could not be deleted below while they are open.
    CloseHandle(out);
    CloseHandle(err);
    run.output = ReadText(outPath);
    run.errors = ReadText(errPath);
    DeleteFileA(outPath.c_str());
    DeleteFileA(errPath.c_str());
    return run;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The decoded pictures of `path` (written by the tool as raw samples) against ffmpeg's.
void ExpectFile(const std::string& path, const Stream& stream, Format format) {
    const std::vector<unsigned char> bytes = test::ReadFile(path);
    const std::vector<std::vector<uint8_t>> reference = LoadReference(stream, format);
    // The reference has to be complete before its size is used as a divisor and as the bound of
    // the loop.
    ASSERT_EQ(static_cast<int>(reference.size()), stream.frames);
    ASSERT_FALSE(bytes.empty());
    // The raw file marks no picture boundaries, so the size of a picture is the file size divided
    // by the expected count. A remainder means that a picture was cut off or that the count is
    // wrong. For 720x576 in YV12 the quotient should be 622080.
    ASSERT_EQ(bytes.size() % stream.frames, 0u);
    const size_t sampleBytes = bytes.size() / stream.frames;
    const Layout layout{SubtypeOf(format), stream.width, stream.height};
    for (int k = 0; k < stream.frames; ++k) {
        std::vector<uint8_t> picture;
        // Formats differ in plane order, packing and row padding, so each picture is first brought
        // into the form that the reference has for its format. The comparison then works on like
        // data.
        ASSERT_TRUE(ToReferenceForm(bytes.data() + k * sampleBytes, sampleBytes, layout, stream.width, stream.height,
                                    &picture));
        const int difference = MaxDifference(picture, reference[k], format);
        // A negative difference is a failure of its own and would slip through the upper bound
        // below if it were not tested separately.
        EXPECT_GE(difference, 0) << "picture " << k;
        EXPECT_LE(difference, AllowedDifference(format)) << "picture " << k;
    }
}

struct ToolCase {
    const char* stream;
    int width, height;
    Format format;
    const char* cut;
};

class Tool : public ::testing::TestWithParam<ToolCase> {};

TEST_P(Tool, DecodesThroughTheGraphAsFfmpegDoes) {
    const ToolCase& c = GetParam();
    const Stream stream = StreamInfo(c.stream, c.width, c.height);
    const std::string out = TempFile("out.raw");
    const ToolRun run =
        Vantor({"decode", StreamPath(c.stream), "-o", out, "--format", NameOf(c.format), "--cut", c.cut});
    ASSERT_EQ(run.exitCode, 0u) << run.errors;
    const std::string summary = "decoded " + std::to_string(stream.frames) + " frames " + std::to_string(c.width) +
                                "x" + std::to_string(c.height) + " in ";
    // rfind with position 0 can match at the start only, so this asks whether the error output
    // begins with the summary. The elapsed time and the frame rate change from run to run and are
    // left out of the compared text.
    EXPECT_EQ(run.errors.rfind(summary, 0), 0u) << run.errors;
    EXPECT_TRUE(Contains(run.errors, " fps)")) << run.errors;
    ExpectFile(out, stream, c.format);
    DeleteFileA(out.c_str());
}

// The rows vary stream, format and cut together instead of trying each combination. Widths 722 and
// 350 are not multiples of the 16-pixel macroblock, so the coded picture is wider than the one
// shown. A 722-pixel row in RGB24 is 2166 bytes, which a DIB pads to 2168, so a mistake in row
// length shows as well.
INSTANTIATE_TEST_SUITE_P(Streams, Tool,
                         ::testing::Values(ToolCase{"mpeg2_722x480.m2v", 722, 480, Format::Yv12, "random"},
                                           ToolCase{"mpeg2_720x576.vob", 720, 576, Format::Yv12, "7"},
                                           ToolCase{"mpeg1_352x288.mpg", 352, 288, Format::Yv12, "65536"},
                                           ToolCase{"mpeg2_720x576.m2v", 720, 576, Format::Yuy2, "65536"},
                                           ToolCase{"mpeg2_722x480.m2v", 722, 480, Format::Rgb24, "random:2"},
                                           ToolCase{"mpeg2_720x576.m2v", 720, 576, Format::Rgb32, "65536"},
                                           ToolCase{"mpeg2_722x480.m2v", 722, 480, Format::Nv12, "random:3"},
                                           ToolCase{"mpeg2_350x288.m2v", 350, 288, Format::Uyvy, "65536"},
                                           ToolCase{"mpeg2_720x576_422.m2v", 720, 576, Format::Yuy2, "65536"}));

// -v names the type the graph agreed on, and the type the first picture of a
// bottom-field-first stream corrects it to.
TEST(ToolVerbose, PrintsTheOutputTypeAndItsCorrection) {
    // Nothing is written with "-o null", so there is no file to remove. Both messages give the
    // size as 622080, which is 720 * 576 * 3 / 2, and the aspect 5:4 is 720:576 reduced.
    const ToolRun run = Vantor({"decode", StreamPath("mpeg2_720x576_bff.m2v"), "-o", "null", "-v"});
    ASSERT_EQ(run.exitCode, 0u) << run.errors;
    EXPECT_TRUE(Contains(run.errors,
                         "vantor: output type YV12 720x576 VIDEOINFOHEADER2, biSizeImage 622080, picture aspect 5:4, "
                         "interlace flags 0x00000085 (interlaced, top field first, bob or weave)"))
        << run.errors;
    // The agreed type says top field first because it is settled before a picture is decoded. The
    // two flag values differ by 4, the bit for the first field, and that is the whole correction.
    EXPECT_TRUE(Contains(run.errors,
                         "vantor: output type from picture 0 on: YV12 720x576 VIDEOINFOHEADER2, biSizeImage 622080, "
                         "picture aspect 5:4, interlace flags 0x00000081 (interlaced, bottom field first, bob or "
                         "weave)"))
        << run.errors;
}

// The source passes over bytes before a header that begins in the first 64 KiB,
// on every read of the file (indexing, streaming); -v says how many.
TEST(ToolInput, SkipsBytesBeforeAHeaderInTheFirst64KiB) {
    // The junk sizes sit on both sides of the limit. After 65535 bytes the header begins at offset
    // 65535, the last one inside the first 64 KiB; after 65536 it begins just past it and the file
    // must be refused.
    const struct {
        const char* stream;
        int width, height;
        size_t junk;
        const char* says;
    } cases[] = {
        {"mpeg2_722x480.m2v", 722, 480, 1000, "vantor: skipped 1000 bytes before the first sequence header"},
        {"mpeg2_720x576.vob", 720, 576, 65535, "vantor: skipped 65535 bytes before the first pack header"},
        {"mpeg2_722x480.m2v", 722, 480, 65536, "is not MPEG video: it does not begin with"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stream) + " after " + std::to_string(c.junk) + " bytes");
        // No zero byte, so no start code among them.
        std::vector<unsigned char> file(c.junk);
        for (size_t i = 0; i < file.size(); ++i)
            file[i] = static_cast<unsigned char>(1 + i % 250);
        const std::vector<unsigned char> bytes = test::ReadFile(StreamPath(c.stream));
        ASSERT_FALSE(bytes.empty());
        file.insert(file.end(), bytes.begin(), bytes.end());
        const std::string input = TempFile("junk_first.mpg"), out = TempFile("junk_first.yuv");
        FILE* f = std::fopen(input.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
        std::fclose(f);
        // No format is given, so the comparison with YV12 below also depends on that being the
        // tool's default.
        const ToolRun run = Vantor({"decode", input, "-o", out, "-v"});
        // Deleted before the checks, so that a failing assertion does not leave the input behind.
        DeleteFileA(input.c_str());
        if (c.junk >= 65536) {
            EXPECT_EQ(run.exitCode, 1u);
            EXPECT_TRUE(Contains(run.errors, c.says)) << run.errors;
            // The first line break must be the last character, which allows exactly one line.
            // Empty output would also satisfy this, as npos equals 0 - 1 in size_t, but the check
            // on the text above rules that out.
            EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << "more than one line: " << run.errors;
            continue;
        }
        ASSERT_EQ(run.exitCode, 0u) << run.errors;
        // The note has to open the error output, so it comes before the type lines that -v prints
        // too.
        EXPECT_EQ(run.errors.rfind(c.says, 0), 0u) << run.errors;
        ExpectFile(out, StreamInfo(c.stream, c.width, c.height), Format::Yv12);
        DeleteFileA(out.c_str());
    }
}

// The steps depend on each other: register, see the filter listed, decode with it, unregister,
// then see the same kind of decode fail. Reordering them would test a different state of the
// registry.
TEST(ToolCommands, RegisterListDecodeThroughTheRegistryAndUnregister) {
    const Stream stream = StreamInfo("mpeg2_720x576.m2v", 720, 576);
    ToolRun run = Vantor({"register"});
    ASSERT_EQ(run.exitCode, 0u) << run.errors;
    EXPECT_TRUE(Contains(run.output, "registered ")) << run.output;

    run = Vantor({"filters"});
    ASSERT_EQ(run.exitCode, 0u) << run.errors;
    EXPECT_TRUE(Contains(run.output, "0x00400000 {04AD00DC-D809-4AC4-A4BE-A75A2FF31A03}  Vantor Mpeg2 Decoder"))
        << run.output;

    const std::string out = TempFile("registered.yuv");
    run = Vantor({"decode", StreamPath(stream.name), "-o", out, "--registered"});
    ASSERT_EQ(run.exitCode, 0u) << run.errors;
    // The graph chose the filter by itself here, so the printed class identifier is the proof that
    // the pictures checked next came from this decoder.
    EXPECT_TRUE(Contains(run.errors, "inserted 'Vantor Mpeg2 Decoder' {04AD00DC-D809-4AC4-A4BE-A75A2FF31A03}"))
        << run.errors;
    ExpectFile(out, stream, Format::Yv12);
    DeleteFileA(out.c_str());

    run = Vantor({"unregister"});
    ASSERT_EQ(run.exitCode, 0u) << run.errors;
    run = Vantor({"filters"});
    EXPECT_FALSE(Contains(run.output, "Vantor Mpeg2 Decoder")) << run.output;
    // Without it the graph finds only filters that cannot decode MPEG.
    run = Vantor({"decode", StreamPath(stream.name), "-o", "null", "--registered"});
    // This failure also backs the success above: with the registration gone the same stream no
    // longer connects, so the earlier decode did go through the registry. The message must name
    // the command that repairs it.
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_TRUE(Contains(run.errors, "VFW_E_CANNOT_CONNECT (0x80040217)")) << run.errors;
    EXPECT_TRUE(Contains(run.errors, "vantor register")) << run.errors;
    // The other tests of the program use the registered module.
    ASSERT_EQ(RegisterModule(), S_OK);
}

TEST(ToolCommands, MistakesEndInOneLineAndTheNativeExitCodes) {
    // The backslash makes the first part a directory that does not exist, so the output cannot be
    // created although the temporary directory itself is there.
    const std::string missingDirectory = TempFile("no such directory\\out.yuv");
    struct Case {
        std::vector<std::string> args;
        DWORD exitCode;
        const char* says;
    };
    // Code 2 goes with mistakes in the arguments themselves, such as an unknown option or a format
    // that the chosen file type cannot hold. Code 1 goes with well-formed commands that fail on
    // their input or output. A missing stream and a file that is there but is not MPEG are kept
    // apart by their messages.
    const Case cases[] = {
        {{"decode", StreamPath("mpeg2_720x576.m2v"), "-o", "null", "--threads", "2"}, 2, "--threads"},
        {{"decode", StreamPath("mpeg2_720x576.m2v"), "-o", "x.y4m", "--format", "rgb24"}, 2, "YUV"},
        {{"decode", StreamPath("mpeg2_720x576.m2v")}, 2, "output"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"filters", "extra"}, 2, "no arguments"},
        {{"decode", StreamPath("no_such_stream.m2v"), "-o", "null"}, 1, "cannot open"},
        {{"decode", StreamPath("mpeg2_720x576.m2v.frames"), "-o", "null"}, 1, "not MPEG video"},
        {{"decode", StreamPath("mpeg2_720x576.m2v"), "-o", missingDirectory}, 1, "cannot create"},
        {{"decode", StreamPath("mpeg2_720x576.m2v"), "-o", "x.y4m", "--format", "nv12"}, 2, "write a .yuv"},
        {{"decode", StreamPath("mpeg2_720x576_444.m2v"), "-o", "null"}, 1, "4:4:4"},
    };
    for (const Case& c : cases) {
        const ToolRun run = Vantor(c.args);
        SCOPED_TRACE(c.args[0] + " ... " + c.says);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
        EXPECT_TRUE(Contains(run.errors, c.says)) << run.errors;
        // The program's name has to open the line, so the message can be told from the output of
        // other programs in a log.
        EXPECT_EQ(run.errors.rfind("vantor: ", 0), 0u) << run.errors;
        EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << "more than one line: " << run.errors;
    }
    // Asking for help is not a mistake, so the text goes to the standard output and the exit code
    // is 0.
    const ToolRun help = Vantor({"--help"});
    EXPECT_EQ(help.exitCode, 0u);
    EXPECT_TRUE(Contains(help.output, "vantor register | unregister | filters"));
}

}  // namespace
}  // namespace decodertest
