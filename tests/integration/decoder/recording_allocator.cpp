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
    : inner_(inner), position_(std::move(position)) {}

RecordingAllocator::~RecordingAllocator() { inner_->Release(); }

RecordingAllocator* RecordingAllocator::Create(std::function<uint64_t()> position) {
    IMemAllocator* inner = nullptr;
    if (FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                reinterpret_cast<void**>(&inner))))
        return nullptr;
    return new RecordingAllocator(inner, std::move(position));
}

HRESULT RecordingAllocator::QueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMemAllocator)) {
        *object = static_cast<IMemAllocator*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG RecordingAllocator::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG RecordingAllocator::Release() {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

HRESULT RecordingAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    return inner_->SetProperties(request, actual);
}

HRESULT RecordingAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
    return inner_->GetProperties(properties);
}

HRESULT RecordingAllocator::Commit() { return inner_->Commit(); }

HRESULT RecordingAllocator::Decommit() { return inner_->Decommit(); }

HRESULT RecordingAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) {
    HRESULT hr = inner_->GetBuffer(sample, start, stop, flags);
    if (FAILED(hr))
        return hr;
    MakeStale(*sample);
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(position_());
    return hr;
}

HRESULT RecordingAllocator::ReleaseBuffer(IMediaSample* sample) { return inner_->ReleaseBuffer(sample); }

std::vector<uint64_t> RecordingAllocator::Calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
}

}  // namespace decodertest
