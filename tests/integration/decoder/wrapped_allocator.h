// A memory allocator of the runtime's behind one of the test's own: the COM
// identity and every call forwarded, so that a test allocator overrides only
// the calls it watches or changes.
#pragma once

#include "platform/dshow/streams.h"

namespace decodertest {

class WrappedAllocator : public IMemAllocator {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT STDMETHODCALLTYPE Commit() override;
    HRESULT STDMETHODCALLTYPE Decommit() override;
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                        DWORD flags) override;
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override;

protected:
    // The runtime's allocator, one reference for the caller; null when the
    // runtime has none.
    static IMemAllocator* CreateRuntimeAllocator();

    // Takes the caller's reference on `inner`.
    explicit WrappedAllocator(IMemAllocator* inner) : inner_(inner) {}
    virtual ~WrappedAllocator();

    IMemAllocator* const inner_;

private:
    volatile LONG references_ = 1;
};

}  // namespace decodertest
