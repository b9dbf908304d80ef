// The two encoder codec objects with each of their allocations failing in
// turn: the whole job (construction, settings, input type, output type,
// buffers, streaming, a few frames with a flush among them, end of stream)
// answers a clean error or the full right stream, and the same object then
// codes the frames again in full.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "encoder/mpeg12_encoder.h"
#include "refencoder/mpeg1_encoder.h"
#include "robustness/allocation_sweep.h"
#include "support/fake_com.h"
#include "support/format_blocks.h"

namespace {

using sweep::FaultPoint;

constexpr LONG kWidth = 64, kHeight = 48;
constexpr REFERENCE_TIME kFrame = 400000;
constexpr int kFrames = 6;
// A seek after this frame: the frames held are dropped and a new sequence begins.
constexpr int kFlushAfter = 1;

std::vector<uint8_t> Frame(int index) {
    std::vector<uint8_t> f(size_t(kWidth) * kHeight * 3 / 2);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            f[size_t(y) * kWidth + x] = uint8_t((x + 3 * index) ^ (y - index));
    for (size_t i = size_t(kWidth) * kHeight; i < f.size(); ++i)
        f[i] = uint8_t(128 + ((i / 7 + index) & 15));
    return f;
}

struct Outcome {
    HRESULT hr = S_OK;
    std::string step;  // where the job stopped, when it failed
    bool constructed = false;
    bool negotiated = false;       // types taken and buffers decided
    std::vector<BYTE> outputType;  // the offered type's format block
    std::vector<std::vector<uint8_t>> samples;
};

bool Step(Outcome& o, const char* step, HRESULT hr) {
    if (SUCCEEDED(hr))
        return true;
    o.hr = hr;
    o.step = step;
    return false;
}

std::vector<uint8_t> Bytes(IMediaSample* sample) {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    return std::vector<uint8_t>(data, data + sample->GetActualDataLength());
}

// One encoder codec object and the filter around it. A failed step ends the
// job, as the graph stops on the error.
template <typename Encoder>
class EncoderUnderTest {
public:
    // The object is made inside the job: its constructor allocates too.
    Outcome Run() {
        Outcome o;
        HRESULT hr = S_OK;
        encoder = std::make_unique<Encoder>(&owner, &hr);
        if (!Step(o, "construction", hr))
            return o;
        o.constructed = true;
        if (Negotiate(o))
            Stream(o);
        return o;
    }

    // Again on the same object: from the types on when they were not all
    // taken, else only streaming (what a graph does when it runs once more).
    Outcome RunAgain(const Outcome& earlier) {
        Outcome o;
        o.constructed = true;
        if (earlier.negotiated || Negotiate(o))
            Stream(o);
        return o;
    }

    test::FakeCodecOwner owner;
    test::FakeAllocator allocator;
    std::unique_ptr<Encoder> encoder;

private:
    bool Negotiate(Outcome& o) {
        if constexpr (std::is_same_v<Encoder, CVantorMpeg1Encoder>) {
            if (!Step(o, "SetMpeg1Defaults", encoder->SetMpeg1Defaults()))
                return false;
            encoder->params.refDistance = 2;
            encoder->params.gopLength = 4;
        }
        const OLECHAR text[] = {'s', 'w', 'e', 'e', 'p', 0};
        BSTR label = SysAllocString(text);
        const HRESULT labelled = encoder->SetLabel(label);
        SysFreeString(label);
        if (!Step(o, "SetLabel", labelled))
            return false;

        input = std::make_unique<test::OwnedType>(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo,
                                                  test::VideoInfoBlock(kWidth, kHeight, kFrame));
        if (!Step(o, "SetMediaType(input)", encoder->SetMediaType(PINDIR_INPUT, input->get())))
            return false;
        AM_MEDIA_TYPE offered;
        HRESULT hr = encoder->GetMediaType(0, &offered);
        if (hr == VFW_S_NO_MORE_ITEMS)
            hr = E_UNEXPECTED;  // no output type after an accepted input type
        if (!Step(o, "GetMediaType", hr)) {
            FreeMediaType(offered);
            return false;
        }
        o.outputType.assign(offered.pbFormat, offered.pbFormat + offered.cbFormat);
        const bool taken = Step(o, "CheckTransform", encoder->CheckTransform(input->get(), &offered)) &&
                           Step(o, "SetMediaType(output)", encoder->SetMediaType(PINDIR_OUTPUT, &offered));
        FreeMediaType(offered);
        ALLOCATOR_PROPERTIES request{};
        if (!taken || !Step(o, "DecideBufferSize", encoder->DecideBufferSize(&allocator, &request)))
            return false;
        owner.bufferSize = allocator.asked.cbBuffer;
        o.negotiated = true;
        return true;
    }

