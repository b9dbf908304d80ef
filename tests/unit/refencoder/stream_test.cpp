// Whole streams: what the encoder writes must decode without a single error in
// independent decoders, match the encoder's own reconstruction, keep its bit
// rate, and be the same bytes on every build, with every kernel level and any
// number of threads (golden digests, FATE style: REFENC_REGENERATE_GOLDEN=1
// rewrites them from a native run).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "refenc_harness.h"

namespace refenc_test {
namespace {

// Turns an absolute Unix path into one that a Windows program run by Wine can open, as Wine by
// default shows the Unix root as drive Z: so /src/a becomes Z:\src\a. Other paths, and other
// platforms, are left as they are.
std::string SourcePath(const char* path) {
    std::string p = path;
#if defined(_WIN32)
    if (!p.empty() && p[0] == '/') {
        p = "Z:" + p;
        for (char& c : p)
            if (c == '/')
                c = '\\';
    }
#endif
    return p;
}

// The 300 frames of 352 x 288 the long tests share, encoded once.
const Encoded& LongStream() {
    // A function-local static is built on the first call, so a test run alone still gets the
    // stream and a run without such tests does not pay for it. A failed encode is kept as well,
    // which is why each user checks the status first.
    static const Encoded e = [] {
        DriveOptions o;
        o.frames = 300;
        return DriveGenerated(Mpeg1Params(352, 288), o);
    }();
    return e;
}

TEST(RefEncoderStream, DecodesAndMatchesTheReconstruction) {
    const Encoded& e = LongStream();
    ASSERT_EQ(e.status, CODEC_OK);
    ASSERT_EQ(e.pictures.size(), 300u);
    const Decoded d = DecodeWithLibavcodec(Packets(e));
    EXPECT_TRUE(d.messages.empty()) << d.messages.size() << " messages, first: " << d.messages.front();
    EXPECT_EQ(d.failures, 0);
    ASSERT_EQ(d.pictures.size(), 300u);
    const std::vector<Picture> recon = ReconstructionsInDisplayOrder(e);
    // The sum all compares the decoder with the encoder's reconstruction, and source compares it
    // with the generated input: the first shows that both sides predict from nearly the same
    // samples, the second how much the coding itself loses.
    ErrorSum all, source;
    int worst = 0;
    for (size_t i = 0; i < recon.size(); ++i) {
        all.Add(recon[i], d.pictures[i]);
        source.Add(MakeFrame(352, 288, static_cast<int>(i)), d.pictures[i]);
        for (int plane = 0; plane < 3; ++plane)
            for (size_t s = 0; s < recon[i].plane(plane).size(); ++s)
                worst = std::max(worst, std::abs(recon[i].plane(plane)[s] - d.pictures[i].plane(plane)[s]));
    }
    // The two inverse DCTs differ in the last bit now and then; nothing more.
    EXPECT_GT(all.Psnr(), 48.0);
    EXPECT_LE(worst, 8);
    EXPECT_GT(source.Psnr(), 30.0);
    RecordProperty("reconstruction_psnr", std::to_string(all.Psnr()));
    RecordProperty("source_psnr", std::to_string(source.Psnr()));
}

TEST(RefEncoderStream, KeepsTheBitRateOverTenSeconds) {
    const Encoded& e = LongStream();
    ASSERT_EQ(e.status, CODEC_OK);
    ASSERT_GE(e.pictures.size(), 250u);
    // At the default 25 frames per second, 250 pictures are ten seconds. The 5 percent tolerance
    // accepts 1094400 to 1209600 bit/s.
    double bits = 0;
    for (size_t i = 0; i < 250; ++i)
        bits += 8.0 * static_cast<double>(e.pictures[i].bytes.size());
    const double rate = bits / 10.0;
    EXPECT_NEAR(rate, 1152000.0, 0.05 * 1152000.0);
    RecordProperty("bit_rate", std::to_string(rate));
}

struct GoldenCase {
    const char* name;
    int width, height, frames;
    uint32_t bitRate;
    int N, M;
};

// The sizes cover whole macroblocks (352 x 288) and sizes that end inside one (100 x 60, 34 x 34),
// and M goes from 3 down to 1, where no B pictures occur. The names key the golden file and are
// read back with >>, so they must hold no spaces.
const GoldenCase kGolden[] = {
    {"cif_1152k_n12_m3", 352, 288, 30, 1152000, 12, 3},
    {"odd_100x60_400k_n6_m2", 100, 60, 20, 400000, 6, 2},
    {"small_34x34_64k_n4_m1", 34, 34, 9, 64000, 4, 1},
};

// Maps a name to its digest and size in the same text form that Digest builds, so entries compare
// as plain strings. Lines that are empty, start with # or have fewer than three fields are passed
// over, and a file that cannot be opened gives an empty map.
std::map<std::string, std::string> ReadGolden() {
    std::map<std::string, std::string> digests;
    std::ifstream in(SourcePath(REFENC_GOLDEN_FILE));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, digest, size;
        if (line.empty() || line[0] == '#' || !(fields >> name >> digest >> size))
            continue;
        digests[name] = digest + " " + size;
    }
    return digests;
}

std::string Digest(const GoldenCase& c, unsigned cpuFlags, int threads) {
    DriveOptions o;
    o.frames = c.frames;
    o.cpuFlags = cpuFlags;
    o.threads = threads;
    o.keepReconstruction = false;
    const Encoded e = DriveGenerated(Mpeg1Params(c.width, c.height, c.bitRate, 25.0, c.N, c.M), o);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so works only in void
    // functions. After a failure the digest covers the pictures coded up to then.
    EXPECT_EQ(e.status, CODEC_OK) << c.name;
    const Bytes stream = e.stream();
    return Md5(stream) + " " + std::to_string(stream.size());
}

TEST(RefEncoderStream, GoldenDigests) {
    const char* regenerate = std::getenv("REFENC_REGENERATE_GOLDEN");
    // Only a value starting with 1 rewrites the file. The digests written come from the
    // single-thread kCpuAll run; an ordinary run checks the other two variants against them. The
    // test then ends as skipped, since it has compared nothing.
    if (regenerate && *regenerate == '1') {
        std::ofstream out(SourcePath(REFENC_GOLDEN_FILE));
        out << "# Reference encoder bitstreams of generated input (tests/unit/refencoder/stream_test.cpp):\n"
            << "# name md5 bytes. Regenerate with REFENC_REGENERATE_GOLDEN=1 refencoder_tests.\n";
        for (const GoldenCase& c : kGolden)
            out << c.name << " " << Digest(c, refenc::kCpuAll, 1) << "\n";
        GTEST_SKIP() << "golden digests written to " << REFENC_GOLDEN_FILE;
    }
    const std::map<std::string, std::string> golden = ReadGolden();
    // Stops before the lookups below, since golden.at throws for a name the file does not hold.
    ASSERT_EQ(golden.size(), std::size(kGolden)) << "cannot read " << REFENC_GOLDEN_FILE;
    for (const GoldenCase& c : kGolden) {
        EXPECT_EQ(Digest(c, refenc::kCpuAll, 1), golden.at(c.name)) << c.name;
        // The same bytes from the plain kernels and loops, and from threads.
        EXPECT_EQ(Digest(c, 0, 1), golden.at(c.name)) << c.name << ", plain";
        EXPECT_EQ(Digest(c, refenc::kCpuAll, 4), golden.at(c.name)) << c.name << ", 4 threads";
    }
}

TEST(RefEncoderStream, EveryLevelChoosesTheSameMacroblocksAndBytes) {
    // Each optimised level (pruned search, reordered refinement, skipped
    // transforms; then the processor's kernels; then threads) in lockstep with
    // the plain encoder: per picture the same macroblock types and vectors,
    // the same reconstruction and the same bytes.
    struct Level {
        unsigned flags;
        int threads;
    };
    // The levels build on each other: the loops alone, then SSE2, then AVX2 on top of both, the
    // kernel levels being added only if the processor reports them. The first level to fail thus
    // points to what it adds.
    std::vector<Level> levels = {{refenc::kCpuFastLoops, 1}};
    const unsigned cpu = refenc::DetectCpuFlags();
    if (cpu & refenc::kCpuSse2)
        levels.push_back({refenc::kCpuFastLoops | refenc::kCpuSse2, 1});
    if (cpu & refenc::kCpuAvx2)
        levels.push_back({refenc::kCpuFastLoops | refenc::kCpuSse2 | refenc::kCpuAvx2, 1});
    levels.push_back({refenc::kCpuAll, 3});
    const UMC::MPEG2EncoderParams params = Mpeg1Params(176, 144, 600000, 25.0, 12, 3);
    constexpr int kFrames = 16;
    for (const Level& level : levels) {
        SCOPED_TRACE(::testing::Message() << "flags " << std::hex << level.flags << " threads " << level.threads);
        CMPEG12RefEncoder plain, fast;
        plain.SetCpuFlags(0);
        fast.SetCpuFlags(level.flags);
        fast.SetThreadCount(level.threads);
        ASSERT_EQ(plain.Configure(&params), CODEC_OK);
        ASSERT_EQ(fast.Configure(&params), CODEC_OK);
        const size_t bytes = CMPEG12RefEncoder::MaxPictureBytes(176, 144);
        Bytes a(bytes), b(bytes);
        for (int n = 1; n <= kFrames; ++n) {
            InputFrame frame(MakeFrame(176, 144, n - 1));
            ASSERT_EQ(plain.FrameStore().StoreFrame(frame.get()), CODEC_OK);
            ASSERT_EQ(fast.FrameStore().StoreFrame(frame.get()), CODEC_OK);
            if (n != 1 && n <= 3)
                continue;
            UMC::MediaData outA, outB;
            outA.SetBufferPointer(a.data(), a.size());
            outB.SetBufferPointer(b.data(), b.size());
            ASSERT_EQ(plain.EncodePicture(&outA), CODEC_OK);
            ASSERT_EQ(fast.EncodePicture(&outB), CODEC_OK);
            const int picture = plain.PicturesCoded() - 1;
            for (int i = 0; i < plain.GetSequence().mbCount; ++i) {
                // Decisions are compared before samples and bytes, so a failure names the first
                // macroblock that went differently rather than a difference in the stream that
                // follows from it.
                const MacroblockInfo &p = plain.Macroblocks()[i], &f = fast.Macroblocks()[i];
                ASSERT_EQ(p.type, f.type) << "picture " << picture << " macroblock " << i;
                ASSERT_EQ(p.forward[0], f.forward[0]) << "picture " << picture << " macroblock " << i;
                ASSERT_EQ(p.forward[1], f.forward[1]) << "picture " << picture << " macroblock " << i;
                ASSERT_EQ(p.backward[0], f.backward[0]) << "picture " << picture << " macroblock " << i;
                ASSERT_EQ(p.backward[1], f.backward[1]) << "picture " << picture << " macroblock " << i;
                ASSERT_EQ(p.quantScale, f.quantScale) << "picture " << picture << " macroblock " << i;
                // Vectors stay inside the picture and within the search range
                // plus the half sample of the refinement.
                const int x = 32 * (i % plain.GetSequence().mbWidth), y = 32 * (i / plain.GetSequence().mbWidth);
                // Positions and vectors are in half samples, hence 32 per macroblock and 2 * (176
                // - 16) = 320 as the last position where a block still fits. Macroblock 12, with
                // 11 per row, is at (32, 32), so its vector components may not go below -32; the
                // horizontal one is also held to 23 either way.
                if (p.type & MB_FORWARD) {
                    ASSERT_GE(x + p.forward[0], 0);
                    ASSERT_LE(x + p.forward[0], 2 * (176 - 16));
                    ASSERT_GE(y + p.forward[1], 0);
                    ASSERT_LE(y + p.forward[1], 2 * (144 - 16));
                    ASSERT_LE(std::abs(p.forward[0]), 23);
                }
            }
            ASSERT_EQ(VisibleArea(plain.LastPicture().reconstruction, plain.GetSequence()).y,
                      VisibleArea(fast.LastPicture().reconstruction, fast.GetSequence()).y);
            // Only the bytes written count: the buffers are reused and may still hold the rest of
            // a longer earlier picture.
            ASSERT_EQ(Bytes(a.data(), a.data() + outA.GetDataSize()), Bytes(b.data(), b.data() + outB.GetDataSize()))
                << "picture " << picture;
        }
    }
}

TEST(RefEncoderStream, OddSizesDecode) {
    // 17 x 31 is odd both ways, 34 x 34 reaches 2 samples into a third macroblock, and 720 x 576
    // adds a large picture, with fewer frames to code.
    for (const auto& [w, h] : {std::pair{100, 60}, std::pair{34, 34}, std::pair{17, 31}, std::pair{720, 576}}) {
        DriveOptions o;
        o.frames = w == 720 ? 8 : 14;
        const Encoded e = DriveGenerated(Mpeg1Params(w, h, 400000, 25.0, 6, 2), o);
        ASSERT_EQ(e.status, CODEC_OK);
        const Decoded d = DecodeWithLibavcodec(Packets(e));
        EXPECT_TRUE(d.messages.empty()) << w << "x" << h << ": " << d.messages.front();
        ASSERT_EQ(d.pictures.size(), static_cast<size_t>(o.frames));
        // The decoder must report the visible size, not the size rounded up to whole macroblocks:
        // 100 x 60, not 112 x 64.
        EXPECT_EQ(d.pictures[0].width, w);
        EXPECT_EQ(d.pictures[0].height, h);
        const std::vector<Picture> recon = ReconstructionsInDisplayOrder(e);
        ErrorSum sum;
        for (size_t i = 0; i < recon.size(); ++i)
            sum.Add(recon[i], d.pictures[i]);
        EXPECT_GT(sum.Psnr(), 48.0) << w << "x" << h;
    }
}

#if !defined(_WIN32)
// Reads a program's standard output; its standard error goes to `errors`.
Bytes RunProgram(const std::string& command, const std::string& errors) {
    Bytes out;
    // The shell opens the error file anew on each run, so FileText shows the latest program's
    // messages only. The exit status is not passed on; callers judge by those messages and by the
    // output.
    FILE* pipe = popen((command + " 2>" + errors).c_str(), "r");
    if (!pipe)
        return out;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        out.insert(out.end(), chunk, chunk + n);
    pclose(pipe);
    return out;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool HaveProgram(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(RefEncoderStream, ExternalDecodersAgree) {
    const Encoded& e = LongStream();
    ASSERT_EQ(e.status, CODEC_OK);
    const std::string dir = ::testing::TempDir();
    const std::string file = dir + "refenc_stream.m1v", errors = dir + "refenc_stream.err";
    // ffmpeg's strict bitstream check takes the sequence end code that follows
    // the last picture for garbage after its slices (it does so with its own
    // streams too): it reads a copy without it.
    const std::string strict = dir + "refenc_stream_noend.m1v";
    const Bytes stream = e.stream();
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // decoder opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    // Dropping 4 bytes removes exactly the end code, because LongStream leaves endSequence on.
    std::ofstream(strict, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size() - 4));
    const std::vector<Picture> recon = ReconstructionsInDisplayOrder(e);
    const size_t frameBytes = 352 * 288 * 3 / 2;
    bool ran = false;
    if (HaveProgram("ffmpeg")) {
        ran = true;
        RunProgram("ffmpeg -nostdin -v error -xerror -err_detect +bitstream+buffer -i " + strict + " -f null -",
                   errors);
        EXPECT_EQ(FileText(errors), "") << "ffmpeg";
        // This run decodes the whole stream to raw planes. Passthrough keeps ffmpeg from repeating
        // or dropping frames to fit a frame rate, so the output must be 300 * 152064 bytes.
        const Bytes raw = RunProgram("ffmpeg -nostdin -v error -xerror -idct simple -i " + file +
                                         " -vsync passthrough -f rawvideo -pix_fmt yuv420p -",
                                     errors);
        EXPECT_EQ(FileText(errors), "") << "ffmpeg";
        ASSERT_EQ(raw.size(), 300 * frameBytes) << "ffmpeg";
        ErrorSum sum;
        for (size_t i = 0; i < 300; ++i) {
            Picture p;
            p.width = 352, p.height = 288;
            const uint8_t* f = raw.data() + i * frameBytes;
            p.y.assign(f, f + 352 * 288);
            p.u.assign(f + 352 * 288, f + 352 * 288 + 176 * 144);
            p.v.assign(f + 352 * 288 + 176 * 144, f + frameBytes);
            sum.Add(recon[i], p);
        }
        EXPECT_GT(sum.Psnr(), 48.0) << "ffmpeg";
        RecordProperty("ffmpeg_psnr", std::to_string(sum.Psnr()));
    }
    if (HaveProgram("mpeg2dec")) {
        ran = true;
        // pgmpipe: a P5 picture of width x 3/2 height per frame, the chroma
        // rows holding Cb then Cr side by side.
        const Bytes pgm = RunProgram("mpeg2dec -o pgmpipe " + file, errors);
        // The 432 rows are 288 of luma and 144 of chroma. The header is 15 bytes, so a picture
        // takes 15 + 152064 = 152079, and checking the header again for each picture catches a
        // slip in the offsets.
        const std::string header = "P5\n352 432\n255\n";
        const size_t pictureBytes = header.size() + 352 * 432;
        ASSERT_EQ(pgm.size(), 300 * pictureBytes) << "mpeg2dec";
        ErrorSum sum;
        for (size_t i = 0; i < 300; ++i) {
            const uint8_t* f = pgm.data() + i * pictureBytes;
            ASSERT_EQ(std::string(f, f + header.size()), header);
            f += header.size();
            Picture p;
            p.width = 352, p.height = 288;
            p.y.assign(f, f + 352 * 288);
            for (int row = 0; row < 144; ++row) {
                const uint8_t* line = f + 352 * 288 + row * 352;
                p.u.insert(p.u.end(), line, line + 176);
                p.v.insert(p.v.end(), line + 176, line + 352);
            }
            sum.Add(recon[i], p);
        }
        EXPECT_GT(sum.Psnr(), 48.0) << "mpeg2dec";
        RecordProperty("mpeg2dec_psnr", std::to_string(sum.Psnr()));
    }
    if (!ran)
        GTEST_SKIP() << "neither ffmpeg nor mpeg2dec is installed";
}
#endif

}  // namespace
}  // namespace refenc_test
