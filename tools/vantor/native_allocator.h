// An in-process memory allocator and its media samples for the native build,
// where no DirectShow runtime exists. They keep the runtime allocator's rules,
// so the codec objects meet the same behaviour as in a graph:
//   - SetProperties takes cbAlign >= 1 (a power of two) and answers what it set;
//     Commit before SetProperties is VFW_E_BADALIGN; GetBuffer before Commit or
//     after Decommit is VFW_E_NOT_COMMITTED;
//   - GetBuffer waits while every sample is out, or answers VFW_E_TIMEOUT with
//     AM_GBF_NOWAIT; Decommit wakes the waiters;
//   - a sample handed out again has its times, media times, flags and media type
//     cleared but keeps its actual data length (a fresh one: the whole buffer);
//   - SetActualDataLength past the buffer is VFW_E_BUFFER_OVERFLOW;
//   - a sample goes back to its allocator on its last Release, and each sample
//     out holds a reference on the allocator, so the allocator outlives them.
// Thread-safe: the tool is single-threaded, the tests are not.
#pragma once

#if defined(_WIN32)
#error "on Windows the runtime's CLSID_MemoryAllocator is used"
#endif

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/sdk.h"

#ifndef VFW_E_ALREADY_COMMITTED
#define VFW_E_ALREADY_COMMITTED ((HRESULT)0x8004020F)
#endif
#ifndef VFW_E_BUFFERS_OUTSTANDING
#define VFW_E_BUFFERS_OUTSTANDING ((HRESULT)0x80040210)
#endif

namespace vantor::tool {

class MemAllocator;

class MediaSample final : public IMediaSample2 {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override;
    LONG STDMETHODCALLTYPE GetSize() override;
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override;
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL syncPoint) override;
    HRESULT STDMETHODCALLTYPE IsPreroll() override;
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL preroll) override;
    LONG STDMETHODCALLTYPE GetActualDataLength() override;
    HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) override;
    // The caller owns the copy it gets (DeleteMediaType); S_FALSE and null when none is set.
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override;
    // Keeps a deep copy; null clears it.
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override;
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL discontinuity) override;
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* end) override;
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* end) override;
    // AM_SAMPLE2_PROPERTIES, the first `size` bytes of it; pMediaType points at
    // the sample's own type (not a copy).
    HRESULT STDMETHODCALLTYPE GetProperties(DWORD size, BYTE* properties) override;
    HRESULT STDMETHODCALLTYPE SetProperties(DWORD size, const BYTE* properties) override;

private:
    friend class MemAllocator;
    MediaSample(MemAllocator* allocator, BYTE* buffer, LONG size);
    ~MediaSample();
    // What a sample loses when it is handed out again.
    void ClearForReuse();

    MemAllocator* const allocator_;
    BYTE* const buffer_;
    const LONG size_;
    LONG actual_;
    std::atomic<ULONG> references_{0};
    bool timeValid_ = false;
    bool stopValid_ = false;
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME stop_ = 0;
    bool mediaTimeValid_ = false;
    LONGLONG mediaStart_ = 0;
    LONGLONG mediaStop_ = 0;
    bool syncPoint_ = false;
    bool preroll_ = false;
    bool discontinuity_ = false;
    DWORD typeSpecificFlags_ = 0;
    DWORD streamId_ = 0;
    AM_MEDIA_TYPE* mediaType_ = nullptr;
};

class MemAllocator final : public IMemAllocator {
public:
    // A new allocator with one reference, which the caller owns; null when out of memory.
    static MemAllocator* Create();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT STDMETHODCALLTYPE Commit() override;
    HRESULT STDMETHODCALLTYPE Decommit() override;
    // On success the caller owns one reference on the sample; its last Release
    // hands it back. The time arguments are not used.
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                        DWORD flags) override;
    // Called by a sample's last Release.
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override;

private:
    MemAllocator() = default;
    ~MemAllocator();
    HRESULT AllocateLocked();
    void FreeLocked();

    std::atomic<ULONG> references_{1};
    std::mutex mutex_;
    std::condition_variable sampleReturned_;
    ALLOCATOR_PROPERTIES properties_{};
    bool committed_ = false;
    BYTE* memory_ = nullptr;
    std::vector<MediaSample*> samples_;
    std::vector<MediaSample*> free_;
    LONG outstanding_ = 0;
};

}  // namespace vantor::tool
