// CPooledSample: a media sample over one buffer of a CMemoryAllocator's pool.
// The allocator owns it; the last Release hands it back to the pool instead of
// deleting it.
#pragma once

#include "mediatype/media_type.h"
#include "platform/sdk.h"

class CMemoryAllocator;

class CPooledSample final : public IMediaSample2 {
public:
    CPooledSample(CMemoryAllocator* allocator, BYTE* buffer, LONG size);
    ~CPooledSample();
    CPooledSample(const CPooledSample&) = delete;
    CPooledSample& operator=(const CPooledSample&) = delete;

    // What the pool does as it hands the sample out: one reference, and the
    // times, media times, flags and type of its last use gone. The actual
    // length stays as the last user left it, as in the runtime's allocator.
    void PrepareForUse();
    // Drops what the last user attached, so that a pooled sample holds no type.
    void ClearAttachments();

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    // The last one returns the sample to its allocator.
    ULONG STDMETHODCALLTYPE Release() override;

    // IMediaSample
    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override;
    long STDMETHODCALLTYPE GetSize() override;
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override;
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL syncPoint) override;
    HRESULT STDMETHODCALLTYPE IsPreroll() override;
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL preroll) override;
    long STDMETHODCALLTYPE GetActualDataLength() override;
    HRESULT STDMETHODCALLTYPE SetActualDataLength(long length) override;
    // The caller owns the copy (DeleteMediaType); S_FALSE and null when none.
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override;
    // Copies `type`; null detaches the one attached.
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override;
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL discontinuity) override;
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* stop) override;
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* stop) override;

    // IMediaSample2: the record's leading `size` bytes. The type pointer read
    // stays the sample's (valid while the caller holds the sample).
    HRESULT STDMETHODCALLTYPE GetProperties(DWORD size, BYTE* properties) override;
    HRESULT STDMETHODCALLTYPE SetProperties(DWORD size, const BYTE* properties) override;

private:
    HRESULT SetFlag(DWORD flag, BOOL on);
    HRESULT AttachType(const AM_MEDIA_TYPE* type);

    CMemoryAllocator* const allocator_;  // not referenced: it outlives its samples
    volatile LONG references_ = 0;
    BYTE* const buffer_;
    const LONG size_;
    LONG actual_;
    DWORD flags_ = 0;  // AM_SAMPLE_*: the times', the type's and the stream's flags together
    DWORD typeSpecificFlags_ = 0;
    DWORD streamId_ = AM_STREAM_MEDIA;
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME stop_ = 0;
    LONGLONG mediaStart_ = 0;
    LONGLONG mediaStop_ = 0;
    bool mediaTimeValid_ = false;
    CMediaType type_;  // valid when flags_ has AM_SAMPLE_TYPECHANGED
};
