/*
 * Wraps a runtime allocator so that each buffer it hands out looks used before the caller gets it.
 * GetBuffer takes a sample from the inner allocator, has MakeStale put old times and marks on it,
 * then logs what the position callback returns. Calls gives a copy of that log, under the same
 * lock.
 */
#include "recording_allocator.h"

#include <cstddef>
#include <utility>

namespace decodertest {

namespace {

// Every property a filter must set on a buffer, set to what a last user may
// have left (the sample's own media type excepted: that is downstream's
// request, not a leftover).
void MakeStale(IMediaSample* sample) {
    REFERENCE_TIME start = RecordingAllocator::kStaleTime, stop = RecordingAllocator::kStaleTime + 1;
    sample->SetTime(&start, &stop);
    LONGLONG mediaStart = 7, mediaStop = 8;
    sample->SetMediaTime(&mediaStart, &mediaStop);
    sample->SetSyncPoint(FALSE);
    sample->SetPreroll(TRUE);
    sample->SetDiscontinuity(TRUE);
    IMediaSample2* sample2 = nullptr;
    if (FAILED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2))))
        return;
    AM_SAMPLE2_PROPERTIES head{};
    // The size stops just before dwSampleFlags, so this reads and writes cbData and
    // dwTypeSpecificFlags alone; the sync, preroll and discontinuity marks set above, and the
    // media type, stay untouched.
    const DWORD headSize = offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags);
    if (SUCCEEDED(sample2->GetProperties(headSize, reinterpret_cast<BYTE*>(&head)))) {
        head.cbData = headSize;
        head.dwTypeSpecificFlags = RecordingAllocator::kStaleTypeFlags;
        sample2->SetProperties(headSize, reinterpret_cast<const BYTE*>(&head));
    }
    sample2->Release();
}

}  // namespace

RecordingAllocator::RecordingAllocator(IMemAllocator* inner, std::function<uint64_t()> position)
    : WrappedAllocator(inner), position_(std::move(position)) {}

RecordingAllocator* RecordingAllocator::Create(std::function<uint64_t()> position) {
    IMemAllocator* inner = CreateRuntimeAllocator();
    return inner ? new RecordingAllocator(inner, std::move(position)) : nullptr;
}

HRESULT RecordingAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) {
    HRESULT hr = inner_->GetBuffer(sample, start, stop, flags);
    if (FAILED(hr))
        return hr;
    MakeStale(*sample);
    // Taken only after the inner GetBuffer, which can block until a buffer is free, so Calls need
    // not wait for that. The position callback runs under this lock and must not call Calls, as
    // std::mutex is not recursive.
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(position_());
    return hr;
}

std::vector<uint64_t> RecordingAllocator::Calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
}

}  // namespace decodertest
