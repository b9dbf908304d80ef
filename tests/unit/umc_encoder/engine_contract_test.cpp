// MPEG2VideoEncoder's engine contract: one frame in, at most one picture out,
// display order kept through reordering, drains, buffers that are too small,
// resets, refusals, and a picture bound that holds the worst pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "encoder_harness.h"
#include "platform/umc/processor_count.h"

namespace {

using namespace UMC;
using test::Bytes;
using test::CodedPicture;
using test::Encode;
using test::Frames;
using test::Mpeg1Record;
using test::Mpeg2Record;
using test::ParsePicture;
using test::RunOptions;

int DisplayIndex(const CodedPicture& p, double frameRate) {
    return static_cast<int>(std::lround(p.start * frameRate)) - 1;
}

struct StreamCase {
    std::string name;
    MPEG2EncoderParams record;
    int frames;
};

std::vector<StreamCase> StreamCases() {
    std::vector<StreamCase> cases;
    cases.push_back({"Mpeg2Defaults", Mpeg2Record(176, 144), 40});
    cases.push_back({"Mpeg1Defaults", Mpeg1Record(176, 144), 40});
    MPEG2EncoderParams r = Mpeg2Record(176, 144);
    r.gopLength = 12;
    r.refDistance = 5;  // N not a multiple of M: a short run of B pictures before each I
    cases.push_back({"N12M5", r, 40});
    r = Mpeg2Record(176, 144);
    r.gopLength = 1;
    cases.push_back({"IntraOnly", r, 10});
    r = Mpeg2Record(176, 144);
    r.refDistance = 1;
    r.gopLength = 6;
    cases.push_back({"NoBPictures", r, 20});
    r = Mpeg2Record(176, 144);
    r.gopLength = 2;
    r.refDistance = 4;  // M beyond N
    cases.push_back({"MBeyondN", r, 11});
    r = Mpeg2Record(176, 144);
    r.interlaceType = InterlaceType::BottomFieldFirst;
    r.alternateScan[0] = r.alternateScan[2] = 1;
    cases.push_back({"Interlaced", r, 20});
    r = Mpeg2Record(176, 144);
    r.chromaFormat = YUV422;
    cases.push_back({"Chroma422", r, 16});
    r = Mpeg2Record(50, 38);  // not whole macroblocks
    cases.push_back({"OddSize", r, 16});
    r = Mpeg2Record(176, 144);
    r.threadCount = 3;
    cases.push_back({"SliceThreads", r, 16});
    r = Mpeg2Record(720, 576);
    r.threadCount = 0;
    cases.push_back({"AutomaticThreads", r, 8});
    r = Mpeg2Record(64, 40);  // three macroblock rows
    r.threadCount = 8;
    cases.push_back({"MoreThreadsThanRows", r, 16});
    r.interlaceType = InterlaceType::TopFieldFirst;
    cases.push_back({"MoreThreadsThanRowsInterlaced", r, 16});
    return cases;
}

class Mpeg2EngineStream : public ::testing::TestWithParam<StreamCase> {};

// Every picture decodes cleanly, and the decoded frames are the frames given,
// each at its place in display order.
TEST_P(Mpeg2EngineStream, DecodesToEveryFrameInDisplayOrder) {
    const StreamCase& c = GetParam();
    const std::vector<CodedPicture> coded = Encode(c.record, Frames(c.frames));
    ASSERT_EQ(static_cast<int>(coded.size()), c.frames);
    for (const CodedPicture& p : coded) {
        EXPECT_EQ(ParsePicture(p.bytes).error, "");
    }
    const test::DecodedStream decoded = test::Decode(coded, c.record.streamType == StreamType::Mpeg1);
    EXPECT_TRUE(decoded.clean);
    ASSERT_EQ(static_cast<int>(decoded.luma.size()), c.frames);
    EXPECT_EQ(decoded.width, c.record.width);
    EXPECT_EQ(decoded.height, c.record.height);
    test::SyntheticFrame source(c.record.width, c.record.height);
    for (int k = 0; k < c.frames; ++k) {
        const double here = test::LumaDistance(decoded.luma[k], source, k);
        EXPECT_LT(here, 6.0) << "frame " << k;
        if (k > 0) {
            EXPECT_LT(here, test::LumaDistance(decoded.luma[k], source, k - 1)) << "frame " << k;
        }
        if (k + 1 < c.frames) {
            EXPECT_LT(here, test::LumaDistance(decoded.luma[k], source, k + 1)) << "frame " << k;
        }
    }
}

// Picture types follow N and M exactly (an I picture every N frames, M - 1 B
// pictures between anchors), only the stream's end turning a B into a P; each
// I picture has its sequence header and group header; the first group is
// closed and the others open; each frame's start time comes back on exactly
// one picture.
TEST_P(Mpeg2EngineStream, FollowsTheGroupStructureAndTimes) {
    const StreamCase& c = GetParam();
    const int n = c.record.gopLength;
    const int m = n == 1 ? 1 : c.record.refDistance;
    const std::vector<CodedPicture> coded = Encode(c.record, Frames(c.frames));
    ASSERT_EQ(static_cast<int>(coded.size()), c.frames);
    std::vector<int> typeAt(c.frames, 0);
    int groups = 0;
    for (const CodedPicture& p : coded) {
        const test::ParsedPicture parsed = ParsePicture(p.bytes);
        const int d = DisplayIndex(p, c.record.frameRate);
        ASSERT_GE(d, 0);
        ASSERT_LT(d, c.frames);
        EXPECT_EQ(typeAt[d], 0) << "two pictures for frame " << d;
        typeAt[d] = parsed.picture.codingType;
        EXPECT_EQ(static_cast<int>(p.type), parsed.picture.codingType);
        EXPECT_EQ(p.end, 0.0);
        EXPECT_EQ(parsed.sequence.present, parsed.picture.codingType == I_PICTURE);
        EXPECT_EQ(parsed.group.present, parsed.picture.codingType == I_PICTURE);
        if (parsed.group.present) {
            EXPECT_EQ(parsed.group.closedGop, groups == 0 || n == 1) << "group " << groups;
            ++groups;
        }
    }
    auto plannedB = [&](int d) { return d % n != 0 && (d % n) % m != 0; };
    for (int d = 0; d < c.frames; ++d) {
        int expected = d % n == 0 ? I_PICTURE : plannedB(d) ? B_PICTURE : P_PICTURE;
        // No anchor follows the last B frames: the stream's end makes the last of them a P.
        if (expected == B_PICTURE && d == c.frames - 1)
            expected = P_PICTURE;
        EXPECT_EQ(typeAt[d], expected) << "frame " << d;
    }
    EXPECT_EQ(groups, (c.frames + n - 1) / n);
}

// Within each group, temporal_reference counts display order from the group's
// first picture in display order.
TEST_P(Mpeg2EngineStream, NumbersPicturesInDisplayOrderWithinEachGroup) {
    const StreamCase& c = GetParam();
    const std::vector<CodedPicture> coded = Encode(c.record, Frames(c.frames));
    std::vector<std::vector<std::pair<int, int>>> groups;  // (display index, temporal reference)
    for (const CodedPicture& p : coded) {
        const test::ParsedPicture parsed = ParsePicture(p.bytes);
        if (parsed.group.present)
            groups.emplace_back();
        ASSERT_FALSE(groups.empty());
        groups.back().emplace_back(DisplayIndex(p, c.record.frameRate), parsed.picture.temporalReference);
    }
    for (const auto& group : groups) {
        int first = group.front().first;
        for (const auto& [d, ref] : group)
            first = std::min(first, d);
        for (const auto& [d, ref] : group) {
            EXPECT_EQ(ref, d - first) << "frame " << d;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Configurations, Mpeg2EngineStream, ::testing::ValuesIn(StreamCases()),
                         [](const auto& info) { return info.param.name; });

class Engine {
public:
    explicit Engine(const MPEG2EncoderParams& record) : params(record), source(record.width, record.height) {}

    Status Init() { return engine.InitEngine(&params); }
    Status Frame(int index, Bytes* out) {
        source.Fill(index);
        source.frame().SetTime((index + 1) / params.frameRate, 0.0);
        return Call(&source.frame(), out);
    }
    Status Drain(Bytes* out) { return Call(nullptr, out); }
    Status Call(MediaData* input, Bytes* out, size_t room = 0) {
        Bytes buffer(room ? room : engine.MaxPictureBytes());
        MediaData coded;
        EXPECT_EQ(coded.SetBufferPointer(buffer.data(), buffer.size()), UMC_OK);
        const Status status = engine.EncodeFrame(input, &coded);
        if (out)
            out->assign(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(coded.GetDataSize()));
        return status;
    }

    MPEG2EncoderParams params;
    test::SyntheticFrame source;
    MPEG2VideoEncoder engine;
};

// With M = 3 nothing comes out before the frame of the first P picture; a
// drain hands out every frame still held, one per call, then nothing; after it
// frames are refused until the engine is initialised again, which starts a
// new sequence.
TEST(Mpeg2EngineContract, DrainHandsOutEveryHeldFrameThenNothing) {
    Engine e(Mpeg2Record(64, 48));
    ASSERT_EQ(e.Init(), UMC_OK);
    Bytes out;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(e.Frame(i, &out), UMC_ERR_NOT_ENOUGH_DATA);
        EXPECT_TRUE(out.empty());
    }
    int pictures = 0;
    for (int i = 3; i < 7; ++i) {
        const Status status = e.Frame(i, &out);
        EXPECT_TRUE(status == UMC_OK || status == UMC_ERR_NOT_ENOUGH_DATA) << status;
        pictures += status == UMC_OK;
    }
    EXPECT_GE(pictures, 2);
    while (e.Drain(&out) == UMC_OK)
        ++pictures;
    EXPECT_EQ(pictures, 7);
    EXPECT_EQ(e.Drain(&out), UMC_ERR_NOT_ENOUGH_DATA);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(e.Frame(7, &out), UMC_ERR_FAILED);
    ASSERT_EQ(e.Init(), UMC_OK);
    e.Frame(0, nullptr);
    ASSERT_EQ(e.Drain(&out), UMC_OK);
    const test::ParsedPicture parsed = ParsePicture(out);
    EXPECT_TRUE(parsed.sequence.present);
    EXPECT_TRUE(parsed.group.closedGop);
}

// A buffer one byte short is refused without a byte written, in it or past
// it; the picture stays due, and the stream that follows is the one an engine
// with room enough writes: nothing lost, nothing reordered.
TEST(Mpeg2EngineContract, PictureThatDoesNotFitStaysDue) {
    const MPEG2EncoderParams record = Mpeg2Record(96, 64);
    const std::vector<CodedPicture> reference = Encode(record, Frames(12));
    ASSERT_EQ(reference.size(), 12u);

    Engine e(record);
    ASSERT_EQ(e.Init(), UMC_OK);
    std::vector<Bytes> got;
    Bytes out;
    for (int i = 0; i < 4; ++i)
        if (e.Frame(i, &out) == UMC_OK)
            got.push_back(out);
    ASSERT_EQ(got.size(), 1u);
    // The next picture due (the P picture) is offered one byte too few.
    const size_t need = reference[1].bytes.size();
    e.source.Fill(4);
    e.source.frame().SetTime(5 / record.frameRate, 0.0);
    Bytes guarded(need + 64, 0xA5);
    MediaData small;
    ASSERT_EQ(small.SetBufferPointer(guarded.data(), need - 1), UMC_OK);
    EXPECT_EQ(e.engine.EncodeFrame(&e.source.frame(), &small), UMC_ERR_NOT_ENOUGH_BUFFER);
    EXPECT_EQ(small.GetDataSize(), 0u);
    EXPECT_TRUE(std::all_of(guarded.begin(), guarded.end(), [](uint8_t b) { return b == 0xA5; }));
    for (int i = 5; i < 12; ++i)
        if (e.Frame(i, &out) == UMC_OK)
            got.push_back(out);
    while (e.Drain(&out) == UMC_OK)
        got.push_back(out);
    ASSERT_EQ(got.size(), reference.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], reference[i].bytes) << "picture " << i;
    }
}

