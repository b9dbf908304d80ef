// CSource and CSourceStream: a push source whose output pins each run a
// worker thread that fills and delivers samples. The worker starts when the
// filter pauses from Stopped (the graph waits for data before it runs a
// renderer) and ends when the filter stops. Each pin seeks (IMediaSeeking on
// the pin, never on the filter) by flushing downstream and starting a new
// segment from the new position.
#pragma once

#include "platform/dshow/output_pin.h"

#include <atomic>
#include <vector>

class CSourceStream;

class CSource : public CBaseFilter {
    friend class CSourceStream;

public:
    CSource(const wchar_t* name, IUnknown* outer, REFCLSID clsid, HRESULT* result = nullptr);
    // Deletes the pins that are still added.
    ~CSource() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
    // The index of `pin`, or -1.
    int FindPinNumber(IPin* pin);

    // Pins add themselves when they are made; the filter owns them.
    HRESULT AddPin(CSourceStream* stream);
    // Takes `stream` out of the filter; the caller deletes it.
    HRESULT RemovePin(CSourceStream* stream);

    // The filter lock.
    CCritSec* pStateLock() { return &m_cStateLock; }

protected:
    CCritSec m_cStateLock;
    std::vector<CSourceStream*> m_paStreams;
};

class CSourceStream : public CBaseOutputPin, public IMediaSeeking {
public:
    // Adds itself to `filter`. Seeking starts at 0 over an unknown duration
    // (MAXLONGLONG) until the derived class calls SetDuration.
    CSourceStream(const wchar_t* objectName, HRESULT* result, CSource* filter, LPCWSTR pinName);
    ~CSourceStream() override;

    DECLARE_IUNKNOWN
    // IMediaSeeking, then the output pin's interfaces.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    // Commits the allocator and starts the worker; Inactive stops it
    // (decommit, then join) and decommits.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // By default a type equal to one of GetMediaType's.
    HRESULT CheckMediaType(const CMediaType* type) override;
    // By default position 0 is GetMediaType(CMediaType*).
    HRESULT GetMediaType(int position, CMediaType* type) override;
    virtual HRESULT GetMediaType(CMediaType* type);

    // IMediaSeeking, in TIME_FORMAT_MEDIA_TIME only. SetPositions while the
    // worker runs flushes downstream, stops the worker, and restarts it with a
    // new segment from the new start (OnSeek); while stopped it only stores.
    // GetCurrentPosition is E_NOTIMPL: the graph reckons it from its clock.
    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* capabilities) override;
    HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD* capabilities) override;
    HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID* format) override;
    HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID* format) override;
    HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID* format) override;
    HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID* format) override;
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* format) override;
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* duration) override;
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* stop) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* current) override;
    HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                                const GUID* sourceFormat) override;
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                           DWORD stopFlags) override;
    HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    // Takes effect with the next segment.
    HRESULT STDMETHODCALLTYPE SetRate(double rate) override;
    HRESULT STDMETHODCALLTYPE GetRate(double* rate) override;
    HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG* preroll) override;

protected:
    // On the worker thread. Fills `sample` (data, actual length, times):
    // S_OK delivers it, S_FALSE ends the stream (end-of-stream goes
    // downstream), an error ends it too and reports EC_ERRORABORT.
    virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
    // On the worker thread, around the loop; a failing OnThreadCreate ends the
    // worker before it delivers anything.
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }
    virtual HRESULT OnThreadStartPlay() { return S_OK; }
    // Before every start of the worker (no worker runs): the next sample to
    // fill is the one at `start`, and its time stamps count from `start`.
    virtual HRESULT OnSeek(REFERENCE_TIME start) { return S_OK; }

    // Sets the duration and the stop position.
    void SetDuration(REFERENCE_TIME duration);
    // The current segment: start and stop position, rate.
    void GetSegment(REFERENCE_TIME* start, REFERENCE_TIME* stop, double* rate);

    CSource* m_pFilter;  // the same object as CBasePin's, as a source

    DWORD m_dwSeekingCaps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                            AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

private:
    static DWORD WINAPI ThreadEntry(void* self);
    void ThreadProc();
    void DoBufferProcessingLoop();
    HRESULT StartWorker();
    void StopWorker();

    bool active_ = false;  // between Active and Inactive, under the filter lock
    HANDLE thread_ = nullptr;
    std::atomic<bool> stopRequested_{false};

    // Guards the segment: the worker reads it while SetPositions may write it.
    CCritSec seekLock_;
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME stop_ = MAXLONGLONG;
    REFERENCE_TIME duration_ = MAXLONGLONG;
    double rate_ = 1.0;
};
