// The in-process allocator must behave as the runtime's does toward a codec
// object; these are the rules a filter author relies on.
#include "native_allocator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <thread>

#include "codec/allocation.h"
#include "codec/media_type_functions.h"

namespace {

using vantor::tool::MemAllocator;

// Each test gets a fresh, uncommitted allocator and holds one reference to it in the allocator
// field.
class NativeAllocator : public ::testing::Test {
protected:
    void SetUp() override { allocator = MemAllocator::Create(); }
    // One test gives up the reference itself and sets the pointer to null, which is why it is
    // checked here.
    void TearDown() override {
        if (allocator)
            allocator->Release();
    }
    // The default alignment is 1 because 0 is refused. A failing ASSERT leaves this helper only,
    // and the calling test runs on.
    void Configure(LONG buffers, LONG size, LONG align = 1, LONG prefix = 0) {
        ALLOCATOR_PROPERTIES request{buffers, size, align, prefix}, actual{};
        ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
        ASSERT_EQ(allocator->Commit(), S_OK);
    }
    // With flags of 0 GetBuffer blocks while no sample is free, so a test that asks for more than
    // it has configured hangs here. The caller owns the returned reference and must release it
    // before a one-buffer pool can hand out another.
    IMediaSample* Get(DWORD flags = 0) {
        IMediaSample* sample = nullptr;
        EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, flags), S_OK);
        return sample;
    }

    MemAllocator* allocator = nullptr;
};

TEST_F(NativeAllocator, PropertiesAndCommitFollowTheRuntime) {
    // The sevens show that GetProperties overwrites the fields with the zeros of a new allocator.
    ALLOCATOR_PROPERTIES props{7, 7, 7, 7};
    ASSERT_EQ(allocator->GetProperties(&props), S_OK);
    EXPECT_EQ(props.cBuffers + props.cbBuffer + props.cbAlign + props.cbPrefix, 0);
    IMediaSample* sample = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(sample, nullptr);
    // Size and alignment are both still 0, and the alignment is reported first. Once that is
    // valid, the zero size is what stops Commit further down.
    EXPECT_EQ(allocator->Commit(), VFW_E_BADALIGN);

    ALLOCATOR_PROPERTIES actual{};
    // Zero, a number that is not a power of two and a negative one. A bad alignment is refused at
    // SetProperties, while a zero size is accepted there and fails only at Commit.
    for (LONG badAlign : {0, 3, -4}) {
        ALLOCATOR_PROPERTIES request{3, 4608, badAlign, 0};
        EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_BADALIGN) << badAlign;
    }
    ALLOCATOR_PROPERTIES noSize{0, 0, 1, 0};
    ASSERT_EQ(allocator->SetProperties(&noSize, &actual), S_OK);
    EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);

    // No rounding of the size to the alignment; the pointer after the prefix is aligned.
    ALLOCATOR_PROPERTIES request{3, 1000, 16, 16};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    EXPECT_EQ(actual.cBuffers, 3);
    EXPECT_EQ(actual.cbBuffer, 1000);
    EXPECT_EQ(actual.cbAlign, 16);
    EXPECT_EQ(actual.cbPrefix, 16);
    ASSERT_EQ(allocator->Commit(), S_OK);
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);
    IMediaSample* samples[3];
    for (IMediaSample*& s : samples) {
        s = Get();
        ASSERT_NE(s, nullptr);
        BYTE* data = nullptr;
        ASSERT_EQ(s->GetPointer(&data), S_OK);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
        EXPECT_EQ(s->GetSize(), 1000);
        data[-16] = data[999] = 0xAB;  // the prefix and the last byte are ours
    }
    // Decommit succeeds with all three samples out, but the properties can't change until they are
    // back; the refusal merely turns from VFW_E_ALREADY_COMMITTED into VFW_E_BUFFERS_OUTSTANDING.
    ASSERT_EQ(allocator->Decommit(), S_OK);
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_BUFFERS_OUTSTANDING);
    for (IMediaSample* s : samples)
        s->Release();
    EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
}

