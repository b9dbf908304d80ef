// CBaseSink: a filter with one input pin and no output pin that the graph
// counts as a renderer (IAMFilterMiscFlags), for sinks that consume samples as
// fast as they come (a file writer): Receive never waits for a sample's time.
// Seeking on the filter passes upstream through the input pin's peer.
//
// CRenderedInputPin keeps the end-of-stream bookkeeping of a renderer: one
// EC_COMPLETE per run of a stream, when end-of-stream arrives while running or
// at Run when it arrived before (the graph forgets completions whenever it
// starts running); a flush or a stop starts a new stream.
#pragma once

#include "platform/dshow/input_pin.h"

class CPosPassThru;
class CRenderedInputPin : public CBaseInputPin {
public:
    CRenderedInputPin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR pinName);

    // Marks the stream ended and completes it if running.
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;

    HRESULT Active() override;
    HRESULT Inactive() override;
    // Completes a stream that ended while paused.
    HRESULT Run(REFERENCE_TIME start) override;
    // The filter went from Running to Paused: the stream completes again at Run.
    void OnPaused();

    bool AtEndOfStream();

protected:
    // Sends EC_COMPLETE if the stream has ended, we run, and it was not sent yet.
    void DoCompleteHandling();

private:
    void ResetStream();

    // A leaf lock for the flags below; EC_COMPLETE goes out after it is left.
    CCritSec eosLock_;
    bool atEndOfStream_ = false;
    bool completeNotified_ = false;
    bool running_ = false;
};

class CBaseSink;

class CSinkInputPin : public CRenderedInputPin {
public:
    CSinkInputPin(CBaseSink* sink, HRESULT* result, LPCWSTR pinName);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receivePin) override;

    // Receive lock: DoRenderSample; VFW_E_SAMPLE_REJECTED_EOS after end-of-stream.
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    // S_FALSE for a sink whose ReceiveNeverBlocks says so; else S_OK (a sink
    // may hold its sample, as a renderer does while paused).
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;
    // Receive lock: OnEndOfStream, then the end-of-stream bookkeeping.
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    // Filter lock, then the receive lock: OnFlush.
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
    CBaseSink* sink_;
};

class CBaseSink : public CBaseFilter, public IAMFilterMiscFlags {
    friend class CSinkInputPin;

public:
    CBaseSink(const wchar_t* name, IUnknown* outer, REFCLSID clsid, HRESULT* result = nullptr, LPCWSTR pinName = L"In");
    ~CBaseSink() override;

    DECLARE_IUNKNOWN
    // IAMFilterMiscFlags, IMediaSeeking, IMediaPosition, then CBaseFilter's.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    // IAMFilterMiscFlags
    ULONG STDMETHODCALLTYPE GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    // Filter lock, then the receive lock once no thread is in Receive: OnStopStreaming.
    HRESULT STDMETHODCALLTYPE Stop() override;
    // Filter lock; from Stopped, OnStartStreaming (under the receive lock too).
    HRESULT STDMETHODCALLTYPE Pause() override;
    // An unconnected sink completes at each Run, so that the graph does not wait for it.
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;

    // What the input pin accepts; the agreed type is passed to SetMediaType.
    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    virtual HRESULT SetMediaType(const CMediaType* type) { return S_OK; }
    // Preferred input types; none by default.
    virtual HRESULT GetMediaType(int position, CMediaType* type) { return VFW_S_NO_MORE_ITEMS; }
    virtual HRESULT BreakConnect() { return S_OK; }
    virtual HRESULT CompleteConnect(IPin* receivePin) { return S_OK; }

    // Under the receive lock, on the streaming thread: consume one sample. An
    // error goes back upstream (and ends the stream there).
    virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
    // Under both locks, at the streaming start and stop.
    virtual HRESULT OnStartStreaming() { return S_OK; }
    virtual HRESULT OnStopStreaming() { return S_OK; }
    // Under the receive lock, before the stream counts as complete.
    virtual HRESULT OnEndOfStream() { return S_OK; }
    // Under both locks, when a flush begins (the data held since is void).
    virtual HRESULT OnFlush() { return S_OK; }
    // Under the filter lock only, when a flush begins or the sink stops,
    // before the receive lock is taken: a DoRenderSample that waits (as a
    // renderer holds its sample while paused) must return now, or the flush or
    // the stop would wait for it for ever.
    virtual void ReleaseWaitingReceive() {}
    // True for a sink whose DoRenderSample never waits (a file writer): an
    // upstream filter may then deliver to it on its own streaming thread.
    virtual bool ReceiveNeverBlocks() const { return false; }
    // Without a lock: the segment that the following samples belong to.
    virtual HRESULT OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) { return S_OK; }

protected:
    CCritSec m_csFilter;
    CCritSec m_csReceive;
    CSinkInputPin* m_pInputPin = nullptr;

private:
    CPosPassThru* position_ = nullptr;  // made on the first query, owned
    bool completeSentUnconnected_ = false;
};
