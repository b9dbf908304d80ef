// A memory allocator of the runtime's wrapped so that downstream can ask the
// decoder for another layout in mid-stream, through a sample it hands out.
#pragma once

#include "platform/dshow/streams.h"

namespace decodertest {

// A memory allocator of the runtime's that, from buffer `changeAt` on
// (counting from 1 at each commit), hands out one sample carrying `type`:
// downstream asking for another layout. Its buffers are at least `minSize`.
class TypeChangingAllocator final : public IMemAllocator {
public:
    static TypeChangingAllocator* Create(const AM_MEDIA_TYPE& type, int changeAt, LONG minSize);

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

    int BuffersHandedOut() const { return handedOut_; }

private:
    TypeChangingAllocator(IMemAllocator* inner, const AM_MEDIA_TYPE& type, int changeAt, LONG minSize);
    ~TypeChangingAllocator();

    volatile LONG references_ = 1;
    IMemAllocator* inner_;
    CMediaType type_;
    int changeAt_;
    LONG minSize_;
    volatile LONG handedOut_ = 0;
};

}  // namespace decodertest
