#include "type_changing_allocator.h"

#include <algorithm>

namespace decodertest {

TypeChangingAllocator::TypeChangingAllocator(IMemAllocator* inner, const AM_MEDIA_TYPE& type, int changeAt,
                                             LONG minSize)
    : inner_(inner), type_(type), changeAt_(changeAt), minSize_(minSize) {}

TypeChangingAllocator::~TypeChangingAllocator() { inner_->Release(); }

TypeChangingAllocator* TypeChangingAllocator::Create(const AM_MEDIA_TYPE& type, int changeAt, LONG minSize) {
    IMemAllocator* inner = nullptr;
    if (FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                reinterpret_cast<void**>(&inner))))
        return nullptr;
    return new TypeChangingAllocator(inner, type, changeAt, minSize);
}

HRESULT TypeChangingAllocator::QueryInterface(REFIID riid, void** object) {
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

ULONG TypeChangingAllocator::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG TypeChangingAllocator::Release() {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

HRESULT TypeChangingAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    if (!request)
        return E_POINTER;
    ALLOCATOR_PROPERTIES wanted = *request;
    wanted.cbBuffer = std::max(wanted.cbBuffer, minSize_);
    return inner_->SetProperties(&wanted, actual);
}

HRESULT TypeChangingAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
    return inner_->GetProperties(properties);
}

HRESULT TypeChangingAllocator::Commit() {
    InterlockedExchange(&handedOut_, 0);
    return inner_->Commit();
}

HRESULT TypeChangingAllocator::Decommit() { return inner_->Decommit(); }

HRESULT TypeChangingAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                         DWORD flags) {
    HRESULT hr = inner_->GetBuffer(sample, start, stop, flags);
    if (FAILED(hr))
        return hr;
    const LONG count = InterlockedIncrement(&handedOut_);
    // A reused sample keeps nothing of its last trip.
    (*sample)->SetMediaType(nullptr);
    if (count == changeAt_)
        hr = (*sample)->SetMediaType(&type_);
    return SUCCEEDED(hr) ? S_OK : hr;
}

HRESULT TypeChangingAllocator::ReleaseBuffer(IMediaSample* sample) { return inner_->ReleaseBuffer(sample); }

}  // namespace decodertest
