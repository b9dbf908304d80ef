// Whole streams made by the ffmpeg program (tests' set-up): every picture goes
// through the decoder codec object and comes out equal to ffmpeg's own decode
// (YUV layouts exactly; RGB within 1 of ffmpeg's conversion), whatever the cut,
// and its sample carries the flags ffprobe's facts call for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "decoder/decoder_harness.h"
#include "formats/video_formats.h"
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
    {"mpeg2_720x576_bff.m2v", 720, 576},    {"mpeg2_720x480_telecine.m2v", 720, 480},
    {"mpeg2_350x288.m2v", 350, 288},        {"mpeg1_352x288_4x3.m1v", 352, 288},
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

// Where plane `plane` (memory order) of a width x height picture lies: in a
// DirectShow buffer (pitch, offset) and in ffmpeg's raw frame (no padding,
// chroma planes in U, V order, so YV12's V plane is ffmpeg's third).
struct PlanePlace {
    size_t offset = 0, pitch = 0, rowBytes = 0, rows = 0;
    size_t rawOffset = 0;
};

std::vector<PlanePlace> PlacesOf(const vantor::VideoFormat& f, int width, int height) {
    std::vector<PlanePlace> places(f.layout.planes);
    size_t offset = 0;
    for (int i = 0; i < f.layout.planes; ++i) {
        const vantor::PlaneShape shape = vantor::PlaneShapeOf(f.layout, i, width, height);
        places[i].offset = offset;
        places[i].pitch = size_t(shape.pitch);
        places[i].rowBytes = size_t(shape.rowBytes);
        places[i].rows = size_t(shape.rows);
        offset += places[i].pitch * places[i].rows;
    }
    std::vector<int> rawOrder(f.layout.planes);
    for (int i = 0; i < f.layout.planes; ++i)
        rawOrder[i] = f.layout.planes == 3 && f.layout.chromaOrder == vantor::ChromaOrder::kVU && i > 0 ? 3 - i : i;
    size_t raw = 0;
    for (int r = 0; r < f.layout.planes; ++r) {
        for (int i = 0; i < f.layout.planes; ++i)
            if (rawOrder[i] == r) {
                places[i].rawOffset = raw;
                raw += places[i].rowBytes * places[i].rows;
            }
    }
    return places;
}

size_t RawFrameSize(const std::vector<PlanePlace>& places) {
    size_t size = 0;
    for (const PlanePlace& p : places)
        size += p.rowBytes * p.rows;
    return size;
}

struct ConversionCase {
    const GUID* subtype;
    const char* suffix;  // reference made by ffmpeg's scale filter
    std::vector<StreamCase> streams;
};

const std::vector<StreamCase> k420Streams = {
    {"mpeg2_720x576.m2v", 720, 576}, {"mpeg2_722x480.m2v", 722, 480}, {"mpeg2_350x288.m2v", 350, 288}};
const StreamCase k422Stream = {"mpeg2_720x576_422.m2v", 720, 576};

std::vector<StreamCase> AllStreams() {
    std::vector<StreamCase> all = k420Streams;
    all.push_back(k422Stream);
    return all;
}

class FfmpegConversions : public ::testing::TestWithParam<ConversionCase> {};

