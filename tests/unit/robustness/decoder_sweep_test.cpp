// The decoder codec object with each of its allocations failing in turn: the
// whole job (input type, output type, streaming, a short MPEG-2 stream cut
// into samples, end of stream) answers a clean error or the full right result,
// and the same object then decodes the stream again in full.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "decoder/mpeg12_decoder.h"
#include "robustness/allocation_sweep.h"
#include "support/fake_com.h"
#include "support/mpeg_types.h"
#include "support/stream_maker.h"

namespace {

using sweep::FaultPoint;

// Built on first use and shared by every later run, so the baseline, the failing runs and the
// repeats all decode the same bytes and their pictures can be compared.
const test::ElementaryStream& SmallStream() {
    static const test::ElementaryStream s = [] {
        test::ElementaryStreamOptions o;
        o.width = 64;
        o.height = 48;
        o.frames = 5;
        o.gop = 3;
        o.bFrames = 1;
        return test::MakeElementaryStream(o);
    }();
    return s;
}

// One output type to pick from those the decoder offers; videoInfo true selects FORMAT_VideoInfo,
// false FORMAT_VideoInfo2.
struct OutputCase {
    const char* name;
    const GUID* subtype;
    bool videoInfo;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

struct Outcome {
    HRESULT hr = S_OK;
    std::string step;         // where the job stopped, when it failed
    bool negotiated = false;  // both types taken and buffers decided
    std::vector<std::vector<uint8_t>> pictures;
};

// One decoder codec object and the filter around it, as the transform filter
// drives it. A failed step ends the job, as the graph stops on the error.
class DecoderUnderTest {
public:
    // The sweep builds this object before arming but counts from before construction, so an
    // allocation counted here would leave the last fault points untriggered.
    DecoderUnderTest() {
        owner.provider = &provider;
        HRESULT hr = E_FAIL;
        decoder = std::make_unique<CVantorIUMCMpeg12Decoder>(&owner, &hr);
        EXPECT_EQ(hr, S_OK);
        // One thread keeps the order of allocations repeatable, which picking the n-th one depends
        // on.
        decoder->SetThreadCount(1);
    }

    // `negotiate` false: the types from an earlier run stay, and only streaming
    // starts again (what a graph does when it runs once more).
    Outcome Run(const OutputCase& c, bool negotiate) {
        const test::ElementaryStream& s = SmallStream();
        Outcome o;
        if (negotiate && !Negotiate(s, c, o))
            return o;
        if (!Step(o, "StartStreaming", decoder->StartStreaming()))
            return o;
        // Samples are cut by byte count, not at picture boundaries, and the last may be shorter:
        // 1500 bytes would give 700, 700 and 100.
        for (size_t offset = 0; offset < s.bytes.size(); offset += kPiece) {
            const size_t n = std::min(kPiece, s.bytes.size() - offset);
            test::FakeMediaSample in(static_cast<long>(n));
            std::copy(s.bytes.begin() + static_cast<ptrdiff_t>(offset),
                      s.bytes.begin() + static_cast<ptrdiff_t>(offset + n), in.buffer.begin());
            test::FakeMediaSample out(bufferSize);
            // The owner's list grows over the object's whole life, so the size before the call
            // marks where this call's deliveries begin.
            const size_t before = owner.delivered.size();
            const HRESULT hr = decoder->Transform(&in, &out);
            // Pictures delivered during the call go in before the one left in the caller's sample;
            // the comparison with the baseline depends on this order.
            Collect(o, before);
            // Other success codes, such as S_FALSE, mean the sample holds no picture, yet they
            // still pass Step below.
            if (hr == S_OK)
                o.pictures.push_back(Bytes(&out));
            EXPECT_EQ(in.references, 1);
            EXPECT_EQ(out.references, 1) << "the caller's sample is not kept";
            if (!Step(o, "Transform", hr)) {
                decoder->StopStreaming();
                return o;
            }
        }
        const size_t before = owner.delivered.size();
        // The result is held back until the last pictures are collected and streaming is stopped,
        // so a failure here still leaves the object stopped for the next run.
        const HRESULT hr = decoder->EndOfStream();
        Collect(o, before);
        decoder->StopStreaming();
        Step(o, "EndOfStream", hr);
        return o;
    }

    // The decoder is given a pointer to the owner, which points to the provider; declared before
    // the decoder, they are destroyed after it.
    test::FakeCodecOwner owner;
    test::FakeSamplesProvider provider;
    test::FakeAllocator allocator;
    std::unique_ptr<CVantorIUMCMpeg12Decoder> decoder;

private:
    static constexpr size_t kPiece = 700;

