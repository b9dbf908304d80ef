// The encoder filter against inputs that lie: format blocks, samples and a
// downstream allocator. Whatever comes, it answers with a clear HRESULT, reads
// nothing outside what it was given, and the graph runs, stops and is freed.
#include <climits>
#include <functional>

#include "hostile_fixture.h"

namespace hostile {
namespace {

// One lie about an otherwise good input type. `lie` edits a fresh draft from Yv12Input(), so a
// case changes only what it names and cases can't affect each other.
struct TypeCase {
    const char* name;
    std::function<void(TypeDraft&)> lie;
    bool encodes;  // else the input connection is refused
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

// Views the block's bytes as a header without checking their length. Use it only while the block
// still holds a whole VIDEOINFOHEADER, and not after a resize or assign, which may move the bytes.
VIDEOINFOHEADER& InfoOf(TypeDraft& draft) { return *reinterpret_cast<VIDEOINFOHEADER*>(draft.block.data()); }

// clang-format off
const TypeCase kTypeCases[] = {
    {"WholeVideoInfo", [](TypeDraft&) {}, true},
    {"WholeVideoInfo2", [](TypeDraft& s) {
         VIDEOINFOHEADER2 v2{};
         v2.AvgTimePerFrame = kFrame;
         // The bitmap header has to be taken out before the assign below, which overwrites the
         // bytes InfoOf looks at.
         v2.bmiHeader = InfoOf(s).bmiHeader;
         s.formattype = FORMAT_VideoInfo2;
         s.block.assign(reinterpret_cast<BYTE*>(&v2), reinterpret_cast<BYTE*>(&v2) + sizeof v2);
     }, true},
    {"BlockShorterThanVideoInfo", [](TypeDraft& s) { s.block.resize(sizeof(VIDEOINFOHEADER) - 1); }, false},
    {"BlockShorterThanVideoInfo2", [](TypeDraft& s) {
         s.formattype = FORMAT_VideoInfo2;
         s.block.resize(sizeof(VIDEOINFOHEADER2) - 1);
     }, false},
    {"StatedSizeZeroWithBlock", [](TypeDraft& s) { s.statedSize = 0; }, false},
    {"StatedSizeWithoutBlock", [](TypeDraft& s) { s.noBlock = true; }, false},
    {"NoFrameDuration", [](TypeDraft& s) { InfoOf(s).AvgTimePerFrame = 0; }, false},
    {"WidthZero", [](TypeDraft& s) { BitmapOf(s).biWidth = 0; }, false},
    {"HeightZero", [](TypeDraft& s) { BitmapOf(s).biHeight = 0; }, false},
    {"WidthNegative", [](TypeDraft& s) { BitmapOf(s).biWidth = -kWidth; }, false},
    {"HeightNegative", [](TypeDraft& s) { BitmapOf(s).biHeight = -kHeight; }, false},
    {"WidthOdd", [](TypeDraft& s) { BitmapOf(s).biWidth = kWidth - 1; }, false},
    {"HeightOdd", [](TypeDraft& s) { BitmapOf(s).biHeight = kHeight - 1; }, false},
    {"WidthMostNegative", [](TypeDraft& s) { BitmapOf(s).biWidth = LONG_MIN; }, false},
    {"SizesHuge", [](TypeDraft& s) {
         // 2147483646 is positive and even, so neither the sign nor the oddness of a side gives a
         // reason to refuse it; only its size does.
         BitmapOf(s).biWidth = LONG_MAX - 1;
         BitmapOf(s).biHeight = LONG_MAX - 1;
     }, false},
    {"PixelCountOverflows32Bits", [](TypeDraft& s) {
         // 65536 * 65536 is 2^32, which becomes 0 in 32 bits, so a wrapped pixel count would look
         // tiny.
         BitmapOf(s).biWidth = 65536;
         BitmapOf(s).biHeight = 65536;
     }, false},
    {"ByteCountOverflows32Bits", [](TypeDraft& s) {
         // 37838 * 37838 is 1431714244 pixels, which still fits a signed 32-bit number. At the 3/2
         // bytes per pixel of YV12 that makes 2147571366 bytes, just above the limit of
         // 2147483647.
         BitmapOf(s).biWidth = 37838;
         BitmapOf(s).biHeight = 37838;
     }, false},
    {"LargerThanMpegAllows", [](TypeDraft& s) {
         // 16400 is a multiple of 16 and the picture needs only 16400 * 64 * 3 / 2 = 1574400
         // bytes, so neither alignment nor overflow explains the refusal, just the width.
         BitmapOf(s).biWidth = 16384 + 16;
         BitmapOf(s).biHeight = 64;
     }, false},
    {"Rgb24WithHugeRows", [](TypeDraft& s) {
         s.subtype = MEDIASUBTYPE_RGB24;
         // 715827882 pixels of 3 bytes are 2147483646 bytes, which still fits a LONG. Rounding the
         // row up to a multiple of 4 gives 2147483648, which no longer does.
         BitmapOf(s).biWidth = 0x2AAAAAAA;
         BitmapOf(s).biHeight = 2;
     }, false},
};
// clang-format on

class EncoderInputTypes : public HostileGraphTest, public ::testing::WithParamInterface<TypeCase> {};

// Connects the input with the lying type and then takes one of two paths: a refusal must carry one
// exact code, and an accepted type must also encode a whole run, since a misread header may show
// only once frames arrive.
TEST_P(EncoderInputTypes, RefusedOrHandledWithoutReadingPastTheBlock) {
    const TypeCase& c = GetParam();
    TypeDraft draft = Yv12Input();
    c.lie(draft);
    const HRESULT in = ConnectInput(MakeEncoder(), draft);
    // Without this check the test could pass while the filter's copy of the block sat in ordinary
    // memory, where an overread goes unnoticed. Drafts with no block or a stated size of 0 give
    // nothing to guard and are left out.
    if (!draft.noBlock && !draft.block.empty() && draft.statedSize != 0) {
        EXPECT_GT(TaskMemoryGuard::Guarded(), 0) << "no copy of the block was guarded";
    }
    if (!c.encodes) {
        EXPECT_EQ(in, VFW_E_TYPE_NOT_ACCEPTED) << Hex(in);
        return;
    }
    ASSERT_EQ(in, S_OK) << Hex(in);
    ASSERT_EQ(ConnectOutput(MEDIASUBTYPE_MPEG2_VIDEO), S_OK);
    const RunResult run = RunWith(RawFrames());
    for (HRESULT hr : run.pushes)
        EXPECT_EQ(hr, S_OK) << Hex(hr);
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.stop, S_OK);
    // A lower bound, because the encoder may deliver more samples than it got frames, but may not
    // lose any.
    EXPECT_GE(sink->SampleCount(), kFrames);
    EXPECT_EQ(sink->BadLengths(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lies, EncoderInputTypes, ::testing::ValuesIn(kTypeCases),
                         [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

// --- samples that lie ---

struct SampleCase {
    const char* name;
    // A function rather than a finished sample, so the frame is built when the case runs and not
    // while the table is initialised.
    std::function<SampleScript()> liar;  // replaces frame kLiarAt
    HRESULT answer;                      // what its Receive answers
};

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

// Three good frames go first, so the lie meets an encoder already at work, and good frames have to
// follow it to show whether the stream goes on.
constexpr size_t kLiarAt = 3;

SampleScript Frame() { return RawFrames()[kLiarAt]; }

// clang-format off
const SampleCase kSampleCases[] = {
    {"ZeroLength", [] {
         SampleScript s = Frame();
         // Zero is a stated length of its own; ScriptSample replaces only a negative one by the
         // number of bytes.
         s.actualLength = 0;
         return s;
     }, E_INVALIDARG},
    {"ShorterThanAFrame", [] {
         SampleScript s = Frame();
         s.bytes.resize(100);
         return s;
     }, E_INVALIDARG},
    {"LengthPastTheBuffer", [] {
         SampleScript s = Frame();
         s.bytes.resize(100);
         // States a whole frame over 100 bytes. Trusting this length would mean reading beyond the
         // bytes supplied.
         s.actualLength = static_cast<LONG>(RawFrame().size());
         return s;
     }, E_INVALIDARG},
    {"GarbagePixels", [] {
         SampleScript s = Frame();
         // Right size, arbitrary content: any byte value is a valid YV12 sample, so the frame has
         // to be encoded.
         s.bytes = Garbage(RawFrame().size(), 5);
         return s;
     }, S_OK},
    {"TimeGoingBackwards", [] {
         SampleScript s = Frame();
         // Both times are negative and the stop lies one frame before the start. Timestamps alone
         // are no reason to refuse a frame.
         s.start = -10 * kFrame;
         s.stop = -11 * kFrame;
         return s;
     }, S_OK},
    {"CarriedTypeTooShort", [] {
         // Static because the script, and the sample made from it, only point at this type, which
         // must still exist when the sample is pushed after this function has returned.
         static const HostileType carried([] {
             TypeDraft draft = Yv12Input();
             draft.block.resize(20);
             return draft;
         }());
         SampleScript s = Frame();
         s.type = carried.Get();
         return s;
     }, VFW_E_INVALIDMEDIATYPE},
};
// clang-format on

class EncoderSamples : public HostileGraphTest, public ::testing::WithParamInterface<SampleCase> {};

// Pushes one lying sample among good ones, checks each answer around it, then runs the same graph
// again to show that nothing of the bad sample stays behind.
TEST_P(EncoderSamples, ClearAnswersAndTheGraphRunsAgain) {
    const SampleCase& c = GetParam();
    ASSERT_EQ(ConnectInput(MakeEncoder(), Yv12Input()), S_OK);
    ASSERT_EQ(ConnectOutput(MEDIASUBTYPE_MPEG2_VIDEO), S_OK);
    std::vector<SampleScript> samples = RawFrames();
    samples[kLiarAt] = c.liar();
    const RunResult run = RunWith(samples);
    // Must stop the test on a mismatch, as the loop below uses indexes of `samples` and compares
    // position kLiarAt.
    ASSERT_EQ(run.pushes.size(), samples.size());
    // Only a type the pin itself refuses ends the stream; a refused frame is
    // the only one lost.
    const bool streamEnds = c.answer == VFW_E_INVALIDMEDIATYPE;
    // Frames 0 to 2 must succeed in every case. Frames after the lie must succeed unless the
    // stream has ended, when their answers are left unchecked.
    for (size_t i = 0; i < run.pushes.size(); ++i) {
        if (i == kLiarAt) {
            EXPECT_EQ(run.pushes[i], c.answer) << Hex(run.pushes[i]);
        } else if (i < kLiarAt || !streamEnds) {
            EXPECT_EQ(run.pushes[i], S_OK) << "sample " << i << ": " << Hex(run.pushes[i]);
        }
    }
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.stop, S_OK);
    if (c.answer == S_OK)
        EXPECT_GE(sink->SampleCount(), kFrames);
    else if (!streamEnds)
        EXPECT_GE(sink->SampleCount(), kFrames - 1);
    else
        EXPECT_GT(sink->SampleCount(), 0);
    EXPECT_EQ(sink->BadLengths(), 0);

    // The sink keeps counting across runs, so the second run is judged by the difference.
    const long before = sink->SampleCount();
    const RunResult again = RunWith(RawFrames());
    for (HRESULT hr : again.pushes)
        EXPECT_EQ(hr, S_OK) << Hex(hr);
    EXPECT_TRUE(again.completed);
    EXPECT_EQ(again.stop, S_OK);
    EXPECT_GE(sink->SampleCount() - before, kFrames);
}

INSTANTIATE_TEST_SUITE_P(Lies, EncoderSamples, ::testing::ValuesIn(kSampleCases),
                         [](const ::testing::TestParamInfo<SampleCase>& info) { return std::string(info.param.name); });

// --- a downstream allocator that lies ---

struct AllocatorCase {
    const char* name;
    AllocatorLie lie;
    // Bytes the allocator takes off the buffer size it is asked for; a buffer never gets smaller
    // than one byte.
    LONG shortBy;
    bool encodes;  // through the filter's own allocator when it refuses ours
};

void PrintTo(const AllocatorCase& c, std::ostream* os) { *os << c.name; }

const AllocatorCase kAllocatorCases[] = {
    {"SaysItsBuffersAreShort", AllocatorLie::ShortAndSays, 1, true},
    // Buffers of a byte: no coded picture fits.
    {"BuffersShortWithoutSaying", AllocatorLie::ShortSilently, LONG_MAX / 2, false},
    {"GetBufferFails", AllocatorLie::NoBuffers, 0, false},
};

class EncoderAllocators : public HostileGraphTest, public ::testing::WithParamInterface<AllocatorCase> {};

// The connection must succeed for every lie, so the trouble falls in the run. Stopping cleanly and
// intact buffer lengths are demanded whether or not anything gets encoded.
TEST_P(EncoderAllocators, NothingWrittenPastABufferAndTheGraphStops) {
    const AllocatorCase& c = GetParam();
    Ref<LyingAllocator> allocator(LyingAllocator::Create(c.lie, c.shortBy));
    ASSERT_EQ(ConnectInput(MakeEncoder(), Yv12Input()), S_OK);
    ASSERT_EQ(ConnectOutput(MEDIASUBTYPE_MPEG2_VIDEO, allocator.Get()), S_OK);
    const RunResult run = RunWith(RawFrames());
    EXPECT_EQ(run.stop, S_OK);
    EXPECT_EQ(sink->BadLengths(), 0);
    if (c.encodes) {
        for (HRESULT hr : run.pushes)
            EXPECT_EQ(hr, S_OK) << Hex(hr);
        EXPECT_GE(sink->SampleCount(), kFrames);
    } else {
        EXPECT_EQ(sink->SampleCount(), 0);
        // Some push has to report the failure, but not a particular one, since the encoder may
        // take in frames before it first needs an output buffer.
        bool failed = false;
        for (HRESULT hr : run.pushes)
            failed |= FAILED(hr);
        EXPECT_TRUE(failed);
    }
    // Asked after the stop: a buffer still out here would be one that the filter or the sink never
    // released.
    EXPECT_EQ(allocator->Outstanding(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lies, EncoderAllocators, ::testing::ValuesIn(kAllocatorCases),
                         [](const ::testing::TestParamInfo<AllocatorCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace hostile
