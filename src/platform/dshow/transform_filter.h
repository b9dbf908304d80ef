// CTransformFilter: a filter with one input and one output pin that turns each
// input sample into at most one output sample (Transform), on the upstream
// filter's streaming thread.
//
// Locks: m_csFilter (the filter lock, also CBaseFilter's and the pins') for
// state changes, connections and flushes; m_csReceive (the receive lock) for
// Receive and EndOfStream. Stop holds the filter lock and then waits for the
// receive lock, so code running under the receive lock must not wait for the
// filter lock.
#pragma once

#include "platform/dshow/input_pin.h"
#include "platform/dshow/output_pin.h"

class CPosPassThru;
class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
    friend class CTransformFilter;

public:
    CTransformInputPin(const wchar_t* objectName, CTransformFilter* filter, HRESULT* result, LPCWSTR pinName);

    // CheckInputType, and CheckTransform against the output type while the
    // output pin is connected.
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    // VFW_E_NOT_CONNECTED while the output pin is unconnected.
    HRESULT CheckStreaming() override;

    // Receive lock: the filter's Receive.
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    // Receive lock: the filter's EndOfStream.
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    // Filter lock: sets or clears the flushing flag, then the filter's BeginFlush or EndFlush.
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    // No lock: stores the segment, then the filter's NewSegment.
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

protected:
    CTransformFilter* m_pTransformFilter;
};

class CTransformOutputPin : public CBaseOutputPin {
    friend class CTransformFilter;

public:
    CTransformOutputPin(const wchar_t* objectName, CTransformFilter* filter, HRESULT* result, LPCWSTR pinName);
    ~CTransformOutputPin() override;

    // Adds IMediaSeeking and IMediaPosition, passed through to the pin that
    // feeds our input pin.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    // E_INVALIDARG while the input pin is unconnected; else CheckTransform.
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    // The filter's GetMediaType once the input pin is connected.
    HRESULT GetMediaType(int position, CMediaType* type) override;
    // E_UNEXPECTED while the input pin is unconnected.
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

    // Quality messages from downstream go to AlterQuality, and upstream when it answers S_FALSE.
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality quality) override;

    // The downstream pin's IMemInputPin (no reference added), for Receive.
    IMemInputPin* ConnectedInputPin() { return m_pInputPin; }

protected:
    CTransformFilter* m_pTransformFilter;

private:
    CPosPassThru* position_ = nullptr;  // made on the first query, owned
};

class CTransformFilter : public CBaseFilter {
    friend class CTransformInputPin;
    friend class CTransformOutputPin;

public:
    CTransformFilter(const wchar_t* name, IUnknown* outer, REFCLSID clsid);
    ~CTransformFilter() override;

    // Pins 0 (input) and 1 (output), both made on the first call.
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    // "In" and "Out", as well as each pin's own id.
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;

    // Filter lock, then the receive lock: the input pin goes inactive first
    // (releasing a thread that waits in its allocator), then, once no thread
    // is in Receive, the output pin, then StopStreaming.
    HRESULT STDMETHODCALLTYPE Stop() override;
    // Filter lock. From Stopped with both pins connected: StartStreaming
    // (under the receive lock too), then the pins go active. With the input
    // pin unconnected, end-of-stream goes downstream once instead.
    HRESULT STDMETHODCALLTYPE Pause() override;

    // Fills `out` from `in`. S_OK delivers `out`; S_FALSE drops it (nothing
    // for this input); an error goes back to the upstream filter.
    virtual HRESULT Transform(IMediaSample* in, IMediaSample* out) = 0;
    virtual HRESULT CheckInputType(const CMediaType* in) = 0;
    virtual HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) = 0;
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    virtual HRESULT GetMediaType(int position, CMediaType* type) = 0;

    virtual HRESULT StartStreaming();
    virtual HRESULT StopStreaming();
    // S_FALSE: quality messages go on upstream.
    virtual HRESULT AlterQuality(Quality quality);
    virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type);
    virtual HRESULT CheckConnect(PIN_DIRECTION direction, IPin* pin);
    virtual HRESULT BreakConnect(PIN_DIRECTION direction);
    virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* receivePin);

    // Receive lock, on the streaming thread. Samples of other streams than
    // media go straight downstream; a media sample gets an output sample with
    // its times, flags and media times (InitializeOutputSample), Transform,
    // and delivery by Transform's answer.
    virtual HRESULT Receive(IMediaSample* sample);
    HRESULT InitializeOutputSample(IMediaSample* sample, IMediaSample** outSample);
    // Receive lock: a media sample yielded nothing. The next buffer is asked
    // for as following a skipped frame, and the graph hears of the quality
    // change once. S_OK: upstream goes on (S_FALSE would tell it to stop).
    HRESULT SampleSkipped();

    // By default each goes downstream. EndOfStream runs under the receive
    // lock, BeginFlush and EndFlush under the filter lock (on the flushing
    // thread), NewSegment under neither.
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

protected:
    BOOL m_bEOSDelivered = FALSE;    // end-of-stream sent for an unconnected input
    BOOL m_bSampleSkipped = FALSE;   // the last Transform dropped its sample
    BOOL m_bQualityChanged = FALSE;  // EC_QUALITY_CHANGE reported since the last Pause

    CCritSec m_csFilter;
    CCritSec m_csReceive;

    CTransformInputPin* m_pInput = nullptr;
    CTransformOutputPin* m_pOutput = nullptr;
};