TEST_F(NativeAllocator, ReusedSamplesLoseTimesFlagsAndTypeButKeepTheirLength) {
    // With a single buffer the second Get has to return the same object, which lets the test see
    // what was reset.
    Configure(1, 4608);
    IMediaSample* sample = Get();
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->GetActualDataLength(), 4608);
    REFERENCE_TIME start = 0, stop = 0;
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(sample->IsPreroll(), S_FALSE);
    EXPECT_EQ(sample->SetActualDataLength(4609), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(sample->SetActualDataLength(-1), VFW_E_BUFFER_OVERFLOW);

    ASSERT_EQ(sample->SetActualDataLength(100), S_OK);
    start = 10;
    EXPECT_EQ(sample->SetTime(&start, nullptr), S_OK);
    // A start without a stop reads back with a stop one unit later, 10 + 1 = 11, and the success
    // code says that it is not a real stop time.
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(stop, 11);
    stop = 20;
    sample->SetTime(&start, &stop);
    LONGLONG mediaStart = 1, mediaStop = 2;
    sample->SetMediaTime(&mediaStart, &mediaStop);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(TRUE);
    sample->SetPreroll(TRUE);
    AM_MEDIA_TYPE type;
    InitMediaType(&type);
    type.majortype = MEDIATYPE_Video;
    ASSERT_EQ(sample->SetMediaType(&type), S_OK);
    sample->Release();

    IMediaSample* again = Get();
    ASSERT_EQ(again, sample);
    EXPECT_EQ(again->GetActualDataLength(), 100);
    EXPECT_EQ(again->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(again->GetMediaTime(&mediaStart, &mediaStop), VFW_E_MEDIA_TIME_NOT_SET);
    EXPECT_EQ(again->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(again->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(again->IsPreroll(), S_FALSE);
    // Preset to a non-null value so that the check below proves that GetMediaType writes null when
    // there is no type.
    AM_MEDIA_TYPE* got = reinterpret_cast<AM_MEDIA_TYPE*>(1);
    EXPECT_EQ(again->GetMediaType(&got), S_FALSE);
    EXPECT_EQ(got, nullptr);
    again->Release();
}

TEST_F(NativeAllocator, GetBufferWaitsForAReturnedSampleOrADecommit) {
    Configure(2, 64);
    IMediaSample* a = Get();
    IMediaSample* b = Get();
    IMediaSample* none = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

    // std::launch::async forces a real thread; a deferred call would start only in get(), after
    // the release, and never be seen waiting.
    auto waiter = std::async(std::launch::async, [this] {
        IMediaSample* s = nullptr;
        const HRESULT hr = allocator->GetBuffer(&s, nullptr, nullptr, 0);
        return std::make_pair(hr, s);
    });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    b->Release();
    auto [hr, got] = waiter.get();
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(got, b);

    // The first waiter's sample b and sample a are both out, so this call blocks too. Decommit
    // must wake it with an error, or get() would never return.
    auto stranded = std::async(std::launch::async, [this] {
        IMediaSample* s = nullptr;
        return allocator->GetBuffer(&s, nullptr, nullptr, 0);
    });
    EXPECT_EQ(stranded.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(allocator->Decommit(), S_OK);
    EXPECT_EQ(stranded.get(), VFW_E_NOT_COMMITTED);

    // Outstanding samples stay usable; a new Commit works once they are back or not.
    BYTE* data = nullptr;
    ASSERT_EQ(a->GetPointer(&data), S_OK);
    data[63] = 1;
    ASSERT_EQ(allocator->Commit(), S_OK);
    a->Release();
    got->Release();
    IMediaSample* c = Get();
    ASSERT_NE(c, nullptr);
    c->Release();
}

// A sample holds its allocator: the last reference to either may go first.
TEST_F(NativeAllocator, SamplesOutliveTheCallersReferenceToTheAllocator) {
    Configure(2, 32);
    IMediaSample* sample = Get();
    IMediaSample2* second = nullptr;
    ASSERT_EQ(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&second)), S_OK);
    // From here the two sample pointers are all that keeps the allocator alive. The field is set
    // to null so that TearDown does not release it a second time.
    allocator->Decommit();
    allocator->Release();
    allocator = nullptr;
    BYTE* data = nullptr;
    ASSERT_EQ(second->GetPointer(&data), S_OK);
    data[31] = 2;
    second->Release();
    sample->Release();  // frees the buffers and the allocator (LeakSanitizer checks)
}

TEST_F(NativeAllocator, Sample2PropertiesMirrorTheSample) {
    Configure(1, 256);
    IMediaSample* sample = Get();
    IMediaSample2* s2 = nullptr;
    ASSERT_EQ(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&s2)), S_OK);
    REFERENCE_TIME start = 100, stop = 200;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    sample->SetActualDataLength(50);
    AM_SAMPLE2_PROPERTIES p{};
    ASSERT_EQ(s2->GetProperties(sizeof p, reinterpret_cast<BYTE*>(&p)), S_OK);
    EXPECT_EQ(p.cbData, sizeof p);
    EXPECT_EQ(p.dwSampleFlags, static_cast<DWORD>(AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID));
    EXPECT_EQ(p.lActual, 50);
    EXPECT_EQ(p.tStart, 100);
    EXPECT_EQ(p.tStop, 200);
    EXPECT_EQ(p.cbBuffer, 256);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    EXPECT_EQ(p.pbBuffer, data);

    // Leaving out a flag clears it: without the splice point flag the sync point goes, and without
    // AM_SAMPLE_STOPVALID the stop is dropped although tStop still holds 200.
    p.dwSampleFlags = AM_SAMPLE_DATADISCONTINUITY | AM_SAMPLE_TIMEVALID;
    p.dwTypeSpecificFlags = AM_VIDEO_FLAG_FIELD1FIRST;
    p.lActual = 10;
    p.tStart = 5;
    ASSERT_EQ(s2->SetProperties(sizeof p, reinterpret_cast<const BYTE*>(&p)), S_OK);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(sample->IsDiscontinuity(), S_OK);
    EXPECT_EQ(sample->GetActualDataLength(), 10);
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(start, 5);
    p.lActual = 257;
    EXPECT_EQ(s2->SetProperties(sizeof p, reinterpret_cast<const BYTE*>(&p)), VFW_E_BUFFER_OVERFLOW);
    // A valid length again, so that the refusal comes from cbBuffer, which does not match the real
    // 256.
    p.lActual = 0;
    p.cbBuffer = 1;
    EXPECT_EQ(s2->SetProperties(sizeof p, reinterpret_cast<const BYTE*>(&p)), E_INVALIDARG);
    s2->Release();
    sample->Release();
}

TEST_F(NativeAllocator, OutOfMemoryAtCommitIsReportedAndRecoverable) {
    ALLOCATOR_PROPERTIES request{2, 1024, 1, 0}, actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    vantor::AllocationFaults::Arm(1);
    EXPECT_EQ(allocator->Commit(), E_OUTOFMEMORY);
    vantor::AllocationFaults::Disarm();
    IMediaSample* sample = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    // The failed Commit left the allocator uncommitted but kept its properties, so a retry needs
    // no new SetProperties.
    ASSERT_EQ(allocator->Commit(), S_OK);
    sample = Get();
    ASSERT_NE(sample, nullptr);
    sample->Release();

    // The product is about 4.6 × 10^18 bytes; in 32 bits it would wrap to 1 and look like a tiny
    // request. SetProperties takes the values, and Commit has to answer that memory is short.
    ALLOCATOR_PROPERTIES huge{0x7FFFFFFF, 0x7FFFFFFF, 1, 0};
    allocator->Decommit();
    ASSERT_EQ(allocator->SetProperties(&huge, &actual), S_OK);
    EXPECT_EQ(allocator->Commit(), E_OUTOFMEMORY);
}

}  // namespace
