/*
 * Marks one buffer with a new media type, which in DirectShow is how downstream asks for a format
 * change between samples. Properties are settled first, with the size raised to a floor; Commit
 * then restarts the count, and each successful GetBuffer advances it until the chosen buffer is
 * reached.
 */
#include "type_changing_allocator.h"

#include <algorithm>

namespace decodertest {

TypeChangingAllocator::TypeChangingAllocator(IMemAllocator* inner, const AM_MEDIA_TYPE& type, int changeAt,
                                             LONG minSize)
    : WrappedAllocator(inner), type_(type), changeAt_(changeAt), minSize_(minSize) {}

TypeChangingAllocator* TypeChangingAllocator::Create(const AM_MEDIA_TYPE& type, int changeAt, LONG minSize) {
    IMemAllocator* inner = CreateRuntimeAllocator();
    return inner ? new TypeChangingAllocator(inner, type, changeAt, minSize) : nullptr;
}

HRESULT TypeChangingAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    if (!request)
        return E_POINTER;
    ALLOCATOR_PROPERTIES wanted = *request;
    wanted.cbBuffer = std::max(wanted.cbBuffer, minSize_);
    return inner_->SetProperties(&wanted, actual);
}

HRESULT TypeChangingAllocator::Commit() {
    // Reset ahead of the inner commit, so the first buffer handed out afterwards counts as 1.
    InterlockedExchange(&handedOut_, 0);
    return inner_->Commit();
}

HRESULT TypeChangingAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                         DWORD flags) {
    HRESULT hr = inner_->GetBuffer(sample, start, stop, flags);
    if (FAILED(hr))
        return hr;
    const LONG count = InterlockedIncrement(&handedOut_);
    // A reused sample keeps nothing of its last trip.
    (*sample)->SetMediaType(nullptr);
    // With changeAt_ at 3, the third successful call since Commit carries the type and the fourth
    // is plain again; failed calls returned above uncounted.
    if (count == changeAt_)
        hr = (*sample)->SetMediaType(&type_);
    return SUCCEEDED(hr) ? S_OK : hr;
}

}  // namespace decodertest
