// Golden digests of the engine's streams for fixed frames and settings, the
// same on every build (native, both Windows architectures) and with the
// processor-specific code switched off. VANTOR_REGENERATE_GOLDEN=1 rewrites
// the file after a deliberate change of the engine's output.
extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/md5.h>
}

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "encoder_harness.h"

namespace {

using namespace UMC;
using test::CodedPicture;

// The name is both the key in the golden file and the map key in the tests, so it must be unique
// and free of spaces, because ReadGolden splits the file on white space.
struct GoldenCase {
    std::string name;
    MPEG2EncoderParams record;
    test::RunOptions options;
};

std::vector<GoldenCase> GoldenCases() {
    // Static because the record keeps a pointer to it, and the cases are encoded after this
    // function has returned.
    static char text[] = "Vantor golden";
    std::vector<GoldenCase> cases;
    cases.push_back({"mpeg2-cbr-352x288", test::Mpeg2Record(352, 288), test::Frames(30)});
    cases.back().record.bitRate = 2000000;

    MPEG2EncoderParams r = test::Mpeg2Record(352, 288);
    r.interlaceType = InterlaceType::BottomFieldFirst;
    r.rateControlMode = RateControlMode::FixedQuantisers;
    r.vbrQuantiser[0] = 3;
    r.vbrQuantiser[1] = 5;
    r.vbrQuantiser[2] = 8;
    r.qScaleType[1] = r.qScaleType[2] = 1;
    r.alternateScan[0] = r.alternateScan[2] = 1;
    r.customIntraMatrix = 1;
    // Starts at 1 because the DC weight at index 0 is fixed at 8 in MPEG-2, and the engine refuses
    // a custom intra matrix with another value there.
    for (int i = 1; i < 64; ++i)
        r.intraMatrix[i] = static_cast<int16_t>(r.intraMatrix[i] + 4);
    r.userData = text;
    // Leaves out the terminator, 14 - 1 = 13 bytes; the engine refuses user data that ends in a
    // zero.
    r.userDataLength = static_cast<int32_t>(sizeof text - 1);
    r.gopLength = 9;
    cases.push_back({"mpeg2-interlaced-fixed-quantisers", r, test::Frames(30)});
    // Frames 0, 3, 6 and so on are top field first and the others bottom field first, so the order
    // changes within the stream.
    cases.back().options.structure = [](int i) { return i % 3 ? PS_BOTTOM_FIELD_FIRST : PS_TOP_FIELD_FIRST; };

    // Starts again from a fresh record, so none of the interlaced settings carry over.
    r = test::Mpeg2Record(176, 144);
    r.chromaFormat = YUV422;
    r.rateControlMode = RateControlMode::FixedWithinVbv;
    r.bitRate = 1000000;
    r.vbvBufferSize = 8;
    r.refDistance = 2;
    cases.push_back({"mpeg2-422-vbv-bound", r, test::Frames(24)});

    cases.push_back({"mpeg1-cbr-352x288", test::Mpeg1Record(352, 288), test::Frames(30)});
    for (GoldenCase& c : cases)
        c.options.bitExact = true;
    return cases;
}

// Gives the size, one space and 32 hex digits, the exact text ReadGolden puts together again.
std::string Digest(const std::vector<CodedPicture>& coded) {
    const test::Bytes stream = test::Concatenate(coded);
    uint8_t md5[16];
    av_md5_sum(md5, stream.data(), stream.size());
    std::ostringstream out;
    out << stream.size() << " ";
    for (uint8_t b : md5) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        out << hex;
    }
    return out.str();
}

// A file that cannot be opened gives an empty map rather than an error, which is why callers check
// for emptiness first.
std::map<std::string, std::string> ReadGolden() {
    std::map<std::string, std::string> golden;
    std::ifstream in(VANTOR_ENCODER_GOLDEN);
    std::string name, size, md5;
    while (in >> name >> size >> md5)
        golden[name] = size + " " + md5;
    return golden;
}

TEST(Mpeg2EngineGolden, StreamsMatchTheirDigests) {
    std::map<std::string, std::string> digests;
    for (const GoldenCase& c : GoldenCases())
        digests[c.name] = Digest(test::Encode(c.record, c.options));
    const char* regenerate = std::getenv("VANTOR_REGENERATE_GOLDEN");
    if (regenerate && *regenerate && *regenerate != '0') {
        std::ofstream out(VANTOR_ENCODER_GOLDEN);
        for (const auto& [name, digest] : digests)
            out << name << " " << digest << "\n";
        ASSERT_TRUE(out.good()) << "cannot write " << VANTOR_ENCODER_GOLDEN;
        // Skipping ends the test here, so a rewritten file is not compared with the digests it was
        // just made from.
        GTEST_SKIP() << "rewrote " << VANTOR_ENCODER_GOLDEN;
    }
    const std::map<std::string, std::string> golden = ReadGolden();
    ASSERT_FALSE(golden.empty()) << "no digests in " << VANTOR_ENCODER_GOLDEN;
    for (const auto& [name, digest] : digests) {
        ASSERT_EQ(golden.count(name), 1u) << name << " has no digest";
        EXPECT_EQ(digest, golden.at(name)) << name;
    }
}

// The processor-specific code libavcodec would pick changes nothing.
TEST(Mpeg2EngineGolden, PlainCodeGivesTheSameStreams) {
    const std::map<std::string, std::string> golden = ReadGolden();
    // Checked before the flags are forced, since a fatal failure returns at once and would leave
    // them forced for later tests.
    ASSERT_FALSE(golden.empty());
    av_force_cpu_flags(0);
    std::map<std::string, std::string> digests;
    for (const GoldenCase& c : GoldenCases())
        digests[c.name] = Digest(test::Encode(c.record, c.options));
    // The flags are process-wide; -1 brings back detection for tests that run later.
    av_force_cpu_flags(-1);
    for (const auto& [name, digest] : digests) {
        EXPECT_EQ(digest, golden.count(name) ? golden.at(name) : "") << name;
    }
}

}  // namespace
