/*
 * Puts an object with its own COM identity and reference count in front of an inner allocator, and
 * passes the allocator calls straight through. A derived class overrides a call, does its part and
 * then uses inner_ itself. The inner allocator lives exactly as long as the wrapper, whose
 * destructor gives up the one reference it took over.
 */
#include "wrapped_allocator.h"

namespace decodertest {

IMemAllocator* WrappedAllocator::CreateRuntimeAllocator() {
    IMemAllocator* inner = nullptr;
    if (FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                reinterpret_cast<void**>(&inner))))
        return nullptr;
    return inner;
}

WrappedAllocator::~WrappedAllocator() { inner_->Release(); }

HRESULT WrappedAllocator::QueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    // Answered here rather than by inner_, whose own interface pointer would let callers bypass
    // the overrides.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMemAllocator)) {
        *object = static_cast<IMemAllocator*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG WrappedAllocator::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG WrappedAllocator::Release() {
    // The result is kept in a local because references_ is gone once the object has deleted
    // itself.
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

HRESULT WrappedAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    return inner_->SetProperties(request, actual);
}

HRESULT WrappedAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) { return inner_->GetProperties(properties); }

HRESULT WrappedAllocator::Commit() { return inner_->Commit(); }

HRESULT WrappedAllocator::Decommit() { return inner_->Decommit(); }

HRESULT WrappedAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) {
    return inner_->GetBuffer(sample, start, stop, flags);
}

HRESULT WrappedAllocator::ReleaseBuffer(IMediaSample* sample) { return inner_->ReleaseBuffer(sample); }

}  // namespace decodertest
