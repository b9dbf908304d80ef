// The decoder filter against inputs that lie: format blocks, samples and a
// downstream allocator. Whatever comes, it answers with a clear HRESULT, reads
// nothing outside what it was given, and the graph runs, stops and is freed.
#include <climits>
#include <functional>

#include "hostile_fixture.h"

namespace hostile {
namespace {

// How far a lying input type may get. The order follows the test, which stops at the input pin, at
// the output pin or after a full run.
enum class Outcome {
    Refused,   // the input connection fails
    NoOutput,  // the input connects, no output type can be had
    Decodes,   // every picture comes out
};

struct TypeCase {
    const char* name;
    // Changes a valid draft in place, so each case differs from a good type only in what its lie
    // touches.
    std::function<void(TypeDraft&)> lie;
    Outcome outcome;
    TypeDraft (*base)() = Mpeg2Input;
};

// googletest finds this by argument type and prints the case name in failures instead of the raw
// bytes of the struct.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

Bytes HeaderWithSize(int width, int height) {
    Bytes header = SequenceHeader();
    // horizontal_size_value (12 bits) and vertical_size_value (12 bits) follow the code.
    header[4] = static_cast<uint8_t>(width >> 4);
    // The two sizes share this byte: low four bits of the width above, top four bits of the height
    // below. 720x576 is 0x2D0 by 0x240 and gives the bytes 2D 02 40.
    header[5] = static_cast<uint8_t>((width & 15) << 4 | (height >> 8));
    header[6] = static_cast<uint8_t>(height & 255);
    return header;
}

// clang-format off
const TypeCase kTypeCases[] = {
    {"WholeMpeg2Block", [](TypeDraft&) {}, Outcome::Decodes},
    {"WholeMpeg1Block", [](TypeDraft&) {}, Outcome::Decodes, Mpeg1Input},
    {"BlockShorterThanMpeg2VideoInfo", [](TypeDraft& s) { s.block.resize(100); }, Outcome::Refused},
    {"BlockEndsBeforeSequenceHeaderField", [](TypeDraft& s) { s.block.resize(131); }, Outcome::Refused},
    {"Mpeg1BlockEndsBeforeSequenceHeader", [](TypeDraft& s) { s.block.resize(95); }, Outcome::Refused, Mpeg1Input},
    {"SequenceHeaderOneBytePastBlock",
     [](TypeDraft& s) { SetSequenceHeader(s, SequenceHeader(), static_cast<DWORD>(SequenceHeader().size() + 1)); },
     Outcome::Refused},
    {"SequenceHeaderLengthHuge", [](TypeDraft& s) { SetSequenceHeader(s, SequenceHeader(), 0xFFFFFFFFu); },
     Outcome::Refused},
    {"Mpeg1SequenceHeaderPastBlock",
     [](TypeDraft& s) { SetSequenceHeader(s, SequenceHeader(), static_cast<DWORD>(SequenceHeader().size() + 4)); },
     Outcome::Refused, Mpeg1Input},
    {"NoSequenceHeader", [](TypeDraft& s) { SetSequenceHeader(s, {}, 0); }, Outcome::Refused},
    {"SequenceHeaderCutShort", [](TypeDraft& s) {
         Bytes cut(SequenceHeader().begin(), SequenceHeader().begin() + 7);
         SetSequenceHeader(s, cut, 7);
     }, Outcome::Refused},
    {"SequenceHeaderOfGarbage", [](TypeDraft& s) { SetSequenceHeader(s, Garbage(40, 7), 40); }, Outcome::Refused},
    {"StatedSizeZeroWithBlock", [](TypeDraft& s) { s.statedSize = 0; }, Outcome::Refused},
    {"StatedSizeWithoutBlock", [](TypeDraft& s) { s.noBlock = true; }, Outcome::Refused},
    {"VideoInfo2PayloadWithoutSequenceHeader", [](TypeDraft& s) {
         s.subtype = MEDIASUBTYPE_MPEG1Payload;
         s.formattype = FORMAT_VideoInfo2;
         // Room for the whole VIDEOINFOHEADER2 and not a byte more, so no sequence header can
         // follow it.
         s.block.resize(sizeof(VIDEOINFOHEADER2));
     }, Outcome::Refused},
    {"VideoInfo2PayloadBlockTooShort", [](TypeDraft& s) {
         s.subtype = MEDIASUBTYPE_MPEG1Payload;
         s.formattype = FORMAT_VideoInfo2;
         // The bitmap header starts at offset 72 of a VIDEOINFOHEADER2, so 50 bytes end before any
         // picture size can be read.
         s.block.resize(50);
     }, Outcome::Refused},
    // Splitters often give no frame duration: the sequence header's rate times the pictures.
    {"NoFrameDuration", [](TypeDraft& s) {
         reinterpret_cast<MPEG2VIDEOINFO*>(s.block.data())->hdr.AvgTimePerFrame = 0;
     }, Outcome::Decodes},
    {"NoFrameDurationNorRate", [](TypeDraft& s) {
         reinterpret_cast<MPEG2VIDEOINFO*>(s.block.data())->hdr.AvgTimePerFrame = 0;
         Bytes header = SequenceHeader();
         // The mask keeps the upper four bits, the aspect ratio, and clears only the rate. With
         // the block's duration zero as well, nothing is left to derive a frame duration from, and
         // the type is refused.
         header[7] &= 0xF0;  // frame_rate_code 0 (forbidden)
         SetSequenceHeader(s, header, static_cast<DWORD>(header.size()));
     }, Outcome::Refused},
    {"WidthZero", [](TypeDraft& s) { BitmapOf(s).biWidth = 0; }, Outcome::NoOutput},
    {"HeightZero", [](TypeDraft& s) { BitmapOf(s).biHeight = 0; }, Outcome::NoOutput},
    {"WidthNegative", [](TypeDraft& s) { BitmapOf(s).biWidth = -kWidth; }, Outcome::Decodes},
    {"HeightNegative", [](TypeDraft& s) { BitmapOf(s).biHeight = -kHeight; }, Outcome::Decodes},
    {"WidthAndHeightOdd", [](TypeDraft& s) {
         // An odd size does not halve evenly for the chroma planes, yet it must still connect and
         // give every picture.
         BitmapOf(s).biWidth = kWidth - 1;
         BitmapOf(s).biHeight = kHeight - 1;
     }, Outcome::Decodes},
    {"WidthMostNegative", [](TypeDraft& s) { BitmapOf(s).biWidth = LONG_MIN; }, Outcome::NoOutput},
    {"SizesHuge", [](TypeDraft& s) {
         BitmapOf(s).biWidth = LONG_MAX;
         BitmapOf(s).biHeight = LONG_MAX;
     }, Outcome::NoOutput},
    {"PixelCountOverflows32Bits", [](TypeDraft& s) {
         // 65536 times 65536 is 2 to the power 32, which is 0 in 32 bits: a product computed that
         // narrowly would look like an empty picture.
         BitmapOf(s).biWidth = 65536;
         BitmapOf(s).biHeight = 65536;
     }, Outcome::NoOutput},
    // 1.6e9 pixels: 2.4e9 bytes of YV12.
    {"ByteCountOverflows32Bits", [](TypeDraft& s) {
         // The pixel count still fits a signed 32-bit number, whose limit is 2147483647. Only the
         // factor 3/2 takes it past that, so a check of the pixel count alone would let this size
         // through.
         BitmapOf(s).biWidth = 40000;
         BitmapOf(s).biHeight = 40000;
     }, Outcome::NoOutput},
    {"SequenceHeaderLargerThanBlock",
     [](TypeDraft& s) {
         // The sequence header now claims 720x576 while the block keeps its own size. The stream
         // that follows is the usual one, so all its pictures must still come out.
         Bytes header = HeaderWithSize(720, 576);
         SetSequenceHeader(s, header, static_cast<DWORD>(header.size()));
     }, Outcome::Decodes},
    {"BlockLargerThanSequenceHeader", [](TypeDraft& s) {
         // The reverse disagreement: the block claims 720x576 and the sequence header stays as it
         // was.
         BitmapOf(s).biWidth = 720;
         BitmapOf(s).biHeight = 576;
     }, Outcome::Decodes},
};
// clang-format on

class DecoderInputTypes : public HostileGraphTest, public ::testing::WithParamInterface<TypeCase> {};

// Applies one lie to a good draft and follows it as far as its outcome allows. Refused returns
// after the input connection, NoOutput after the failed output connection, and only Decodes
// streams data and counts pictures.
TEST_P(DecoderInputTypes, RefusedOrHandledWithoutReadingPastTheBlock) {
    const TypeCase& c = GetParam();
    TypeDraft draft = c.base();
    c.lie(draft);
    const HRESULT in = ConnectInput(MakeDecoder(), draft);
    // Only a draft that really brings a block can have a guarded copy, so the others are left out.
    // Without this check the test could pass with no guard in place to notice a read past the end.
    if (!draft.noBlock && !draft.block.empty() && draft.statedSize != 0) {
        EXPECT_GT(TaskMemoryGuard::Guarded(), 0) << "no copy of the block was guarded";
    }
    if (c.outcome == Outcome::Refused) {
        // The exact code is required, since another failure could come from somewhere other than
        // the judging of the type.
        EXPECT_EQ(in, VFW_E_TYPE_NOT_ACCEPTED) << Hex(in);
        return;
    }
    ASSERT_EQ(in, S_OK) << Hex(in);
    // Impossible picture sizes pass the input pin and show only here, where an output type has to
    // be built from them.
    const HRESULT out = ConnectOutput(MEDIASUBTYPE_YV12);
    if (c.outcome == Outcome::NoOutput) {
        EXPECT_TRUE(FAILED(out)) << Hex(out);
        return;
    }
    ASSERT_EQ(out, S_OK) << Hex(out);
    const RunResult run = RunWith(CutStream(Mpeg2Stream(), 700));
    for (HRESULT hr : run.pushes)
        EXPECT_EQ(hr, S_OK) << Hex(hr);
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.stop, S_OK);
    EXPECT_EQ(sink->SampleCount(), kFrames);
    EXPECT_EQ(sink->BadLengths(), 0);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lies, DecoderInputTypes, ::testing::ValuesIn(kTypeCases),
                         [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

// --- samples that lie ---

struct SampleCase {
    const char* name;
    std::function<std::vector<SampleScript>()> samples;
    // Compared with the answer at index kLiarAt only. Where all the samples lie, as in
    // OnlyGarbage, the others are still held to S_OK.
    HRESULT answer;  // what Receive answers for the lying sample
    int pictures;    // -1: at least one
};

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

std::vector<SampleScript> WithSample(size_t at, SampleScript extra) {
    std::vector<SampleScript> samples = CutStream(Mpeg2Stream(), 700);
    // Inserts before the piece at that index, so later pieces move up by one: with 2, the old
    // third piece is pushed fourth. The index must not exceed the number of pieces.
    samples.insert(samples.begin() + static_cast<ptrdiff_t>(at), std::move(extra));
    return samples;
}

// The lying sample sits here (after the first pictures).
constexpr size_t kLiarAt = 2;

SampleScript Plain(Bytes bytes) {
    SampleScript s;
    s.bytes = std::move(bytes);
    return s;
}

// A carried type whose block sits in guarded memory, for as long as the program.
const AM_MEDIA_TYPE* Carried(const std::function<void(TypeDraft&)>& lie) {
    TypeDraft draft = Mpeg2Input();
    lie(draft);
    // Never deleted, because the script carries only a raw pointer, which is read later, during
    // the run.
    return (new HostileType(draft))->Get();
}

SampleScript CarryingType(const AM_MEDIA_TYPE* type) {
    // No bytes go with the type, so the answer to this sample depends on the type alone.
    SampleScript s = Plain({});
    s.type = type;
    return s;
}

// clang-format off
const SampleCase kSampleCases[] = {
    {"ZeroLength", [] { return WithSample(kLiarAt, Plain({})); }, S_OK, kFrames},
    {"NegativeLength", [] {
         SampleScript s = Plain(Garbage(64, 1));
         // The buffer does hold 64 bytes, but a negative length has to count as no data: the
         // sample is taken and no picture is lost.
         s.actualLength = -5;
         return WithSample(kLiarAt, s);
     }, S_OK, kFrames},
    {"LengthPastTheBuffer", [] {
         SampleScript s = Plain(Garbage(64, 2));
         // Claims 4160 bytes in a buffer made from 64. The sample is refused with an overflow
         // error, and the pictures around it must all survive.
         s.actualLength = 64 + 4096;
         return WithSample(kLiarAt, s);
     }, VFW_E_BUFFER_OVERFLOW, kFrames},
    {"GarbageBetweenPictures", [] { return WithSample(kLiarAt, Plain(Garbage(5000, 3))); }, S_OK, -1},
    {"OnlyGarbage", [] {
         std::vector<SampleScript> samples;
         for (uint32_t i = 0; i < 20; ++i)
             samples.push_back(Plain(Garbage(1000, i)));
         // Each of the 20 samples has its own seed. Noise is no error to the filter: all are
         // accepted and no picture comes out.
         return samples;
     }, S_OK, 0},
    {"TimesGoingBackwards", [] {
         std::vector<SampleScript> samples = CutStream(Mpeg2Stream(), 700);
         for (size_t i = 0; i < samples.size(); ++i) {
             samples[i].timed = true;
             // Start times fall from the sample count down to one frame, and each stop lies half a
             // frame before its start. Three samples would start at 3, 2 and 1 frames and stop at
             // 2.5, 1.5 and 0.5. No picture may be dropped for it.
             samples[i].start = static_cast<REFERENCE_TIME>(samples.size() - i) * kFrame;
             samples[i].stop = samples[i].start - kFrame / 2;
         }
         return samples;
     }, S_OK, kFrames},
    // A block without a whole bitmap gives no picture for the connected output
    // type to be checked against: the pin refuses the type itself.
    {"CarriedTypeTooShort", [] {
         return WithSample(kLiarAt, CarryingType(Carried([](TypeDraft& s) { s.block.resize(100); })));
     }, VFW_E_INVALIDMEDIATYPE, -1},
    {"CarriedTypeWithSequenceHeaderPastBlock", [] {
         return WithSample(kLiarAt, CarryingType(Carried([](TypeDraft& s) {
             SetSequenceHeader(s, SequenceHeader(), static_cast<DWORD>(SequenceHeader().size() + 1));
         })));
     }, VFW_E_INVALIDMEDIATYPE, -1},
    {"CarriedTypeOfGarbage", [] {
         return WithSample(kLiarAt, CarryingType(Carried([](TypeDraft& s) {
             // The block is whole and the stated length is true; only the 40 header bytes are
             // noise. This gets VFW_E_TYPE_NOT_ACCEPTED, after which the stream goes on.
             SetSequenceHeader(s, Garbage(40, 9), 40);
         })));
     }, VFW_E_TYPE_NOT_ACCEPTED, -1},
    {"CarriedTypeWithoutBlock", [] {
         return WithSample(kLiarAt, CarryingType(Carried([](TypeDraft& s) { s.noBlock = true; })));
     }, VFW_E_INVALIDMEDIATYPE, -1},
    {"CarriedTypeOfAnotherMedium", [] {
         // Nothing but the major type is wrong here, so the refusal cannot come from a check of
         // the block.
         return WithSample(kLiarAt, CarryingType(Carried([](TypeDraft& s) { s.majortype = MEDIATYPE_Audio; })));
     }, VFW_E_INVALIDMEDIATYPE, -1},
};
// clang-format on

class DecoderSamples : public HostileGraphTest, public ::testing::WithParamInterface<SampleCase> {};

// After the hostile run the same graph runs the plain stream again: nothing
// the lies left behind may keep it from streaming.
TEST_P(DecoderSamples, ClearAnswersAndTheGraphRunsAgain) {
    const SampleCase& c = GetParam();
    ASSERT_EQ(ConnectInput(MakeDecoder(), Mpeg2Input()), S_OK);
    ASSERT_EQ(ConnectOutput(MEDIASUBTYPE_YV12), S_OK);
    const std::vector<SampleScript> samples = c.samples();
    const RunResult run = RunWith(samples);
    // The loop below pairs answer i with sample i, so a missing answer has to stop the test here.
    ASSERT_EQ(run.pushes.size(), samples.size());
    // Only a type the pin itself refuses ends the stream; every other lie
    // costs at most its own sample.
    const bool streamEnds = c.answer == VFW_E_INVALIDMEDIATYPE;
    for (size_t i = 0; i < run.pushes.size(); ++i) {
        // With the liar at index 2, samples 0 and 1 must succeed and sample 2 must get the case's
        // answer. From 3 on success is required only if the stream goes on; after a refused type
        // those answers are left open.
        if (i == kLiarAt) {
            EXPECT_EQ(run.pushes[i], c.answer) << Hex(run.pushes[i]);
        } else if (i < kLiarAt || !streamEnds) {
            EXPECT_EQ(run.pushes[i], S_OK) << "sample " << i << ": " << Hex(run.pushes[i]);
        }
    }
    // Expected even when a refused type ended the stream early: completion must still be
    // signalled.
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.stop, S_OK);
    if (c.pictures >= 0)
        EXPECT_EQ(sink->SampleCount(), c.pictures);
    else
        EXPECT_GT(sink->SampleCount(), 0);
    EXPECT_EQ(sink->BadLengths(), 0);

    // The sink is not cleared between the runs, so the second run is judged by the difference.
    const long before = sink->SampleCount();
    const RunResult again = RunWith(CutStream(Mpeg2Stream(), 700));
    for (HRESULT hr : again.pushes)
        EXPECT_EQ(hr, S_OK) << Hex(hr);
    EXPECT_TRUE(again.completed);
    EXPECT_EQ(again.stop, S_OK);
    EXPECT_EQ(sink->SampleCount() - before, kFrames);
}

INSTANTIATE_TEST_SUITE_P(Lies, DecoderSamples, ::testing::ValuesIn(kSampleCases),
                         [](const ::testing::TestParamInfo<SampleCase>& info) { return std::string(info.param.name); });

// --- a downstream allocator that lies ---

struct AllocatorCase {
    const char* name;
    AllocatorLie lie;
    LONG shortBy;
    int pictures;  // through the filter's own allocator when it refuses ours
};

void PrintTo(const AllocatorCase& c, std::ostream* os) { *os << c.name; }

// A filter that is told of short buffers can fall back on its own allocator and lose nothing. The
// other two lies come to light only while streaming, and then no picture may reach the sink.
const AllocatorCase kAllocatorCases[] = {
    {"SaysItsBuffersAreShort", AllocatorLie::ShortAndSays, 10000, kFrames},
    {"BuffersShortWithoutSaying", AllocatorLie::ShortSilently, 10000, 0},
    {"GetBufferFails", AllocatorLie::NoBuffers, 0, 0},
};

class DecoderAllocators : public HostileGraphTest, public ::testing::WithParamInterface<AllocatorCase> {};

TEST_P(DecoderAllocators, NothingWrittenPastABufferAndTheGraphStops) {
    const AllocatorCase& c = GetParam();
    // The test keeps its own reference so that the allocator's counters can still be read after
    // the run.
    Ref<LyingAllocator> allocator(LyingAllocator::Create(c.lie, c.shortBy));
    ASSERT_EQ(ConnectInput(MakeDecoder(), Mpeg2Input()), S_OK);
    // Must succeed for all three lies, including the allocator that admits to short buffers.
    ASSERT_EQ(ConnectOutput(MEDIASUBTYPE_YV12, allocator.Get()), S_OK);
    const RunResult run = RunWith(CutStream(Mpeg2Stream(), 700));
    EXPECT_EQ(run.stop, S_OK);
    EXPECT_EQ(sink->SampleCount(), c.pictures);
    EXPECT_EQ(sink->BadLengths(), 0);
    if (c.pictures == 0) {
        // Every picture needs a buffer it cannot have: the stream fails, clearly.
        bool failed = false;
        // Any push may be the one that fails, since a picture is not tied to a particular piece of
        // the stream; one failure is enough.
        for (HRESULT hr : run.pushes)
            failed |= FAILED(hr);
        EXPECT_TRUE(failed);
        // Shows that the allocator was really asked, so the zero pictures are not due to a decoder
        // that never got that far.
        EXPECT_GT(allocator->BuffersAsked(), 0);
    }
    // Each buffer handed out must have come back, also on the paths where delivery failed.
    EXPECT_EQ(allocator->Outstanding(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lies, DecoderAllocators, ::testing::ValuesIn(kAllocatorCases),
                         [](const ::testing::TestParamInfo<AllocatorCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace hostile
