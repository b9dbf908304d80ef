// The memory allocator's answers, call for call, for ours and the runtime's:
// what filters upstream of ours see when they use the allocator our input pins
// hand them.
#include <cstdint>

#include "allocator_kinds.h"

namespace allocatortest {
namespace {

struct PropertiesCase {
    const char* what;
    // Both sides are written in declaration order, so {2, 1000, 64, 24} reads as 2 buffers of 1000
    // bytes, aligned to 64, each with a 24-byte prefix.
    ALLOCATOR_PROPERTIES request;  // cBuffers, cbBuffer, cbAlign, cbPrefix
    HRESULT result;
    // Left all zero in the refused rows. The loop then expects the allocator to hold zeros, which
    // is the state before a SetProperties succeeds.
    ALLOCATOR_PROPERTIES actual;  // when result is S_OK
    // Where the runtime under Wine answers otherwise: it takes any nonzero
    // alignment, even a negative one. Ours refuses what is no power of two,
    // as documented, rather than align buffers by it.
    bool runtimeTakesIt = false;
};

// clang-format off
const PropertiesCase kPropertiesCases[] = {
    {"exact",              {3, 4608, 1, 0},   S_OK,           {3, 4608, 1, 0}},
    {"size not rounded",   {3, 4600, 16, 0},  S_OK,           {3, 4600, 16, 0}},
    {"with a prefix",      {2, 1000, 64, 24}, S_OK,           {2, 1000, 64, 24}},
    {"no buffers",         {0, 4096, 1, 0},   S_OK,           {0, 4096, 1, 0}},
    {"empty buffers",      {2, 0, 1, 0},      S_OK,           {2, 0, 1, 0}},
    {"alignment 0",        {3, 4608, 0, 0},   VFW_E_BADALIGN, {}},
    {"alignment 3",        {3, 4608, 3, 0},   VFW_E_BADALIGN, {}, true},
    {"alignment 48",       {3, 4608, 48, 0},  VFW_E_BADALIGN, {}, true},
    {"negative alignment", {3, 4608, -16, 0}, VFW_E_BADALIGN, {}, true},
};
// clang-format on

TEST_P(AllocatorTest, SetPropertiesAnswersAndReportsWhatItTook) {
    for (const PropertiesCase& c : kPropertiesCases) {
        SCOPED_TRACE(c.what);
        // For "alignment 3" this is true for the runtime, which must then answer S_OK and hold {3,
        // 4608, 3, 0}. For ours it is false, so VFW_E_BADALIGN and four zeros are expected.
        const bool taken = c.result == S_OK || (c.runtimeTakesIt && GetParam() == AllocatorKind::Runtime);
        // A new allocator for each row instead of the fixture's: a refused request must leave
        // zeros, and properties left by an earlier row would spoil that check.
        auto allocator = MakeAllocator(GetParam());
        ALLOCATOR_PROPERTIES request = c.request;
        // Filled with -1 because 0 is an expected value in some rows ("no buffers", "empty
        // buffers"). A field the call never wrote would otherwise pass unnoticed.
        ALLOCATOR_PROPERTIES actual{-1, -1, -1, -1};
        EXPECT_EQ(allocator->SetProperties(&request, &actual), taken ? S_OK : c.result);
        ALLOCATOR_PROPERTIES held{-1, -1, -1, -1};
        EXPECT_EQ(allocator->GetProperties(&held), S_OK);
        // Three outcomes: accepted by both kinds, accepted by the runtime alone (which then holds
        // the request as it was given), or refused (zeros).
        const ALLOCATOR_PROPERTIES expected =
            c.result == S_OK ? c.actual : (taken ? c.request : ALLOCATOR_PROPERTIES{});
        EXPECT_EQ(held.cBuffers, expected.cBuffers);
        EXPECT_EQ(held.cbBuffer, expected.cbBuffer);
        EXPECT_EQ(held.cbAlign, expected.cbAlign);
        EXPECT_EQ(held.cbPrefix, expected.cbPrefix);
        // What a refused call leaves in `actual` is not part of the checked contract; only the
        // held properties are compared then.
        if (taken) {
            EXPECT_EQ(actual.cBuffers, expected.cBuffers);
            EXPECT_EQ(actual.cbBuffer, expected.cbBuffer);
            EXPECT_EQ(actual.cbAlign, expected.cbAlign);
            EXPECT_EQ(actual.cbPrefix, expected.cbPrefix);
        }
    }
}

// Without SetProperties the alignment is still 0, the value SetProperties itself refuses, and
// Commit answers with the same VFW_E_BADALIGN. Decommit succeeds although nothing was committed.
TEST_P(AllocatorTest, AFreshAllocatorCannotCommitOrLend) {
    test::Ref<IMediaSample> sample;
    // The flags are 0, so this call may wait for a buffer. The uncommitted state has to be noticed
    // before any waiting, or the test would hang here.
    EXPECT_EQ(allocator_->GetBuffer(sample.Out(), nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_FALSE(sample);
    EXPECT_EQ(allocator_->Commit(), VFW_E_BADALIGN);
    EXPECT_EQ(allocator_->Decommit(), S_OK);
}

// Two separate states block a change, each with its own code: being committed, and being
// decommitted with a sample still out. Only when both are over does the same request go through.
TEST_P(AllocatorTest, PropertiesAreFixedWhileCommittedOrLent) {
    ASSERT_NO_FATAL_FAILURE(ConfigureAndCommit(2, 512));
    ALLOCATOR_PROPERTIES request{4, 1024, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    EXPECT_EQ(allocator_->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);
    {
        // The inner scope decides when the sample goes back. Its end releases the last lent
        // buffer, and that alone lets the next SetProperties succeed.
        auto sample = Take();
        EXPECT_EQ(allocator_->Decommit(), S_OK);
        EXPECT_EQ(allocator_->SetProperties(&request, &actual), VFW_E_BUFFERS_OUTSTANDING);
    }
    EXPECT_EQ(allocator_->SetProperties(&request, &actual), S_OK);
    EXPECT_EQ(actual.cBuffers, 4);
    EXPECT_EQ(allocator_->Commit(), S_OK);
    // The sample's size shows that Commit built the pool from the new request: 1024 bytes, not the
    // 512 of the first configuration.
    EXPECT_EQ(Take()->GetSize(), 1024);
}

// Where the prefix starts is aligned, not the buffer after it (the runtime's
// way, though the documentation speaks of the buffer).
TEST_P(AllocatorTest, PrefixesAreAlignedAndBuffersApart) {
    // Prefix and buffer together take 24 + 1000 = 1024 bytes, a multiple of 64, so blocks laid end
    // to end would still meet the alignment.
    const long count = 3, size = 1000, align = 64, prefix = 24;
    // Configure and Commit are called separately because ConfigureAndCommit passes on neither an
    // alignment nor a prefix.
    ASSERT_NO_FATAL_FAILURE(Configure(count, size, align, prefix));
    ASSERT_EQ(allocator_->Commit(), S_OK);
    test::Ref<IMediaSample> samples[count];
    BYTE* pointers[count] = {};
    for (long i = 0; i < count; ++i) {
        samples[i] = Take();
        ASSERT_TRUE(samples[i]);
        ASSERT_EQ(samples[i]->GetPointer(&pointers[i]), S_OK);
        // The prefix begins on a multiple of 64, so the data pointer itself lies 24 bytes past
        // one.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pointers[i] - prefix) % align, 0u);
        EXPECT_EQ(samples[i]->GetSize(), size);
        // The prefix and the whole buffer are the caller's to write.
        memset(pointers[i] - prefix, 0xA0 + i, prefix + size);
    }
    // Checked only after every block has been filled with its own value (0xA0, 0xA1, 0xA2). If two
    // blocks overlapped, a later fill would have overwritten the first prefix byte or the last
    // data byte of an earlier one.
    for (long i = 0; i < count; ++i) {
        EXPECT_EQ(pointers[i][-prefix], 0xA0 + i);
        EXPECT_EQ(pointers[i][size - 1], 0xA0 + i);
    }
    // All three buffers are still held by `samples`, so the pool is empty. AM_GBF_NOWAIT turns
    // what would be an endless wait into VFW_E_TIMEOUT.
    test::Ref<IMediaSample> extra;
    EXPECT_EQ(allocator_->GetBuffer(extra.Out(), nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    EXPECT_FALSE(extra);
}

TEST_P(AllocatorTest, AReusedSampleKeepsOnlyItsLength) {
    ASSERT_NO_FATAL_FAILURE(ConfigureAndCommit(3, 4608));
    // Holds no reference. It is only compared with the next sample's address and never followed,
    // since the sample has gone back to the pool by then.
    IMediaSample* first = nullptr;
    {
        auto sample = Take();
        first = sample.Get();
        // A sample that was never used reports its full buffer size as its data length.
        EXPECT_EQ(sample->GetActualDataLength(), 4608);
        REFERENCE_TIME start = 10, stop = 20;
        LONGLONG mediaStart = 1, mediaStop = 2;
        AM_MEDIA_TYPE type{};
        type.majortype = MEDIATYPE_Video;
        EXPECT_EQ(sample->SetTime(&start, &stop), S_OK);
        EXPECT_EQ(sample->SetMediaTime(&mediaStart, &mediaStop), S_OK);
        EXPECT_EQ(sample->SetSyncPoint(TRUE), S_OK);
        EXPECT_EQ(sample->SetPreroll(TRUE), S_OK);
        EXPECT_EQ(sample->SetDiscontinuity(TRUE), S_OK);
        EXPECT_EQ(sample->SetMediaType(&type), S_OK);
        // Differs from the full 4608, so the later check can tell a kept length from one that was
        // reset.
        EXPECT_EQ(sample->SetActualDataLength(100), S_OK);
    }
    REFERENCE_TIME start = 30, stop = 40;
    test::Ref<IMediaSample> again;
    // Called directly rather than through Take, which passes no times. The two values serve to
    // show that GetBuffer does not put them on the sample.
    ASSERT_EQ(allocator_->GetBuffer(again.Out(), &start, &stop, 0), S_OK);
    // Three buffers are free here, yet the one just returned is lent again. The checks below rely
    // on this: with another sample they would say nothing about resetting.
    EXPECT_EQ(again.Get(), first);
    EXPECT_EQ(again->GetActualDataLength(), 100);
    // The times given to GetBuffer are not stamped on the sample.
    EXPECT_EQ(again->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    LONGLONG mediaStart = 0, mediaStop = 0;
    EXPECT_EQ(again->GetMediaTime(&mediaStart, &mediaStop), VFW_E_MEDIA_TIME_NOT_SET);
    EXPECT_EQ(again->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(again->IsPreroll(), S_FALSE);
    EXPECT_EQ(again->IsDiscontinuity(), S_FALSE);
    // Starts as a non-null value so that the null expected below must have been written by
    // GetMediaType.
    AM_MEDIA_TYPE* type = reinterpret_cast<AM_MEDIA_TYPE*>(1);
    EXPECT_EQ(again->GetMediaType(&type), S_FALSE);
    EXPECT_EQ(type, nullptr);
}

// Decommit stops new lending at once but leaves a lent sample usable. A following Commit resumes
// with the same two buffers, and the lent one still counts against them.
TEST_P(AllocatorTest, DecommitLetsLentSamplesFinishAndRecommits) {
    ASSERT_NO_FATAL_FAILURE(ConfigureAndCommit(2, 256));
    auto lent = Take();
    EXPECT_EQ(allocator_->Decommit(), S_OK);
    test::Ref<IMediaSample> refused;
    // A free buffer remains, so the refusal comes from the decommitted state and not from an empty
    // pool.
    EXPECT_EQ(allocator_->GetBuffer(refused.Out(), nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    BYTE* data = nullptr;
    ASSERT_EQ(lent->GetPointer(&data), S_OK);
    memset(data, 0x5A, 256);
    EXPECT_EQ(lent->SetActualDataLength(256), S_OK);
    // Committed again before the lent one is back: the pool goes on.
    EXPECT_EQ(allocator_->Commit(), S_OK);
    auto second = Take();
    test::Ref<IMediaSample> none;
    // `lent` and `second` are the two buffers of the pool. Had Commit built a fresh pair beside
    // the lent one, this call would succeed.
    EXPECT_EQ(allocator_->GetBuffer(none.Out(), nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    lent.Reset();
    // The returned sample is available again. The temporary goes back at the end of the statement,
    // so nothing but `second` is out afterwards.
    EXPECT_TRUE(Take());
    second.Reset();
    // This time nothing is lent at Decommit, and Commit still works without a new SetProperties:
    // the configuration survives a full stop.
    EXPECT_EQ(allocator_->Decommit(), S_OK);
    EXPECT_EQ(allocator_->Commit(), S_OK);
    EXPECT_TRUE(Take());
}

// Measured: under Wine the runtime's allocator frees its buffers with its
// last reference although a sample is out; writing to the sample then faults.
// Ours lives on while a sample is out, as documented.
TEST_P(AllocatorTest, ALentSampleOutlivesItsAllocatorsLastReference) {
    if (GetParam() == AllocatorKind::Runtime)
        GTEST_SKIP() << "the runtime under Wine frees a lent sample's buffer with its allocator";
    ASSERT_NO_FATAL_FAILURE(ConfigureAndCommit(1, 64));
    auto sample = Take();
    allocator_->Decommit();
    // Drops the reference the fixture holds. From here on only the sample can keep its buffer
    // alive, which the write to all 64 bytes puts to the test.
    allocator_.Reset();
    BYTE* data = nullptr;
    ASSERT_EQ(sample->GetPointer(&data), S_OK);
    memset(data, 1, 64);
    EXPECT_EQ(sample->SetActualDataLength(64), S_OK);
    sample.Reset();
}

TEST_P(AllocatorTest, ASampleAnswersForItsTimes) {
    ASSERT_NO_FATAL_FAILURE(ConfigureAndCommit(1, 64));
    auto sample = Take();
    REFERENCE_TIME start = 100, stop = 200;
    REFERENCE_TIME gotStart = 0, gotStop = 0;
    ASSERT_EQ(sample->SetTime(&start, &stop), S_OK);
    EXPECT_EQ(sample->GetTime(&gotStart, &gotStop), S_OK);
    EXPECT_EQ(gotStart, 100);
    EXPECT_EQ(gotStop, 200);
    // With a start alone, GetTime still fills in a stop, one unit after the start (100 gives 101),
    // and says so through VFW_S_NO_STOP_TIME. That is a success code, so a caller that tests only
    // for failure will not notice.
    ASSERT_EQ(sample->SetTime(&start, nullptr), S_OK);
    EXPECT_EQ(sample->GetTime(&gotStart, &gotStop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(gotStart, 100);
    EXPECT_EQ(gotStop, 101);
    ASSERT_EQ(sample->SetTime(nullptr, nullptr), S_OK);
    EXPECT_EQ(sample->GetTime(&gotStart, &gotStop), VFW_E_SAMPLE_TIME_NOT_SET);

    // Media times are kept apart from the stream times: they are set here after the others were
    // cleared, and have their own "not set" code.
    LONGLONG mediaStart = 5, mediaStop = 9, gotMediaStart = 0, gotMediaStop = 0;
    ASSERT_EQ(sample->SetMediaTime(&mediaStart, &mediaStop), S_OK);
    EXPECT_EQ(sample->GetMediaTime(&gotMediaStart, &gotMediaStop), S_OK);
    EXPECT_EQ(gotMediaStart, 5);
    EXPECT_EQ(gotMediaStop, 9);
    ASSERT_EQ(sample->SetMediaTime(nullptr, nullptr), S_OK);
    EXPECT_EQ(sample->GetMediaTime(&gotMediaStart, &gotMediaStop), VFW_E_MEDIA_TIME_NOT_SET);
}

TEST_P(AllocatorTest, ASampleRefusesALengthBeyondItsBuffer) {
    ASSERT_NO_FATAL_FAILURE(ConfigureAndCommit(1, 64));
    auto sample = Take();
    struct {
        long length;
        HRESULT result;
        // The length read back after the call. All rows use one sample, so the refused 65 and -1
        // must leave the 0 set by the row before them.
        long kept;
    } const cases[] = {{64, S_OK, 64}, {0, S_OK, 0}, {65, VFW_E_BUFFER_OVERFLOW, 0}, {-1, VFW_E_BUFFER_OVERFLOW, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(sample->SetActualDataLength(c.length), c.result);
        EXPECT_EQ(sample->GetActualDataLength(), c.kept);
    }
}

TEST_P(AllocatorTest, ASampleCarriesACopyOfItsType) {
    ASSERT_NO_FATAL_FAILURE(ConfigureAndCommit(1, 64));
    auto sample = Take();
    BYTE format[4] = {1, 2, 3, 4};
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_YV12;
    type.formattype = FORMAT_VideoInfo;
    type.cbFormat = sizeof(format);
    type.pbFormat = format;
    ASSERT_EQ(sample->SetMediaType(&type), S_OK);
    // Changes the caller's block after the call. A sample that had stored only the pointer would
    // now give 9 instead of 1.
    format[0] = 9;
    AM_MEDIA_TYPE* got = nullptr;
    ASSERT_EQ(sample->GetMediaType(&got), S_OK);
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(IsEqualGUID(got->subtype, MEDIASUBTYPE_YV12));
    ASSERT_EQ(got->cbFormat, sizeof(format));
    EXPECT_NE(got->pbFormat, format);
    EXPECT_EQ(got->pbFormat[0], 1);
    // GetMediaType hands the caller a copy to free. The format block goes first because its
    // address is stored in the structure.
    CoTaskMemFree(got->pbFormat);
    CoTaskMemFree(got);
    // Null takes the type off the sample. GetMediaType then answers S_FALSE and overwrites `got`,
    // which still holds the address freed above.
    EXPECT_EQ(sample->SetMediaType(nullptr), S_OK);
    EXPECT_EQ(sample->GetMediaType(&got), S_FALSE);
    EXPECT_EQ(got, nullptr);
}

TEST_P(AllocatorTest, ASampleReadsAsARecordInWholeOrInPart) {
    ASSERT_NO_FATAL_FAILURE(ConfigureAndCommit(1, 64));
    auto sample = Take();
    auto sample2 = test::Query<IMediaSample2>(sample.Get(), IID_IMediaSample2);
    ASSERT_TRUE(sample2);
    REFERENCE_TIME start = 7, stop = 8;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    sample->SetActualDataLength(33);
    BYTE* data = nullptr;
    sample->GetPointer(&data);

    AM_SAMPLE2_PROPERTIES whole{};
    ASSERT_EQ(sample2->GetProperties(sizeof(whole), reinterpret_cast<BYTE*>(&whole)), S_OK);
    EXPECT_EQ(whole.cbData, sizeof(whole));
    // The flags are derived from the setters: SetSyncPoint gives the splice point, and SetTime
    // with both ends gives the valid start and the valid stop.
    EXPECT_EQ(whole.dwSampleFlags, DWORD(AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID));
    EXPECT_EQ(whole.lActual, 33);
    EXPECT_EQ(whole.tStart, 7);
    EXPECT_EQ(whole.tStop, 8);
    EXPECT_EQ(whole.dwStreamId, DWORD(AM_STREAM_MEDIA));
    EXPECT_EQ(whole.pMediaType, nullptr);
    EXPECT_EQ(whole.pbBuffer, data);
    EXPECT_EQ(whole.cbBuffer, 64);

    // Up to the actual length: nothing after it is written.
    const DWORD part = offsetof(AM_SAMPLE2_PROPERTIES, tStart);
    // Filled with 0xEE so that every byte past the requested part shows whether it was touched.
    // The part ends where tStart begins, just after lActual.
    AM_SAMPLE2_PROPERTIES head;
    memset(&head, 0xEE, sizeof(head));
    ASSERT_EQ(sample2->GetProperties(part, reinterpret_cast<BYTE*>(&head)), S_OK);
    // The runtime tells the whole record's size in a partial copy, so do we.
    EXPECT_EQ(head.cbData, sizeof(AM_SAMPLE2_PROPERTIES));
    EXPECT_EQ(head.lActual, 33);
    const BYTE* rest = reinterpret_cast<const BYTE*>(&head) + part;
    for (size_t i = 0; i < sizeof(head) - part; ++i)
        ASSERT_EQ(rest[i], 0xEE) << i;
}

TEST_P(AllocatorTest, ASampleTakesARecordInWholeOrInPart) {
    ASSERT_NO_FATAL_FAILURE(ConfigureAndCommit(1, 64));
    auto sample = Take();
    auto sample2 = test::Query<IMediaSample2>(sample.Get(), IID_IMediaSample2);
    ASSERT_TRUE(sample2);
    AM_SAMPLE2_PROPERTIES record{};
    // Reads the sample's own values first, so that fields the test does not change, such as the
    // buffer pointer, go back as they were. Ours refuses a record that names another buffer.
    ASSERT_EQ(sample2->GetProperties(sizeof(record), reinterpret_cast<BYTE*>(&record)), S_OK);
    record.dwSampleFlags = AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
    record.lActual = 12;
    record.tStart = 3;
    record.tStop = 4;
    HRESULT whole = sample2->SetProperties(sizeof(record), reinterpret_cast<BYTE*>(&record));
    EXPECT_EQ(whole, S_OK);
    REFERENCE_TIME start = 0, stop = 0;
    EXPECT_EQ(sample->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(start, 3);
    EXPECT_EQ(stop, 4);
    EXPECT_EQ(sample->IsSyncPoint(), S_OK);
    EXPECT_EQ(sample->GetActualDataLength(), 12);

    // Only the leading fields: the times stay.
    record.cbData = offsetof(AM_SAMPLE2_PROPERTIES, tStart);
    record.dwSampleFlags = 0;
    record.lActual = 20;
    record.tStart = 99;
    EXPECT_EQ(sample2->SetProperties(record.cbData, reinterpret_cast<BYTE*>(&record)), S_OK);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(sample->GetActualDataLength(), 20);
    // dwSampleFlags is among the leading fields, and writing 0 also clears AM_SAMPLE_TIMEVALID.
    // The sample therefore reports no time, whatever tStart held.
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);

    // A record read back, type and all, sets the same sample again.
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Video;
    ASSERT_EQ(sample->SetMediaType(&type), S_OK);
    ASSERT_EQ(sample2->GetProperties(sizeof(record), reinterpret_cast<BYTE*>(&record)), S_OK);
    ASSERT_NE(record.pMediaType, nullptr);
    EXPECT_TRUE(record.dwSampleFlags & AM_SAMPLE_TYPECHANGED);
    // The type pointer in the record came from the sample itself. An implementation that exposes
    // its own stored type here must copy it before freeing the old one.
    EXPECT_EQ(sample2->SetProperties(sizeof(record), reinterpret_cast<BYTE*>(&record)), S_OK);
    AM_MEDIA_TYPE* got = nullptr;
    ASSERT_EQ(sample->GetMediaType(&got), S_OK);
    EXPECT_TRUE(IsEqualGUID(got->majortype, MEDIATYPE_Video));
    // Only the structure needs freeing, since the type was set without a format block.
    CoTaskMemFree(got);

    // The buffer cannot move. Measured: the runtime under Wine answers S_OK
    // and keeps the buffer; ours refuses, as documented: the call did not do
    // what it asked.
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    record.cbData = sizeof(record);
    // Any address other than the sample's buffer would do. Both kinds must still report the old
    // pointer afterwards, whatever they answer.
    record.pbBuffer = reinterpret_cast<BYTE*>(&record);
    EXPECT_EQ(sample2->SetProperties(sizeof(record), reinterpret_cast<BYTE*>(&record)),
              GetParam() == AllocatorKind::Runtime ? S_OK : E_INVALIDARG);
    BYTE* after = nullptr;
    sample->GetPointer(&after);
    EXPECT_EQ(after, data);
}

TEST_P(AllocatorTest, ASampleIsItsOwnInterfaces) {
    ASSERT_NO_FATAL_FAILURE(ConfigureAndCommit(1, 64));
    auto sample = Take();
    auto unknown = test::Query<IUnknown>(sample.Get(), IID_IUnknown);
    auto sample2 = test::Query<IMediaSample2>(sample.Get(), IID_IMediaSample2);
    // A sample does not pass for its allocator: asking it for IMemAllocator must fail.
    auto none = test::Query<IMemAllocator>(sample.Get(), IID_IMemAllocator);
    EXPECT_TRUE(unknown);
    EXPECT_TRUE(sample2);
    EXPECT_FALSE(none);
    // Going to IMediaSample2 and back must give the very same pointer, so callers may compare
    // samples by address.
    auto back = test::Query<IMediaSample>(sample2.Get(), IID_IMediaSample);
    EXPECT_EQ(back.Get(), sample.Get());
}

// Runs each AllocatorTest case once per kind, with the kind's name as suffix. It also covers the
// cases that allocator_threads_test.cpp adds to the same suite when both are linked into one
// program.
INSTANTIATE_TEST_SUITE_P(Allocators, AllocatorTest, ::testing::Values(AllocatorKind::Runtime, AllocatorKind::Ours),
                         KindName);

}  // namespace
}  // namespace allocatortest