    void Stream(Outcome& o) {
        if (!Step(o, "StartStreaming", encoder->StartStreaming()))
            return;
        for (int i = 0; i < kFrames; ++i) {
            test::FakeMediaSample in(0), out(allocator.asked.cbBuffer);
            in.buffer = Frame(i);
            in.actual = static_cast<LONG>(in.buffer.size());
            const HRESULT hr = encoder->Transform(&in, nullptr, &out);
            if (hr == S_OK)
                o.samples.push_back(Bytes(&out));
            EXPECT_EQ(out.references, 1) << "the caller's sample is not kept";
            if (!Step(o, "Transform", hr) || (i == kFlushAfter && !Step(o, "EndFlush", encoder->EndFlush()))) {
                encoder->StopStreaming();
                return;
            }
        }
        const size_t before = owner.delivered.size();
        const HRESULT hr = encoder->EndOfStream();
        for (size_t i = before; i < owner.delivered.size(); ++i)
            o.samples.push_back(Bytes(owner.delivered[i]));
        encoder->StopStreaming();
        Step(o, "EndOfStream", hr);
    }

    std::unique_ptr<test::OwnedType> input;
};

// What each step answers when an allocation under it fails.
bool IsCleanFailure(const Outcome& o) {
    if (o.step == "construction" || o.step == "SetLabel" || o.step == "GetMediaType" || o.step == "Transform")
        return o.hr == E_OUTOFMEMORY;
    if (o.step == "SetMediaType(input)")
        return o.hr == VFW_E_TYPE_NOT_ACCEPTED;
    // The engine set-up answers E_INVALIDARG for any failure to initialise.
    if (o.step == "StartStreaming" || o.step == "EndFlush")
        return o.hr == E_OUTOFMEMORY || o.hr == E_INVALIDARG;
    return false;
}

template <typename Encoder>
class EncoderSweep : public ::testing::Test {};

using Encoders = ::testing::Types<CVantorIUMCMpeg12Encoder, CVantorMpeg1Encoder>;
class EncoderNames {
public:
    template <typename T>
    static std::string GetName(int) {
        return std::is_same_v<T, CVantorMpeg1Encoder> ? "Mpeg1Reference" : "Mpeg12";
    }
};
TYPED_TEST_SUITE(EncoderSweep, Encoders, EncoderNames);

TYPED_TEST(EncoderSweep, EveryFailedAllocationGivesACleanErrorAndTheObjectCodesAgain) {
    Outcome baseline;
    const uint64_t count = sweep::CountAllocations([&] {
        EncoderUnderTest<TypeParam> fresh;
        baseline = fresh.Run();
    });
    ASSERT_EQ(baseline.hr, S_OK) << baseline.step;
    ASSERT_GE(baseline.samples.size(), 2u);
    ASSERT_GT(count, 0u);
    this->RecordProperty("allocations", static_cast<int>(count));

    for (const FaultPoint& p : sweep::FaultPoints(count)) {
        SCOPED_TRACE(sweep::Describe(p));
        EncoderUnderTest<TypeParam> e;
        Outcome armed;
        bool triggered = false;
        {
            sweep::ArmedScope scope(p);
            armed = e.Run();
            triggered = scope.Triggered();
        }
        EXPECT_TRUE(triggered);
        if (SUCCEEDED(armed.hr)) {
            EXPECT_TRUE(armed.outputType == baseline.outputType) << "the offered type is whole";
            EXPECT_TRUE(armed.samples == baseline.samples)
                << "a job that succeeds gives the whole stream: " << armed.samples.size() << " samples";
        } else {
            EXPECT_TRUE(IsCleanFailure(armed)) << armed.step << " answered 0x" << std::hex << armed.hr;
        }
        if (!armed.constructed)
            continue;  // the filter destroys an object whose construction failed

        const Outcome again = e.RunAgain(armed);
        EXPECT_EQ(again.hr, S_OK) << "after a failure in " << armed.step << ": " << again.step;
        if (!armed.negotiated) {
            EXPECT_TRUE(again.outputType == baseline.outputType) << "after a failure in " << armed.step;
        }
        EXPECT_TRUE(again.samples == baseline.samples)
            << "after a failure in " << armed.step << ": " << again.samples.size() << " samples";
    }
}

}  // namespace
