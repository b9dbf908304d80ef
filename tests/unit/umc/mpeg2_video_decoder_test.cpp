// MPEG2VideoDecoder: the engine contract (one unit per call, display order with
// one reference picture of delay, draining without a unit, resuming after it)
// checked picture by picture against a plain libavcodec decode of the same units.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "frame_buffer.h"
#include "platform/umc/color_space_conversion.h"
#include "platform/umc/mpeg2_video_decoder.h"
#include "platform/umc/processor_count.h"
#include "stream_maker.h"

namespace {

using namespace UMC;
using test::Bytes;
using test::FrameBuffer;
using test::ReferencePicture;

// picture_coding_type of each unit's picture header (1 I, 2 P, 3 B).
std::vector<int> CodingTypes(const std::vector<Bytes>& units) {
    std::vector<int> types;
    // The inner loop stops at the first picture start code (00 00 01 00), so a unit adds at most
    // one type and a unit without a picture header adds none; the result can then be shorter than
    // the unit list. The bound p + 5 keeps the byte that holds the type inside the unit.
    for (const Bytes& u : units)
        for (size_t p = 0; p + 5 < u.size(); ++p)
            if (u[p] == 0 && u[p + 1] == 0 && u[p + 2] == 1 && u[p + 3] == 0) {
                // The start code is followed by a 10-bit temporal reference and then the 3-bit
                // type, so the type sits in bits 5 to 3 of byte p + 5. For example 0x17 is 00 010
                // 111, and (0x17 >> 3) & 7 gives 2, a P picture.
                types.push_back((u[p + 5] >> 3) & 7);
                break;
            }
    return types;
}

// Chroma sample (x, y) of U (c 0) or V (c 1) in any of the engine's frame formats.
uint8_t ChromaAt(const FrameBuffer& b, int c, int x, int y) {
    // The plane order depends on the layout: YV12 stores V before U, so U is plane 2 there, while
    // YUV420 and YUV422 store U first. The default branch serves NV12, where both components share
    // plane 1 and c picks the sample within the pair.
    switch (b.frame.GetColorFormat()) {
        case YV12:
            return b.At(c == 0 ? 2 : 1, x, y);
        case YUV420:
        case YUV422:
            return b.At(c == 0 ? 1 : 2, x, y);
        default:
            return b.At(1, x, y, c);
    }
}

// The top-left width x height of `picture` is in the frame.
::testing::AssertionResult Holds(const FrameBuffer& b, const ReferencePicture& picture, int width, int height) {
    // The reference is indexed with its own width as the stride, not with the compared width, so a
    // smaller rectangle still reads the right rows. The first difference ends the comparison,
    // which keeps a failure to one message.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (b.At(0, x, y) != picture.planes[0][static_cast<size_t>(y) * picture.width + x])
                return ::testing::AssertionFailure() << "Y differs at " << x << "," << y;
    // Chroma sizes round up. A 101x33 area of a 4:2:0 picture covers 51x17 chroma samples, and
    // rounding down would leave the last column and row unchecked. A format other than YUV420P is
    // taken as 4:2:2, which halves the width but keeps the full number of rows.
    const int chromaRows = picture.format == AV_PIX_FMT_YUV420P ? (height + 1) / 2 : height;
    for (int c = 0; c < 2; ++c)
        for (int y = 0; y < chromaRows; ++y)
            for (int x = 0; x < (width + 1) / 2; ++x)
                if (ChromaAt(b, c, x, y) != picture.planes[1 + c][static_cast<size_t>(y) * picture.chromaWidth() + x])
                    return ::testing::AssertionFailure() << (c ? "V" : "U") << " differs at " << x << "," << y;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Holds(const FrameBuffer& b, const ReferencePicture& picture) {
    return Holds(b, picture, picture.width, picture.height);
}

// Keeps a decoder together with the parameter objects it is opened with. Init may be called
// repeatedly on one object, which the tests use to see what a refused initialisation does to an
// engine that was open. Decode feeds a single unit, and DecodeAll runs a whole stream through
// Decode and then drains it.
class Engine {
public:
    // The status of InitEngine goes back to the caller unchecked, because several tests expect a
    // refusal. A thread count of 0 leaves the number to the engine.
    Status Init(const Bytes& header, uint32_t threads = 0) {
        // The cast is needed because the buffer setter takes a pointer to mutable bytes while the
        // tests hold their headers as const.
        EXPECT_EQ(headerData.SetBufferPointer(const_cast<uint8_t*>(header.data()), header.size()), UMC_OK);
        EXPECT_EQ(headerData.SetDataSize(header.size()), UMC_OK);
        params.initialData = &headerData;
        params.threadCount = threads;
        params.decoderFlags = FLAG_VDEC_REORDER | FLAG_VDEC_FIND_START;
        return decoder.InitEngine(&params);
    }

    // A new MediaData covering the whole unit is built on each call, so passing the same unit
    // again offers it from its first byte. Tests that retry a unit after a refusal rely on this.
    // The frame pointer is handed through as it is, null included.
    Status Decode(const Bytes& unit, VideoData* frame) {
        MediaData data;
        EXPECT_EQ(data.SetBufferPointer(const_cast<uint8_t*>(unit.data()), unit.size()), UMC_OK);
        EXPECT_EQ(data.SetDataSize(unit.size()), UMC_OK);
        return decoder.DecodeFrame(&data, frame);
    }

    // Every unit, then the drain: the pictures in the order they come out.
    std::vector<std::unique_ptr<FrameBuffer>> DecodeAll(const std::vector<Bytes>& units, int width, int height,
                                                        ColorFormat format = YV12) {
        std::vector<std::unique_ptr<FrameBuffer>> out;
        // The lambdas capture by reference, so take can replace the frame and the next decode call
        // writes into the new one.
        auto next = [&] { return std::make_unique<FrameBuffer>(width, height, format); };
        auto frame = next();
        // Files the current frame under the finished pictures when the status is UMC_OK and puts
        // an empty one in its place. With UMC_ERR_NOT_ENOUGH_DATA the same frame stays and is
        // offered to the next call. Another status is recorded as a test failure, but the run goes
        // on.
        auto take = [&](Status status) {
            EXPECT_TRUE(status == UMC_OK || status == UMC_ERR_NOT_ENOUGH_DATA) << status;
            if (status != UMC_OK)
                return false;
            // These checks must come before the move below, after which frame is null until next()
            // refills it.
            EXPECT_EQ(frame->frame.GetDataSize(), frame->size);
            EXPECT_TRUE(frame->GuardIntact());
            out.push_back(std::move(frame));
            frame = next();
            return true;
        };
        // The result of take is ignored here because a unit that yields no picture is normal: the
        // first reference picture is held back, and a damaged unit may give nothing.
        for (const Bytes& unit : units)
            take(Decode(unit, &frame->frame));
        // A null unit asks for a held picture. The loop ends at the first call that does not
        // deliver one, so the drain needs no knowledge of how many pictures are held.
        while (take(decoder.DecodeFrame(nullptr, &frame->frame))) {
        }
        return out;
    }

    // The members are public because tests also call the decoder directly for what the helpers do
    // not cover, such as Reset, a null unit or parameters of the wrong kind.
    MPEG2VideoDecoder decoder;
    VideoDecoderParams params;
    // Init stores the address of this member in params.initialData, so it has to live as long as
    // params is in use.
    MediaData headerData;
};

// Types other than I, P and B map to NONE_PICTURE, so such a reference picture compares unequal to
// an engine picture marked I, P or B instead of passing unnoticed.
FrameType FrameTypeOf(AVPictureType type) {
    switch (type) {
        case AV_PICTURE_TYPE_I:
            return I_PICTURE;
        case AV_PICTURE_TYPE_P:
            return P_PICTURE;
        case AV_PICTURE_TYPE_B:
            return B_PICTURE;
        default:
            return NONE_PICTURE;
    }
}

// Samples, picture type and how the picture is shown, as libavcodec has them.
void ExpectSame(const std::vector<std::unique_ptr<FrameBuffer>>& ours, const std::vector<ReferencePicture>& reference) {
    // The loop below indexes both lists with one counter, so different lengths must stop here. The
    // assertion leaves this helper but not the test that called it.
    ASSERT_EQ(ours.size(), reference.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_TRUE(Holds(*ours[i], reference[i])) << "picture " << i;
        const VideoData& frame = ours[i]->frame;
        EXPECT_EQ(frame.GetFrameType(), FrameTypeOf(reference[i].type)) << "picture " << i;
        // The two sides store opposite senses: the engine keeps a progressive flag and the
        // reference an interlaced one, hence the negation. Further down, the reference's repeat
        // count is reduced to whether it is above zero.
        EXPECT_EQ(frame.GetDisplay().progressiveFrame, !reference[i].interlacedFrame) << "picture " << i;
        EXPECT_EQ(frame.GetDisplay().topFieldFirst, reference[i].topFieldFirst) << "picture " << i;
        EXPECT_EQ(frame.GetDisplay().repeatFirstField, reference[i].repeatPict > 0) << "picture " << i;
    }
}

// The match is on the exact class name along the inheritance chain. Two classes that share
// BaseCodec are not each other's kind, a difference in letter case is a mismatch, and a null name
// answers false.
TEST(CodecIdentity, IsKindOfNamesTheClassAndItsBases) {
    MPEG2VideoDecoder decoder;
    ColorSpaceConversion conversion;
    EXPECT_TRUE(decoder.IsKindOf("MPEG2VideoDecoder"));
    EXPECT_TRUE(decoder.IsKindOf("VideoDecoder"));
    EXPECT_TRUE(decoder.IsKindOf("BaseCodec"));
    EXPECT_FALSE(decoder.IsKindOf("ColorSpaceConversion"));
    EXPECT_FALSE(decoder.IsKindOf(nullptr));
    EXPECT_TRUE(conversion.IsKindOf("ColorSpaceConversion"));
    EXPECT_TRUE(conversion.IsKindOf("BaseCodec"));
    EXPECT_FALSE(conversion.IsKindOf("VideoDecoder"));
    EXPECT_FALSE(conversion.IsKindOf("basecodec"));
}

TEST(Mpeg2VideoDecoder, InitialisationRefusalsLeaveTheEngineClosed) {
    test::AccessUnitStream stream = test::MakeAccessUnitStream({});
    Bytes badHeader = stream.sequenceHeader;
    // Byte 7 comes after the 4-byte start code and the two 12-bit sizes. Its upper half is the
    // aspect ratio code, which the mask keeps, so the frame rate code is the one field that
    // becomes invalid.
    badHeader[7] &= 0xF0;  // frame_rate_code 0

    Engine e;
    MediaData empty;
    // Three ways to lack a header: parameters that are not video parameters at all, video
    // parameters whose initialData was not set, and initialData that points to an object without
    // bytes.
    BaseCodecParams notVideo;
    VideoDecoderParams withoutData;
    VideoDecoderParams withEmptyData;
    withEmptyData.initialData = &empty;
    FrameBuffer frame(160, 96, YV12);
    for (BaseCodecParams* params :
         {static_cast<BaseCodecParams*>(&notVideo), static_cast<BaseCodecParams*>(&withoutData),
          static_cast<BaseCodecParams*>(&withEmptyData)}) {
        // The engine is opened with a good header before each refusal. The UMC_ERR_FAILED from
        // Decode then shows that the refused InitEngine closed a working engine, and not merely
        // that nothing had been opened.
        ASSERT_EQ(e.Init(stream.sequenceHeader), UMC_OK);
        EXPECT_EQ(e.decoder.InitEngine(params), UMC_ERR_INVALID_PARAMS);
        EXPECT_EQ(e.Decode(stream.units[0], &frame.frame), UMC_ERR_FAILED);
    }
    ASSERT_EQ(e.Init(stream.sequenceHeader), UMC_OK);
    EXPECT_EQ(e.decoder.InitEngine(nullptr), UMC_ERR_NULL_PTR);
    EXPECT_EQ(e.Init(badHeader), UMC_ERR_INVALID_PARAMS);
    EXPECT_EQ(e.Decode(stream.units[0], &frame.frame), UMC_ERR_FAILED);
    // On a closed engine a drain call answers UMC_ERR_FAILED, which differs from the
    // UMC_ERR_NOT_ENOUGH_DATA of an open engine that holds no picture. Reset and CloseEngine still
    // succeed in that state.
    EXPECT_EQ(e.decoder.DecodeFrame(nullptr, &frame.frame), UMC_ERR_FAILED);
    EXPECT_EQ(e.decoder.Reset(), UMC_OK);
    EXPECT_EQ(e.decoder.CloseEngine(), UMC_OK);
}

TEST(Mpeg2VideoDecoder, ThreadCountIsAskedOrOnePerProcessorUpToEight) {
    test::AccessUnitStream stream = test::MakeAccessUnitStream({});
    Engine e;
    ASSERT_EQ(e.Init(stream.sequenceHeader, 0), UMC_OK);
    // The automatic count depends on the machine, so it is checked as a range here. An explicit
    // request such as 3 has to come back exactly.
    EXPECT_GE(e.decoder.ThreadCount(), 1);
    EXPECT_LE(e.decoder.ThreadCount(), 8);
    ASSERT_EQ(e.Init(stream.sequenceHeader, 3), UMC_OK);
    EXPECT_EQ(e.decoder.ThreadCount(), 3);
    VideoDecoderParams info;
    EXPECT_EQ(e.decoder.GetInfo(&info), UMC_OK);
    EXPECT_EQ(info.threadCount, 3u);
    // GetInfo also accepts the base parameter type, which has no video fields to fill in. Null is
    // refused with its own status, and SetParams tells null apart from a valid pointer in the same
    // way.
    BaseCodecParams plain;
    EXPECT_EQ(e.decoder.GetInfo(&plain), UMC_OK);
    EXPECT_EQ(e.decoder.GetInfo(nullptr), UMC_ERR_NULL_PTR);
    EXPECT_EQ(e.decoder.SetParams(&info), UMC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(e.decoder.SetParams(nullptr), UMC_ERR_NULL_PTR);
    EXPECT_EQ(e.decoder.Sequence().width, 160);
}

// Narrows the process to the first `count` processors of its affinity mask;
// the whole mask comes back at the end of the scope.
class NarrowedAffinity {
public:
    // Keeps the lowest-numbered processors of the present mask. If the mask cannot be read, or has
    // fewer than count processors, nothing is changed and Applied() answers false.
    explicit NarrowedAffinity(unsigned count) {
#if defined(_WIN32)
        DWORD_PTR system = 0;
        if (!GetProcessAffinityMask(GetCurrentProcess(), &original_, &system))
            return;
        DWORD_PTR narrowed = 0;
        // Walks the mask from its lowest bit. With original_ 0b10110 and count 2 it takes bits 1
        // and 2, giving 0b00110, and stops with count at 0. The test bit != 0 ends the walk once
        // the bit has been shifted out of the top.
        for (DWORD_PTR bit = 1; bit != 0 && count > 0; bit <<= 1)
            if (original_ & bit) {
                narrowed |= bit;
                --count;
            }
        // A count still above 0 means the mask ran out of processors. The && then skips the system
        // call, so a mask smaller than asked for is not set.
        applied_ = count == 0 && SetProcessAffinityMask(GetCurrentProcess(), narrowed);
#else
        // Process id 0 stands for the calling thread on Linux. Threads it starts afterwards
        // inherit its mask, so workers created while this object exists are confined as well.
        if (sched_getaffinity(0, sizeof original_, &original_) != 0)
            return;
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        for (int cpu = 0; cpu < CPU_SETSIZE && count > 0; ++cpu)
            if (CPU_ISSET(cpu, &original_)) {
                CPU_SET(cpu, &narrowed);
                --count;
            }
        applied_ = count == 0 && sched_setaffinity(0, sizeof narrowed, &narrowed) == 0;
#endif
    }
    // Restores the mask only if the constructor changed it. Otherwise original_ may not hold a
    // mask that was read from the system.
    ~NarrowedAffinity() {
        if (!applied_)
            return;
#if defined(_WIN32)
        SetProcessAffinityMask(GetCurrentProcess(), original_);
#else
        sched_setaffinity(0, sizeof original_, &original_);
#endif
    }
    // A copy would restore the mask a second time at the end of its own scope, possibly undoing a
    // narrowing made in between.
    NarrowedAffinity(const NarrowedAffinity&) = delete;
    NarrowedAffinity& operator=(const NarrowedAffinity&) = delete;
    bool Applied() const { return applied_; }

private:
#if defined(_WIN32)
    DWORD_PTR original_ = 0;
#else
    // Has no initial value: sched_getaffinity fills it in the constructor, and the destructor
    // reads it only when applied_ is true, which requires that call to have succeeded.
    cpu_set_t original_;
#endif
    bool applied_ = false;
};

// Under a mask of fewer processors than the machine has (taskset, a job
// object, a container's cpuset) the engine runs no more threads than it may use.
TEST(Mpeg2VideoDecoder, AutomaticThreadCountFollowsTheAffinityMask) {
    // Read before the mask is narrowed, because the count follows the mask and serves as the upper
    // limit for the sizes tried below.
    const unsigned usable = UsableProcessorCount();
    if (usable < 2)
        GTEST_SKIP() << "one processor leaves no smaller mask to try";
    test::AccessUnitStream stream = test::MakeAccessUnitStream({});
    Engine e;
    // On small machines sizes repeat: with 3 usable processors the list is 1, 2, 2, 3. The test
    // needs at least 2, since usable - 1 would otherwise be 0.
    for (unsigned count : {1u, 2u, usable - 1, usable}) {
        SCOPED_TRACE(count);
        // Declared inside the loop so that the full mask is back before the next size. If a mask
        // of 1 were still in force, the next constructor would find one processor where it needs
        // two, and Applied() would be false.
        NarrowedAffinity mask(count);
        ASSERT_TRUE(mask.Applied());
        EXPECT_EQ(UsableProcessorCount(), count);
        ASSERT_EQ(e.Init(stream.sequenceHeader, 0), UMC_OK);
        // The automatic count is the number of usable processors up to a limit of 8: a mask of 3
        // gives 3 threads and a mask of 12 gives 8.
        EXPECT_EQ(e.decoder.ThreadCount(), static_cast<int>(std::min(count, 8u)));
    }
    EXPECT_EQ(UsableProcessorCount(), usable);
}

// Coded order I0 P3 B1 B2: the I picture waits for the next reference picture,
// B pictures come out at once, the last reference picture only when drained.
TEST(Mpeg2VideoDecoder, DisplayOrderWithOneReferencePictureOfDelay) {
    test::AccessUnitStreamOptions options;
    options.frames = 4;
    options.gopSize = 12;
    test::AccessUnitStream stream = test::MakeAccessUnitStream(options);
    // The table below is written for exactly this coded order, so a different choice by the
    // encoder must stop the test here rather than show up as a decoder failure.
    ASSERT_EQ(CodingTypes(stream.units), (std::vector<int>{1, 2, 3, 3}));
    const std::vector<ReferencePicture> reference = test::ReferenceDecode(stream.sequenceHeader, stream.units);
    ASSERT_EQ(reference.size(), 4u);

    Engine e;
    ASSERT_EQ(e.Init(stream.sequenceHeader), UMC_OK);
    // One row per call. The picture field is an index into the reference, which is in display
    // order, with -1 where no picture is due. Unit 1 is the P picture shown last, so its call
    // returns picture 0 and the picture itself appears as number 3 in the first drain call.
    struct Step {
        int unit;  // -1: no unit
        Status status;
        int picture;
        FrameType type;
    } steps[] = {
        {0, UMC_ERR_NOT_ENOUGH_DATA, -1, NONE_PICTURE},
        {1, UMC_OK, 0, I_PICTURE},
        {2, UMC_OK, 1, B_PICTURE},
        {3, UMC_OK, 2, B_PICTURE},
        {-1, UMC_OK, 3, P_PICTURE},
        {-1, UMC_ERR_NOT_ENOUGH_DATA, -1, NONE_PICTURE},
    };
    int i = 0;
    for (const Step& s : steps) {
        // A new frame for each call means that a data size of 0 shows that this call left the
        // frame empty, with nothing carried over from an earlier picture.
        FrameBuffer frame(160, 96, YV12);
        const Status status = s.unit >= 0 ? e.Decode(stream.units[static_cast<size_t>(s.unit)], &frame.frame)
                                          : e.decoder.DecodeFrame(nullptr, &frame.frame);
        // Later rows depend on the state left by earlier ones, so the first wrong status ends the
        // test.
        ASSERT_EQ(status, s.status) << "call " << i;
        if (s.picture >= 0) {
            EXPECT_TRUE(Holds(frame, reference[static_cast<size_t>(s.picture)])) << "call " << i;
            EXPECT_EQ(frame.frame.GetFrameType(), s.type) << "call " << i;
        } else {
            EXPECT_EQ(frame.frame.GetDataSize(), 0u) << "call " << i;
        }
        ++i;
    }
}

// The last three fields have defaults, so a progressive 4:2:0 case lists just the first six.
struct StreamCase {
    // Used as the suffix of the generated test name, so it must be unique in the list and made of
    // characters GoogleTest allows there.
    const char* name;
    AVCodecID codec;
    int width, height;
    ColorFormat format;
    uint32_t threads;
    AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P;
    bool interlaced = false;
    bool topFieldFirst = true;
};

class Mpeg2VideoDecoderStream : public ::testing::TestWithParam<StreamCase> {};

// Every picture equals a plain libavcodec decode exactly, in every frame
// format of its chroma format, with slice threads or without, for MPEG-1 and
// MPEG-2, progressive or interlaced in either field order; and it is shown as
// its headers say.
TEST_P(Mpeg2VideoDecoderStream, PicturesEqualAPlainDecode) {
    const StreamCase& c = GetParam();
    test::AccessUnitStreamOptions options;
    options.codec = c.codec;
    options.width = c.width;
    options.height = c.height;
    options.frames = 14;
    options.pixelFormat = c.pixelFormat;
    options.interlaced = c.interlaced;
    options.topFieldFirst = c.topFieldFirst;
    test::AccessUnitStream stream = test::MakeAccessUnitStream(options);
    const std::vector<ReferencePicture> reference = test::ReferenceDecode(stream.sequenceHeader, stream.units);
    // Fixes that the reference itself lost no picture. Without this, two decoders that both
    // dropped pictures could still agree.
    ASSERT_EQ(reference.size(), 14u);
    Engine e;
    ASSERT_EQ(e.Init(stream.sequenceHeader, c.threads), UMC_OK);
    // The sequence header codes 4:2:0 as 1 and 4:2:2 as 2.
    EXPECT_EQ(e.decoder.Sequence().chromaFormat, c.pixelFormat == AV_PIX_FMT_YUV422P ? 2 : 1);
    const auto ours = e.DecodeAll(stream.units, c.width, c.height, c.format);
    ExpectSame(ours, reference);
    for (const auto& picture : ours) {
        // ExpectSame has compared the field order with libavcodec; here it is also compared with
        // what the encoder was asked for. That is done for interlaced cases alone, as the option
        // describes no field order for a progressive picture.
        EXPECT_EQ(picture->frame.GetDisplay().progressiveSequence, !c.interlaced);
        if (c.interlaced) {
            EXPECT_EQ(picture->frame.GetDisplay().topFieldFirst, c.topFieldFirst);
        }
    }
}

// The 170x98 cases are not multiples of the 16-sample macroblock, so the coded picture is larger
// than the shown one and the surplus must not reach the frame. Their 4:2:0 chroma planes are
// 85x49, which also exercises odd sizes. Thread counts vary along with the formats, so threaded
// and single-threaded decoding are both covered.
INSTANTIATE_TEST_SUITE_P(Streams, Mpeg2VideoDecoderStream,
                         ::testing::Values(StreamCase{"Mpeg2Yv12", AV_CODEC_ID_MPEG2VIDEO, 160, 96, YV12, 0},
                                           StreamCase{"Mpeg2Yuv420", AV_CODEC_ID_MPEG2VIDEO, 160, 96, YUV420, 1},
                                           StreamCase{"Mpeg2Nv12", AV_CODEC_ID_MPEG2VIDEO, 160, 96, NV12, 4},
                                           StreamCase{"Mpeg1Yv12", AV_CODEC_ID_MPEG1VIDEO, 160, 96, YV12, 0},
                                           StreamCase{"Mpeg2OddSize", AV_CODEC_ID_MPEG2VIDEO, 170, 98, YV12, 0},
                                           StreamCase{"Mpeg1OddSizeNv12", AV_CODEC_ID_MPEG1VIDEO, 170, 98, NV12, 2},
                                           StreamCase{"Mpeg2InterlacedTff", AV_CODEC_ID_MPEG2VIDEO, 160, 96, YV12, 0,
                                                      AV_PIX_FMT_YUV420P, true, true},
                                           StreamCase{"Mpeg2InterlacedBffNv12", AV_CODEC_ID_MPEG2VIDEO, 160, 96, NV12,
                                                      2, AV_PIX_FMT_YUV420P, true, false},
                                           StreamCase{"Mpeg2Yuv422", AV_CODEC_ID_MPEG2VIDEO, 160, 96, YUV422, 0,
                                                      AV_PIX_FMT_YUV422P},
                                           StreamCase{"Mpeg2Yuv422InterlacedBffOddSize", AV_CODEC_ID_MPEG2VIDEO, 170,
                                                      98, YUV422, 4, AV_PIX_FMT_YUV422P, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A unit after a partial or a complete drain starts decoding afresh (a seek):
// the pictures are those of a decoder that saw only the units from there on.
TEST(Mpeg2VideoDecoder, UnitAfterDrainingResumesAsAfterASeek) {
    test::AccessUnitStreamOptions options;
    options.frames = 18;
    test::AccessUnitStream stream = test::MakeAccessUnitStream(options);
    // Group starts: units opening with a sequence header or group start code.
    std::vector<size_t> groups;
    // Byte 3 is the code value of the start code a unit opens with: 0xB3 for a sequence header,
    // 0xB8 for a group start.
    for (size_t i = 0; i < stream.units.size(); ++i)
        if (stream.units[i][3] == 0xB3 || stream.units[i][3] == 0xB8)
            groups.push_back(i);
    // Three groups are needed: the first two bring the engine into the middle of a stream, and the
    // third is where decoding resumes.
    ASSERT_GE(groups.size(), 3u);
    const std::vector<Bytes> tail(stream.units.begin() + static_cast<ptrdiff_t>(groups[2]), stream.units.end());
    const std::vector<ReferencePicture> reference = test::ReferenceDecode(stream.sequenceHeader, tail);

    // A limit of 1 stops after a single drained picture. The limit of 99 is far above what is
    // held, so that loop ends on the status once the engine has run empty.
    for (int drainCalls : {1, 99}) {
        SCOPED_TRACE(drainCalls == 1 ? "partial drain" : "complete drain");
        Engine e;
        ASSERT_EQ(e.Init(stream.sequenceHeader), UMC_OK);
        FrameBuffer scratch(160, 96, YV12);
        // Feeds the first group and two units of the second, then jumps to the third as a seek
        // would. The statuses are ignored and one scratch frame is reused, since only the state
        // left in the decoder matters.
        for (size_t i = 0; i < groups[1] + 2; ++i)
            e.Decode(stream.units[i], &scratch.frame);
        int drained = 0;
        while (drained < drainCalls && e.decoder.DecodeFrame(nullptr, &scratch.frame) == UMC_OK)
            ++drained;
        EXPECT_GE(drained, 1);
        // The comparison covers the number of pictures too, so a picture left over from before the
        // jump would fail it.
        ExpectSame(e.DecodeAll(tail, 160, 96), reference);
    }
}

TEST(Mpeg2VideoDecoder, ResetDropsTheHeldPictures) {
    test::AccessUnitStream stream = test::MakeAccessUnitStream({});
    const std::vector<ReferencePicture> reference = test::ReferenceDecode(stream.sequenceHeader, stream.units);
    Engine e;
    ASSERT_EQ(e.Init(stream.sequenceHeader), UMC_OK);
    FrameBuffer frame(160, 96, YV12);
    // The first unit gives nothing and the second releases the first picture, which leaves one
    // reference picture held. Without the Reset, the drain call below would return that picture.
    EXPECT_EQ(e.Decode(stream.units[0], &frame.frame), UMC_ERR_NOT_ENOUGH_DATA);
    EXPECT_EQ(e.Decode(stream.units[1], &frame.frame), UMC_OK);
    EXPECT_EQ(e.decoder.Reset(), UMC_OK);
    EXPECT_EQ(e.decoder.DecodeFrame(nullptr, &frame.frame), UMC_ERR_NOT_ENOUGH_DATA);
    // Decoding starts again from the top.
    ExpectSame(e.DecodeAll(stream.units, 160, 96), reference);
}

// The copy never leaves the frame: a smaller frame (or visible area) takes the
// top-left corner, a larger one keeps its bytes outside the picture.
TEST(Mpeg2VideoDecoder, PictureIsClippedToTheFrame) {
    test::AccessUnitStreamOptions options;
    options.frames = 3;
    test::AccessUnitStream stream = test::MakeAccessUnitStream(options);
    const std::vector<ReferencePicture> reference = test::ReferenceDecode(stream.sequenceHeader, stream.units);
    struct Case {
        // The frame's own size, then the visible area inside it. The copy is limited by the
        // visible area: in the 160x96 frame with 101x33 visible, samples from column 101 and row
        // 33 onwards must stay as they were.
        int32_t width, height, visibleWidth, visibleHeight;
        ColorFormat format;
    } cases[] = {
        {97, 51, 97, 51, YV12},     {97, 51, 97, 51, NV12},   {160, 96, 101, 33, YUV420},
        {200, 120, 200, 120, YV12}, {201, 99, 201, 99, NV12}, {161, 97, 161, 97, YUV420},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " visible " << c.visibleWidth << "x"
                                          << c.visibleHeight << " format " << c.format);
        Engine e;
        ASSERT_EQ(e.Init(stream.sequenceHeader), UMC_OK);
        // The buffer is filled with 0x33, so a sample outside the picture that no longer has this
        // value was written by the decoder.
        FrameBuffer frame(c.width, c.height, c.format, false, 0x33);
        ASSERT_EQ(frame.frame.SetVisibleSize(c.visibleWidth, c.visibleHeight), UMC_OK);
        // The first unit yields no picture because of the one-picture delay. The second one
        // delivers picture 0, which is why reference[0] is compared below.
        e.Decode(stream.units[0], &frame.frame);
        ASSERT_EQ(e.Decode(stream.units[1], &frame.frame), UMC_OK);
        EXPECT_TRUE(frame.GuardIntact());
        // The copied area is the smaller of the visible area and the 160x96 picture. For a 201x99
        // frame that is 160x96; for a 97x51 frame it is 97x51.
        const int w = std::min(c.visibleWidth, 160), h = std::min(c.visibleHeight, 96);
        EXPECT_TRUE(Holds(frame, reference[0], w, h));
        // Luma right of and below the copied area is untouched.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                if (x >= w || y >= h) {
                    ASSERT_EQ(frame.At(0, x, y), 0x33) << x << "," << y;
                }
        // The reported data size is that of the whole frame buffer, even when the picture covers
        // just a part of it or was clipped.
        EXPECT_EQ(frame.frame.GetDataSize(), frame.size);
    }
}

TEST(Mpeg2VideoDecoder, RefusesFramesItCannotFill) {
    test::AccessUnitStream stream = test::MakeAccessUnitStream({});
    Engine e;
    ASSERT_EQ(e.Init(stream.sequenceHeader), UMC_OK);
    FrameBuffer rgb(160, 96, RGB24);
    EXPECT_EQ(e.Decode(stream.units[0], &rgb.frame), UMC_ERR_UNSUPPORTED);
    FrameBuffer planar422(160, 96, YUV422);  // a layout of another chroma format
    EXPECT_EQ(e.Decode(stream.units[0], &planar422.frame), UMC_ERR_UNSUPPORTED);
    // Has a size and a format but no memory behind it. That is answered like a null frame and not
    // like an unsupported format.
    VideoData noBuffer;
    ASSERT_EQ(noBuffer.Init(160, 96, YV12), UMC_OK);
    EXPECT_EQ(e.Decode(stream.units[0], &noBuffer), UMC_ERR_NULL_PTR);
    EXPECT_EQ(e.Decode(stream.units[0], nullptr), UMC_ERR_NULL_PTR);
    MediaData notAPicture;
    MediaData unit;
    // This MediaData is kept for two calls: ProcessFrame first refuses it because the output is
    // not a VideoData, then accepts the same object. It would have nothing left to decode if the
    // refusal had consumed it.
    ASSERT_EQ(unit.SetBufferPointer(stream.units[0].data(), stream.units[0].size()), UMC_OK);
    ASSERT_EQ(unit.SetDataSize(stream.units[0].size()), UMC_OK);
    EXPECT_EQ(e.decoder.ProcessFrame(&unit, &notAPicture), UMC_ERR_NULL_PTR);

    // None of these consumed the unit: the stream decodes as usual, through ProcessFrame too.
    const std::vector<ReferencePicture> reference = test::ReferenceDecode(stream.sequenceHeader, stream.units);
    FrameBuffer frame(160, 96, YV12);
    EXPECT_EQ(e.decoder.ProcessFrame(&unit, &frame.frame), UMC_ERR_NOT_ENOUGH_DATA);
    ASSERT_EQ(e.Decode(stream.units[1], &frame.frame), UMC_OK);
    EXPECT_TRUE(Holds(frame, reference[0]));
}

// A 4:2:2 sequence goes into its own planar layout only.
TEST(Mpeg2VideoDecoder, A422SequenceRefusesFramesOf420) {
    test::AccessUnitStreamOptions options;
    options.pixelFormat = AV_PIX_FMT_YUV422P;
    test::AccessUnitStream stream = test::MakeAccessUnitStream(options);
    Engine e;
    ASSERT_EQ(e.Init(stream.sequenceHeader), UMC_OK);
    // YUY2 is itself a 4:2:2 format, but packed into one plane, so it is refused along with the
    // three 4:2:0 layouts.
    for (ColorFormat format : {YV12, YUV420, NV12, YUY2}) {
        FrameBuffer frame(160, 96, format);
        EXPECT_EQ(e.Decode(stream.units[0], &frame.frame), UMC_ERR_UNSUPPORTED) << format;
    }
}

// 4:4:4 is valid syntax the engine does not decode: refused as unsupported,
// and the engine stays closed.
TEST(Mpeg2VideoDecoder, A444SequenceIsRefusedAsUnsupported) {
    test::AccessUnitStreamOptions options;
    options.pixelFormat = AV_PIX_FMT_YUV422P;
    test::AccessUnitStream stream = test::MakeAccessUnitStream(options);
    Bytes header = stream.sequenceHeader;
    bool changed = false;
    // Looks for an extension start code (0xB5) whose identifier, the upper four bits of the next
    // byte, is 1 for the sequence extension. Other extensions share the start code and must be
    // left unchanged.
    for (size_t p = 0; p + 5 < header.size(); ++p)
        if (header[p] == 0 && header[p + 1] == 0 && header[p + 2] == 1 && header[p + 3] == 0xB5 &&
            (header[p + 4] >> 4) == 1) {
            // In byte p + 5 the upper half ends the profile and level, bit 3 is the progressive
            // flag and bits 2 and 1 are the chroma format. Starting from 4:2:2, binary 10, the OR
            // sets the lower bit as well and gives 11, leaving the neighbouring fields alone.
            header[p + 5] |= 0x06;  // chroma_format 3
            changed = true;
        }
    ASSERT_TRUE(changed);
    Engine e;
    // Opening the engine with the good header first makes the UMC_ERR_FAILED below proof that the
    // refused header closed it.
    ASSERT_EQ(e.Init(stream.sequenceHeader), UMC_OK);
    EXPECT_EQ(e.Init(header), UMC_ERR_UNSUPPORTED);
    FrameBuffer frame(160, 96, YUV422);
    EXPECT_EQ(e.Decode(stream.units[0], &frame.frame), UMC_ERR_FAILED);
}

// Damaged units cost pictures, never the stream: the answers stay "picture" or
// "nothing this time", and what comes out is what libavcodec makes of the same
// bytes. Slice threads conceal damage in whatever order the slices finish, so
// with them only the pictures' number is fixed.
TEST(Mpeg2VideoDecoder, DamagedUnitsAnswerNothingAndTheStreamGoesOn) {
    test::AccessUnitStreamOptions options;
    options.frames = 18;
    test::AccessUnitStream stream = test::MakeAccessUnitStream(options);
    std::vector<Bytes> units;
    for (size_t i = 0; i < stream.units.size(); ++i) {
        Bytes unit = stream.units[i];
        // The damage repeats in cycles of five: units 1, 6, 11 get garbage, 2, 7, 12 are cut, and
        // 3, 8, 13 follow an extra unit of junk. The others go in unchanged, so the decoder has
        // good pictures to recover on.
        switch (i % 5) {
            case 1:  // garbage in the slices
                // The overwritten range runs from a third to half of the unit, bytes 200 to 299 of
                // a 600-byte one, so the headers at its front survive and the damage falls on
                // slice data.
                for (size_t p = unit.size() / 3; p < unit.size() / 2; ++p)
                    unit[p] = static_cast<uint8_t>(p * 37);
                break;
            case 2:  // cut short
                unit.resize(unit.size() / 4);
                break;
            case 3:  // no start code at all
                // The junk is an additional unit. The break leads to the push below, which still
                // adds the original unit unharmed.
                units.push_back(Bytes(100, 0xFF));
                break;
            default:
                break;
        }
        units.push_back(unit);
    }
    units.push_back(Bytes{0x00, 0x00, 0x01, 0x00, 0xFF});  // a picture header cut short
    units.push_back(Bytes{0x00, 0x00, 0x01, 0xB3, 0x00});  // a sequence header cut short
    for (int threads : {1, 4}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        // The reference is decoded with the same number of threads as the engine, because
        // concealment of damaged slices can depend on it.
        const std::vector<ReferencePicture> reference = test::ReferenceDecode(stream.sequenceHeader, units, threads);
        Engine e;
        ASSERT_EQ(e.Init(stream.sequenceHeader, static_cast<uint32_t>(threads)), UMC_OK);
        const auto ours = e.DecodeAll(units, 160, 96);
        if (threads == 1) {
            ExpectSame(ours, reference);
        } else {
            EXPECT_EQ(ours.size(), reference.size());
        }
        // Guards against a hollow pass in which both decoders agree on hardly any pictures.
        EXPECT_GE(reference.size(), 8u);
    }
}

// A 4:2:2 sequence in the middle of the stream cannot go into a 4:2:0 frame:
// its pictures are dropped and the 4:2:0 pictures on both sides come out.
// (libavcodec starts a new sequence only when the picture size changes too.)
TEST(Mpeg2VideoDecoder, DropsPicturesThatAreNot420) {
    test::AccessUnitStreamOptions options;
    options.frames = 6;
    test::AccessUnitStream first = test::MakeAccessUnitStream(options);
    options.pixelFormat = AV_PIX_FMT_YUV422P;
    options.width = 176;
    options.height = 112;
    // firstFrame continues the numbering over the three streams, 0 to 5, 6 to 11 and 12 to 17, so
    // each part shows different source pictures.
    options.firstFrame = 6;
    test::AccessUnitStream second = test::MakeAccessUnitStream(options);
    options.pixelFormat = AV_PIX_FMT_YUV420P;
    options.width = 160;
    options.height = 96;
    options.firstFrame = 12;
    test::AccessUnitStream third = test::MakeAccessUnitStream(options);
    std::vector<Bytes> units = first.units;
    units.insert(units.end(), second.units.begin(), second.units.end());
    units.insert(units.end(), third.units.begin(), third.units.end());

    std::vector<ReferencePicture> reference;
    size_t dropped = 0;
    // libavcodec decodes the joined stream and returns pictures of both chroma formats. The 4:2:0
    // ones are kept in order as the expected output, and the rest are just counted.
    for (ReferencePicture& p : test::ReferenceDecode(first.sequenceHeader, units)) {
        if (p.format == AV_PIX_FMT_YUV420P)
            reference.push_back(std::move(p));
        else
            ++dropped;
    }
    // Two checks that the test exercises what it is meant to: some 4:2:2 pictures really were
    // decoded, and more than the first stream's 6 pictures remain, so the third stream contributes
    // too.
    ASSERT_GT(dropped, 0u);
    ASSERT_GT(reference.size(), 6u);
    Engine e;
    // The engine is opened with the first header alone and has to pick up both later sequence
    // changes from the units. DecodeAll accepts just a picture or UMC_ERR_NOT_ENOUGH_DATA, so a
    // dropped picture must not surface as another error.
    ASSERT_EQ(e.Init(first.sequenceHeader), UMC_OK);
    ExpectSame(e.DecodeAll(units, 160, 96), reference);
}

}  // namespace