    // Goes from input type to buffer size and returns false at the first failed step, with the
    // step and its result in the outcome.
    bool Negotiate(const test::ElementaryStream& s, const OutputCase& c, Outcome& o) {
        input.reset(test::InputTypeFor(s.bytes));
        if (!Step(o, "CheckInputType", decoder->CheckInputType(input->get())) ||
            !Step(o, "SetMediaType(input)", decoder->SetMediaType(PINDIR_INPUT, input->get())))
            return false;
        AM_MEDIA_TYPE chosen{};
        bool found = false;
        // The enumeration runs to the end even after a match, so allocations made for the later
        // types are swept too.
        for (int i = 0;; ++i) {
            AM_MEDIA_TYPE t;
            const HRESULT hr = decoder->GetMediaType(i, &t);
            // This is a success code, so it has to be caught before Step, which would take it for
            // another type.
            if (hr == VFW_S_NO_MORE_ITEMS)
                break;
            if (!Step(o, "GetMediaType", hr)) {
                FreeMediaType(t);
                if (found)
                    FreeMediaType(chosen);
                return false;
            }
            if (!found && IsEqualGUID(t.subtype, *c.subtype) &&
                IsEqualGUID(t.formattype, c.videoInfo ? FORMAT_VideoInfo : FORMAT_VideoInfo2)) {
                // The struct copy takes over the format block, so t is not freed on this branch.
                chosen = t;
                found = true;
            } else {
                FreeMediaType(t);
            }
        }
        // A wanted type missing from the list becomes a failure of its own, which IsCleanFailure
        // accepts; in the baseline run it fails the test.
        if (!found)
            return Step(o, "offered types", VFW_E_TYPE_NOT_ACCEPTED);
        // The result is kept so that the chosen type is freed whether or not it was taken.
        const bool taken = Step(o, "CheckTransform", decoder->CheckTransform(input->get(), &chosen)) &&
                           Step(o, "SetMediaType(output)", decoder->SetMediaType(PINDIR_OUTPUT, &chosen));
        FreeMediaType(chosen);
        ALLOCATOR_PROPERTIES request{};
        if (!taken || !Step(o, "DecideBufferSize", decoder->DecideBufferSize(&allocator, &request)))
            return false;
        // The size the decoder asked for serves both the caller's samples and the owner's, and
        // stays set for runs that skip negotiation.
        bufferSize = allocator.asked.cbBuffer;
        owner.bufferSize = bufferSize;
        o.negotiated = true;
        return true;
    }

    // Only failure codes stop the job; S_FALSE and the like pass and leave the outcome untouched.
    static bool Step(Outcome& o, const char* step, HRESULT hr) {
        if (SUCCEEDED(hr))
            return true;
        o.hr = hr;
        o.step = step;
        return false;
    }

    // Copies the actual data length, so unused space at the end of the buffer never enters a
    // comparison.
    static std::vector<uint8_t> Bytes(IMediaSample* sample) {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        return std::vector<uint8_t>(data, data + sample->GetActualDataLength());
    }

    void Collect(Outcome& o, size_t from) {
        for (size_t i = from; i < owner.delivered.size(); ++i)
            o.pictures.push_back(Bytes(owner.delivered[i]));
    }

    std::unique_ptr<test::OwnedType> input;
    long bufferSize = 0;
};

// What each step answers when an allocation under it fails.
bool IsCleanFailure(const Outcome& o) {
    if (o.step == "SetMediaType(input)" || o.step == "SetMediaType(output)" || o.step == "offered types")
        return o.hr == VFW_E_TYPE_NOT_ACCEPTED;
    // A streaming start answers E_INVALIDARG when the engine cannot be set up
    // again from the stored type, whatever the cause.
    if (o.step == "StartStreaming")
        return o.hr == E_OUTOFMEMORY || o.hr == E_INVALIDARG;
    if (o.step == "GetMediaType" || o.step == "Transform")
        return o.hr == E_OUTOFMEMORY;
    // Any other step, such as CheckInputType, DecideBufferSize or EndOfStream, is not allowed to
    // fail, so an error there fails the test.
    return false;
}

class DecoderSweep : public ::testing::TestWithParam<OutputCase> {};

TEST_P(DecoderSweep, EveryFailedAllocationGivesACleanErrorAndTheObjectDecodesAgain) {
    const OutputCase& c = GetParam();
    Outcome baseline;
    // The baseline is taken in the same run that counts, so the count and the expected pictures
    // belong to one job.
    const uint64_t count = sweep::CountAllocations([&] {
        DecoderUnderTest fresh;
        baseline = fresh.Run(c, true);
    });
    ASSERT_EQ(baseline.hr, S_OK) << baseline.step;
    ASSERT_EQ(baseline.pictures.size(), SmallStream().pictures.size());
    ASSERT_GT(count, 0u);
    RecordProperty("allocations", static_cast<int>(count));

    // With the default of 3, a count of 7 gives ten points: 1 to 7 failing singly, and 1, 4 and 7
    // also failing for good.
    for (const FaultPoint& p : sweep::FaultPoints(count)) {
        SCOPED_TRACE(sweep::Describe(p));
        DecoderUnderTest d;
        Outcome armed;
        bool triggered = false;
        {
            sweep::ArmedScope scope(p);
            armed = d.Run(c, true);
            // Reading the flag also disarms the switch, so the repeat below runs with allocations
            // working again.
            triggered = scope.Triggered();
        }
        EXPECT_TRUE(triggered);
        // An allocation failure may be absorbed, but then the pictures must match the baseline
        // exactly; a shortened result does not pass.
        if (SUCCEEDED(armed.hr))
            EXPECT_TRUE(armed.pictures == baseline.pictures)
                << "a job that succeeds gives every picture: " << armed.pictures.size() << " came";
        else
            EXPECT_TRUE(IsCleanFailure(armed)) << armed.step << " answered 0x" << std::hex << armed.hr;

        // Types are negotiated again only if the failed run did not get through them; otherwise
        // the repeat tests a restart on the stored types.
        const Outcome again = d.Run(c, !armed.negotiated);
        EXPECT_EQ(again.hr, S_OK) << "after a failure in " << armed.step << ": " << again.step;
        EXPECT_TRUE(again.pictures == baseline.pictures)
            << "after a failure in " << armed.step << ": " << again.pictures.size() << " pictures";
    }
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Robustness, DecoderSweep,
                         ::testing::Values(OutputCase{"YV12_VideoInfo", &MEDIASUBTYPE_YV12, true},
                                           OutputCase{"RGB32_VideoInfo2", &MEDIASUBTYPE_RGB32, false},
                                           OutputCase{"YUY2_VideoInfo", &MEDIASUBTYPE_YUY2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
