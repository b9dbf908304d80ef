// The lying ends of a hostile graph: samples that say what the test wants
// (lengths, times, flags, a carried media type) over guarded buffers; a source
// whose pin offers one media type exactly as given, format block and lies
// included, and hands the test's samples downstream on the test's thread; and
// an allocator that gives short buffers or none. The sink that checks what
// arrives is the shared recording sink (support/recording_sink.h).
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "guarded_memory.h"
#include "platform/dshow/streams.h"

namespace hostile {

struct SampleScript {
    std::vector<uint8_t> bytes;
    LONG bufferSize = -1;    // -1: bytes.size()
    LONG actualLength = -1;  // what GetActualDataLength claims; -1: bytes.size()
    bool timed = false;
    REFERENCE_TIME start = 0, stop = 0;
    bool sync = true, discontinuity = false, preroll = false;
    const AM_MEDIA_TYPE* type = nullptr;  // carried (a copy per GetMediaType); the caller's
};

// IMediaSample over a guarded buffer (no IMediaSample2: the properties are
// asked one by one). Samples alive are counted, so that one kept is seen.
class ScriptSample final : public IMediaSample {
public:
    // One reference for the caller; `releaseTo` (if any) is told of the last release.
    static ScriptSample* Create(const SampleScript& script, std::atomic<long>* releaseTo = nullptr);
    static long Alive();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override;
    LONG STDMETHODCALLTYPE GetSize() override { return size_; }
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return sync_ ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL value) override;
    HRESULT STDMETHODCALLTYPE IsPreroll() override { return preroll_ ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL value) override;
    LONG STDMETHODCALLTYPE GetActualDataLength() override { return actual_; }
    HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) override;
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override;
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return discontinuity_ ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL value) override;
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* stop) override;
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* stop) override;

private:
    ScriptSample(const SampleScript& script, std::atomic<long>* releaseTo);
    ~ScriptSample();

    volatile LONG references_ = 1;
    GuardedBytes buffer_;
    LONG size_;
    LONG actual_;
    bool timed_, sync_, preroll_, discontinuity_;
    REFERENCE_TIME start_, stop_;
    const AM_MEDIA_TYPE* carried_;  // the script's, handed out as it is
    CMediaType set_;                // one set on the sample since
    bool typed_ = false;
    std::atomic<long>* releaseTo_;
};

class PushPin;

// A source whose pin offers `type` (not copied: the caller keeps it alive, and
// its block, for as long as the source) and connects with it unchanged.
class PushSource : public CBaseFilter {
public:
    static PushSource* Create(const AM_MEDIA_TYPE* type);
    IBaseFilter* Filter() { return static_cast<IBaseFilter*>(this); }
    IPin* Pin();

    // Receive of the downstream pin, on the calling thread.
    HRESULT Push(const SampleScript& script);
    HRESULT EndStream();

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

private:
    explicit PushSource(const AM_MEDIA_TYPE* type);
    ~PushSource() override;

    CCritSec lock_;
    PushPin* pin_ = nullptr;
};

enum class AllocatorLie {
    ShortAndSays,   // SetProperties answers the smaller size it gives
    ShortSilently,  // answers the size asked, hands out smaller buffers
    NoBuffers,      // GetBuffer fails
};

// Samples are ScriptSamples made per GetBuffer; none are pooled.
class LyingAllocator final : public IMemAllocator {
public:
    static LyingAllocator* Create(AllocatorLie lie, LONG shortBy);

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

    long BuffersAsked() const { return asked_; }
    long Outstanding() const { return handedOut_ - returned_; }

private:
    LyingAllocator(AllocatorLie lie, LONG shortBy) : lie_(lie), shortBy_(shortBy) {}

    volatile LONG references_ = 1;
    AllocatorLie lie_;
    LONG shortBy_;
    ALLOCATOR_PROPERTIES properties_{};
    std::atomic<bool> committed_{false};
    std::atomic<long> asked_{0}, handedOut_{0}, returned_{0};
};

}  // namespace hostile