// Reset drops what the engine holds: what follows is a new sequence with a
// closed group, and only the frames given after it come out.
TEST(Mpeg2EngineContract, ResetStartsANewSequence) {
    Engine e(Mpeg2Record(64, 48));
    ASSERT_EQ(e.Init(), UMC_OK);
    for (int i = 0; i < 5; ++i)
        e.Frame(i, nullptr);
    ASSERT_EQ(e.engine.Reset(), UMC_OK);
    std::vector<Bytes> got;
    Bytes out;
    for (int i = 0; i < 7; ++i)
        if (e.Frame(i, &out) == UMC_OK)
            got.push_back(out);
    while (e.Drain(&out) == UMC_OK)
        got.push_back(out);
    ASSERT_EQ(got.size(), 7u);
    const test::ParsedPicture first = ParsePicture(got[0]);
    EXPECT_TRUE(first.sequence.present);
    EXPECT_TRUE(first.group.closedGop);
    EXPECT_EQ(first.picture.temporalReference, 0);
}

TEST(Mpeg2EngineContract, RefusesWhatItCannotTake) {
    Engine e(Mpeg2Record(64, 48));
    Bytes buffer(1 << 16);
    MediaData output;
    ASSERT_EQ(output.SetBufferPointer(buffer.data(), buffer.size()), UMC_OK);
    EXPECT_EQ(e.engine.EncodeFrame(&e.source.frame(), &output), UMC_ERR_FAILED) << "before InitEngine";
    MPEG2EncoderParams info;
    EXPECT_EQ(e.engine.GetInfo(&info), UMC_ERR_FAILED);
    EXPECT_EQ(e.engine.MaxPictureBytes(), 0u);
    EXPECT_EQ(e.engine.Reset(), UMC_OK);
    ASSERT_EQ(e.Init(), UMC_OK);

    MediaData noBuffer;
    EXPECT_EQ(e.engine.EncodeFrame(&e.source.frame(), nullptr), UMC_ERR_NULL_PTR);
    EXPECT_EQ(e.engine.EncodeFrame(&e.source.frame(), &noBuffer), UMC_ERR_NULL_PTR);
    MediaData notAFrame;
    ASSERT_EQ(notAFrame.SetBufferPointer(buffer.data(), 100), UMC_OK);
    EXPECT_EQ(e.engine.EncodeFrame(&notAFrame, &output), UMC_ERR_UNSUPPORTED);
    Bytes planes(64 * 48 * 3 / 2);
    VideoData yv12;
    ASSERT_EQ(yv12.Init(64, 48, YV12), UMC_OK);
    ASSERT_EQ(yv12.SetBufferPointer(planes.data(), planes.size()), UMC_OK);
    EXPECT_EQ(e.engine.EncodeFrame(&yv12, &output), UMC_ERR_UNSUPPORTED);
    VideoData wrongSize;
    ASSERT_EQ(wrongSize.Init(64, 32, YUV420), UMC_OK);
    ASSERT_EQ(wrongSize.SetBufferPointer(planes.data(), planes.size()), UMC_OK);
    EXPECT_EQ(e.engine.EncodeFrame(&wrongSize, &output), UMC_ERR_INVALID_PARAMS);
    VideoData noPlanes;
    ASSERT_EQ(noPlanes.Init(64, 48, YUV420), UMC_OK);
    EXPECT_EQ(e.engine.EncodeFrame(&noPlanes, &output), UMC_ERR_NULL_PTR);

    EXPECT_EQ(e.engine.SetParams(nullptr), UMC_ERR_NULL_PTR);
    EXPECT_EQ(e.engine.SetParams(&e.params), UMC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(e.engine.InitEngine(nullptr), UMC_ERR_NULL_PTR);
    BaseCodecParams other;
    EXPECT_EQ(e.engine.InitEngine(&other), UMC_ERR_INVALID_PARAMS);
    EXPECT_TRUE(e.engine.IsKindOf("MPEG2VideoEncoder"));
    EXPECT_TRUE(e.engine.IsKindOf("VideoEncoder"));
}

// GetInfo gives the record as coded, without pointers into memory the engine
// does not own.
TEST(Mpeg2EngineContract, GetInfoReportsTheCodedRecord) {
    MPEG2EncoderParams record = Mpeg2Record(1280, 720);
    record.frameRate = 10000000.0 / 333667;
    record.threadCount = 0;
    char text[] = "label";
    record.userData = text;
    record.userDataLength = 5;
    MPEG2VideoEncoder engine;
    ASSERT_EQ(engine.InitEngine(&record), UMC_OK);
    MPEG2EncoderParams info;
    ASSERT_EQ(engine.GetInfo(&info), UMC_OK);
    EXPECT_DOUBLE_EQ(info.frameRate, 30000.0 / 1001);
    EXPECT_EQ(info.level, 6);  // 1280 x 720 needs High-1440
    EXPECT_EQ(info.profile, 4);
    EXPECT_EQ(info.threadCount, static_cast<int32_t>(std::min(UsableProcessorCount(), 16u)));  // 45 rows
    EXPECT_EQ(info.userData, nullptr);
    EXPECT_EQ(info.motionTable, nullptr);
    EXPECT_EQ(info.bitRate, record.bitRate);
}

// The bound holds the largest pictures the engine writes: noise at the finest
// quantiser, 4:2:2, interlaced, and a tiny picture stuffed up to a high rate.
TEST(Mpeg2EngineContract, MaxPictureBytesHoldsTheLargestPictures) {
    struct Case {
        const char* name;
        MPEG2EncoderParams record;
    };
    std::vector<Case> cases;
    MPEG2EncoderParams r = Mpeg2Record(176, 144);
    r.rateControlMode = RateControlMode::FixedQuantisers;
    r.vbrQuantiser[0] = r.vbrQuantiser[1] = r.vbrQuantiser[2] = 1;
    cases.push_back({"FinestQuantiser", r});
    r.chromaFormat = YUV422;
    r.interlaceType = InterlaceType::TopFieldFirst;
    cases.push_back({"FinestQuantiser422Interlaced", r});
    r = Mpeg1Record(48, 32);
    r.rateControlMode = RateControlMode::FixedQuantisers;
    r.vbrQuantiser[0] = r.vbrQuantiser[1] = r.vbrQuantiser[2] = 1;
    cases.push_back({"Mpeg1Finest", r});
    r = Mpeg2Record(16, 16);
    r.bitRate = 40000000;
    r.vbvBufferSize = 200;
    cases.push_back({"StuffedTinyPicture", r});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MPEG2VideoEncoder engine;
        RunOptions options = Frames(8);
        options.noise = true;
        const std::vector<CodedPicture> coded = Encode(engine, c.record, options);
        EXPECT_EQ(coded.size(), 8u);
        size_t largest = 0;
        for (const CodedPicture& p : coded)
            largest = std::max(largest, p.bytes.size());
        EXPECT_LE(largest, engine.MaxPictureBytes());
    }
}

}  // namespace