// Every output format of 4:2:0 and 4:2:2 streams against ffmpeg's conversion of
// the same pictures: YUV exactly, RGB within 1; NV12 of a 4:2:0 stream is
// written by the engine itself.
TEST_P(FfmpegConversions, OutputFormatsEqualFfmpegsConversion) {
    const ConversionCase& k = GetParam();
    const vantor::VideoFormat* format = vantor::FindVideoFormatBySubtype(*k.subtype);
    ASSERT_NE(format, nullptr);
    const int tolerance = format->rgb ? 1 : 0;
    for (const StreamCase& c : k.streams) {
        SCOPED_TRACE(c.file);
        const auto stream = test::ReadFile(test::TestDataPath(c.file));
        const auto ref = test::ReadFile(test::TestDataPath(std::string(c.file) + "." + k.suffix));
        ASSERT_FALSE(stream.empty());
        const std::vector<PlanePlace> places = PlacesOf(*format, c.width, c.height);
        const size_t refFrame = RawFrameSize(places);
        ASSERT_GT(ref.size(), 0u);
        DecoderHarness h;
        ASSERT_TRUE(h.Connect(stream, *k.subtype));
        h.FeedStream(stream, Cut{0, 5, 65536});
        h.EndOfStream();
        ASSERT_EQ(h.delivered.size(), ref.size() / refFrame);
        for (size_t i = 0; i < h.delivered.size(); ++i) {
            const auto& got = h.delivered[i].bytes;
            ASSERT_EQ(got.size(), places.back().offset + places.back().pitch * places.back().rows);
            int worst = 0;
            for (const PlanePlace& p : places)
                for (size_t row = 0; row < p.rows; ++row) {
                    const size_t stored = format->rgb ? p.rows - 1 - row : row;  // bottom-up DIB
                    const uint8_t* g = got.data() + p.offset + p.pitch * stored;
                    const uint8_t* e = ref.data() + i * refFrame + p.rawOffset + p.rowBytes * row;
                    for (size_t b = 0; b < p.rowBytes; ++b)
                        worst = std::max(worst, std::abs(int(g[b]) - int(e[b])));
                }
            ASSERT_LE(worst, tolerance) << k.suffix << " picture " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Decoder, FfmpegConversions,
                         ::testing::Values(ConversionCase{&MEDIASUBTYPE_YUY2, "yuyv422", AllStreams()},
                                           ConversionCase{&MEDIASUBTYPE_UYVY, "uyvy422", AllStreams()},
                                           ConversionCase{&kSubtypeNV12, "nv12", AllStreams()},
                                           ConversionCase{&MEDIASUBTYPE_RGB24, "bgr24", AllStreams()},
                                           ConversionCase{&MEDIASUBTYPE_RGB32, "bgra", AllStreams()},
                                           ConversionCase{&MEDIASUBTYPE_YV12, "yuv420p", {k422Stream}}),
                         [](const auto& info) { return std::string(info.param.suffix); });

// A new input type of another chroma format under the output type already set
// (a format change that the samples carry): the output layout is laid out
// again from the engine's new format, and the pictures are still right.
TEST(FfmpegChromaChange, A422InputAfterA420OneKeepsTheOutputRight) {
    const auto first = test::ReadFile(test::TestDataPath("mpeg2_720x576.m2v"));
    const auto second = test::ReadFile(test::TestDataPath(std::string(k422Stream.file)));
    const auto ref = test::ReadFile(test::TestDataPath(std::string(k422Stream.file) + ".yuyv422"));
    ASSERT_FALSE(first.empty() || second.empty() || ref.empty());
    DecoderHarness h;
    ASSERT_TRUE(h.Connect(first, MEDIASUBTYPE_YUY2));
    h.FeedStream(first, Cut{1u << 30});
    h.EndOfStream();
    h.delivered.clear();
    std::unique_ptr<test::OwnedType> input(test::InputTypeFor(second));
    ASSERT_EQ(h.decoder->SetMediaType(PINDIR_INPUT, input->get()), S_OK);
    ASSERT_EQ(h.decoder->StartStreaming(), S_OK);
    h.FeedStream(second, Cut{0, 3, 65536});
    h.EndOfStream();
    const size_t frame = size_t(k422Stream.width) * 2 * k422Stream.height;
    ASSERT_EQ(h.delivered.size(), ref.size() / frame);
    for (size_t i = 0; i < h.delivered.size(); ++i)
        ASSERT_TRUE(std::equal(h.delivered[i].bytes.begin(), h.delivered[i].bytes.end(), ref.begin() + i * frame))
            << "picture " << i;
}

// A stream whose headers say 4:4:4 is refused at negotiation.
TEST(Ffmpeg444, HeadersSaying444AreRefused) {
    const auto stream = test::ReadFile(test::TestDataPath("mpeg2_720x576_444.m2v"));
    ASSERT_FALSE(stream.empty());
    DecoderHarness h;
    std::unique_ptr<test::OwnedType> input(test::InputTypeFor(stream));
    EXPECT_EQ(h.decoder->CheckInputType(input->get()), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(h.decoder->SetMediaType(PINDIR_INPUT, input->get()), VFW_E_TYPE_NOT_ACCEPTED);
}

// ffprobe's facts of one picture, a line of S.facts.
struct PictureFacts {
    char type = '?';
    bool interlacedFrame = false, topFieldFirst = false;
    int repeatPict = 0;
};

std::vector<PictureFacts> ReadFacts(const std::string& path) {
    std::vector<PictureFacts> facts;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        PictureFacts f;
        int interlaced = 0, top = 0;
        fields >> f.type >> interlaced >> top >> f.repeatPict;
        f.interlacedFrame = interlaced != 0;
        f.topFieldFirst = top != 0;
        facts.push_back(f);
    }
    return facts;
}

DWORD VideoFlagsOf(const PictureFacts& f, bool progressiveSequence) {
    DWORD flags = 0;
    if (!progressiveSequence) {
        flags |= f.topFieldFirst ? AM_VIDEO_FLAG_FIELD1FIRST : 0;
        flags |= f.interlacedFrame ? 0 : AM_VIDEO_FLAG_WEAVE;
        flags |= f.repeatPict > 0 ? AM_VIDEO_FLAG_REPEAT_FIELD : 0;
    }
    flags |= f.type == 'P' ? AM_VIDEO_FLAG_P_SAMPLE : f.type == 'B' ? AM_VIDEO_FLAG_B_SAMPLE : 0;
    return flags;
}

struct FactsCase {
    StreamCase stream;
    bool progressiveSequence;  // as its sequence_extension says
};

// Every picture's sample flags say what ffprobe says of the picture: field
// order, progressive frame, repeated field (soft telecine) and picture type.
TEST(FfmpegFacts, SampleFlagsEqualFfprobesFacts) {
    const FactsCase cases[] = {
        {{"mpeg2_720x576.m2v", 720, 576}, true},
        {{"mpeg1_352x288.m1v", 352, 288}, true},
        {{"mpeg2_720x576_interlaced.m2v", 720, 576}, false},
        {{"mpeg2_720x576_bff.m2v", 720, 576}, false},
        {{"mpeg2_720x480_telecine.m2v", 720, 480}, false},
        {{"mpeg2_720x576_422.m2v", 720, 576}, false},
    };
    for (const FactsCase& c : cases) {
        SCOPED_TRACE(c.stream.file);
        const auto stream = test::ReadFile(test::TestDataPath(c.stream.file));
        const std::vector<PictureFacts> facts = ReadFacts(test::TestDataPath(std::string(c.stream.file) + ".facts"));
        ASSERT_FALSE(stream.empty());
        ASSERT_FALSE(facts.empty());
        DecoderHarness h;
        ASSERT_TRUE(h.Connect(stream, MEDIASUBTYPE_YV12));
        h.FeedStream(stream, Cut{0, 9, 65536});
        h.EndOfStream();
        ASSERT_EQ(h.delivered.size(), facts.size());
        for (size_t i = 0; i < facts.size(); ++i)
            EXPECT_EQ(h.delivered[i].typeSpecificFlags, VideoFlagsOf(facts[i], c.progressiveSequence))
                << "picture " << i;
    }
}

}  // namespace
