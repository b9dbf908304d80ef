// A memory allocator of the runtime's wrapped so that downstream can ask the
// decoder for another layout in mid-stream, through a sample it hands out.
#pragma once

#include "wrapped_allocator.h"

namespace decodertest {

// A memory allocator of the runtime's that, from buffer `changeAt` on
// (counting from 1 at each commit), hands out one sample carrying `type`:
// downstream asking for another layout. Its buffers are at least `minSize`.
class TypeChangingAllocator final : public WrappedAllocator {
public:
    static TypeChangingAllocator* Create(const AM_MEDIA_TYPE& type, int changeAt, LONG minSize);

    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT STDMETHODCALLTYPE Commit() override;
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                        DWORD flags) override;

    int BuffersHandedOut() const { return handedOut_; }

private:
    TypeChangingAllocator(IMemAllocator* inner, const AM_MEDIA_TYPE& type, int changeAt, LONG minSize);
    CMediaType type_;
    int changeAt_;
    LONG minSize_;
    volatile LONG handedOut_ = 0;
};

}  // namespace decodertest
