// Whole streams made by the ffmpeg program (tests' set-up): every picture goes
// through the decoder codec object and comes out equal to ffmpeg's own decode
// (YV12 exactly; YUY2 and RGB within 1 of ffmpeg's conversion), whatever the cut.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "decoder/decoder_harness.h"
#include "support/test_data.h"
#include "video_source.h"

namespace {

using test::Cut;
using test::DecoderHarness;

struct StreamCase {
    const char* file;
    int width, height;
};

const StreamCase kStreams[] = {
    {"mpeg1_352x288.m1v", 352, 288},        {"mpeg2_720x576.m2v", 720, 576},
    {"mpeg2_720x576_nob.m2v", 720, 576},    {"mpeg2_720x576_interlaced.m2v", 720, 576},
    {"mpeg2_720x576_closed.m2v", 720, 576}, {"mpeg2_720x576_nogop.m2v", 720, 576},
    {"mpeg2_722x480.m2v", 722, 480},        {"mpeg2_1920x1080.m2v", 1920, 1080},
};

struct Reference {
    std::vector<uint8_t> stream;
    std::vector<uint8_t> yuv;  // I420 frames from `ffmpeg -idct simple`
};

Reference Load(const StreamCase& c) {
    Reference r;
    r.stream = test::ReadFile(test::TestDataPath(c.file));
    r.yuv = test::ReadFile(test::TestDataPath(std::string(c.file) + ".yuv"));
    return r;
}

size_t I420Size(int w, int h) { return size_t(w) * h + 2 * size_t((w + 1) / 2) * ((h + 1) / 2); }

// Compares decoded pictures with the reference frames; reports the first mismatch.
void ExpectSameFrames(const std::vector<test::I420Picture>& pictures, const Reference& r, const StreamCase& c,
                      const char* cut) {
    const size_t frame = I420Size(c.width, c.height);
    ASSERT_GT(r.yuv.size(), 0u) << c.file << ": no reference";
    ASSERT_EQ(pictures.size(), r.yuv.size() / frame) << c.file << " cut " << cut;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const uint8_t* ref = r.yuv.data() + i * frame;
        std::vector<uint8_t> got = pictures[i].y;
        got.insert(got.end(), pictures[i].u.begin(), pictures[i].u.end());
        got.insert(got.end(), pictures[i].v.begin(), pictures[i].v.end());
        ASSERT_EQ(got.size(), frame);
        ASSERT_TRUE(std::equal(got.begin(), got.end(), ref)) << c.file << " cut " << cut << ": picture " << i;
    }
}

class FfmpegStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(FfmpegStreams, Yv12EqualsFfmpegForEveryCut) {
    const StreamCase& c = GetParam();
    Reference r = Load(c);
    ASSERT_FALSE(r.stream.empty()) << "missing " << test::TestDataPath(c.file);
    struct Named {
        const char* name;
        Cut cut;
    };
    // Byte-sized cuts cost one Transform per byte: keep them to the small streams.
    std::vector<Named> cuts = {{"random", Cut{0, 11, 65536}}, {"whole", Cut{1u << 30}}, {"7 bytes", Cut{7}}};
    if (r.stream.size() < 400000)
        cuts.push_back({"1 byte", Cut{1}});
    for (const Named& n : cuts) {
        DecoderHarness h;
        ASSERT_TRUE(h.Connect(r.stream, MEDIASUBTYPE_YV12)) << c.file;
        h.FeedStream(r.stream, n.cut);
        h.EndOfStream();
        ExpectSameFrames(h.Yv12Pictures(c.width, c.height), r, c, n.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Decoder, FfmpegStreams, ::testing::ValuesIn(kStreams), [](const auto& info) {
    std::string name = info.param.file;
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// Program streams: the video stream taken out of the packs by the tool's
// demultiplexer, as a splitter would deliver it.
TEST(FfmpegProgramStreams, VideoOfSystemAndProgramStreamsEqualsFfmpeg) {
    for (const StreamCase& c : {StreamCase{"mpeg2_720x576.vob", 720, 576}, StreamCase{"mpeg1_352x288.mpg", 352, 288}}) {
        vantor::tool::VideoSource source;
        std::string error;
        ASSERT_TRUE(source.Open(test::TestDataPath(c.file), &error)) << error;
        Reference r;
        r.yuv = test::ReadFile(test::TestDataPath(std::string(c.file) + ".yuv"));
        const uint8_t* data = nullptr;
        size_t length = 0;
        while (source.Next(65536, &data, &length, &error))
            r.stream.insert(r.stream.end(), data, data + length);
        ASSERT_TRUE(error.empty()) << error;
        for (const Cut& cut : {Cut{0, 3, 30000}, Cut{1u << 30}}) {
            DecoderHarness h;
            ASSERT_TRUE(h.Connect(r.stream, MEDIASUBTYPE_YV12)) << c.file;
            h.FeedStream(r.stream, cut);
            h.EndOfStream();
            ExpectSameFrames(h.Yv12Pictures(c.width, c.height), r, c, cut.fixed ? "whole" : "random");
        }
    }
}

struct ConversionCase {
    const GUID* subtype;
    const char* suffix;  // reference made by ffmpeg's scale filter
    int bytesPerPixel;
    bool bottomUp;
};

class FfmpegConversions : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(FfmpegConversions, RawFormatsAreWithinOneOfFfmpegsConversion) {
    const ConversionCase& k = GetParam();
    for (const StreamCase& c : {StreamCase{"mpeg2_720x576.m2v", 720, 576}, StreamCase{"mpeg2_722x480.m2v", 722, 480}}) {
        const auto stream = test::ReadFile(test::TestDataPath(c.file));
        const auto ref = test::ReadFile(test::TestDataPath(std::string(c.file) + "." + k.suffix));
        ASSERT_FALSE(stream.empty());
        const size_t refRow = size_t(c.width) * k.bytesPerPixel;
        const size_t refFrame = refRow * c.height;
        ASSERT_GT(ref.size(), 0u);
        DecoderHarness h;
        ASSERT_TRUE(h.Connect(stream, *k.subtype));
        h.FeedStream(stream, Cut{0, 5, 65536});
        h.EndOfStream();
        ASSERT_EQ(h.delivered.size(), ref.size() / refFrame) << c.file;
        const size_t stride = (refRow + 3) & ~size_t{3};  // DirectShow rows are DWORD-aligned
        for (size_t i = 0; i < h.delivered.size(); ++i) {
            const auto& got = h.delivered[i].bytes;
            ASSERT_EQ(got.size(), stride * c.height) << c.file;
            int worst = 0;
            for (int row = 0; row < c.height; ++row) {
                const uint8_t* g = got.data() + stride * (k.bottomUp ? c.height - 1 - row : row);
                const uint8_t* e = ref.data() + i * refFrame + refRow * row;
                for (size_t b = 0; b < refRow; ++b)
                    worst = std::max(worst, std::abs(int(g[b]) - int(e[b])));
            }
            ASSERT_LE(worst, 1) << c.file << " " << k.suffix << " picture " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Decoder, FfmpegConversions,
                         ::testing::Values(ConversionCase{&MEDIASUBTYPE_YUY2, "yuyv422", 2, false},
                                           ConversionCase{&MEDIASUBTYPE_RGB24, "bgr24", 3, true},
                                           ConversionCase{&MEDIASUBTYPE_RGB32, "bgra", 4, true}),
                         [](const auto& info) { return std::string(info.param.suffix); });

}  // namespace
