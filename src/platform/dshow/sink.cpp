/*
 * Implements a rendering filter whose single input pin passes samples to virtual hooks and reports
 * the end of the stream to the graph. Samples and end-of-stream arrive under the receive lock,
 * while state changes take the filter lock; where both are needed, the filter lock comes first.
 * The pin combines its ended, running and notified flags to decide when EC_COMPLETE is due, and
 * the filter keeps a separate flag for running unconnected. Seeking queries get a pass-through
 * object built on the input pin.
 */
#include "platform/dshow/sink.h"

#include <evcode.h>

#include <new>

#include "platform/dshow/pos_pass_thru.h"

// --- CRenderedInputPin ---

CRenderedInputPin::CRenderedInputPin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                                     LPCWSTR pinName)
    : CBaseInputPin(objectName, filter, lock, result, pinName) {}

// The flag is set before DoCompleteHandling tests it. If the filter is only paused, nothing is
// sent now and Run sends the completion later.
HRESULT CRenderedInputPin::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    {
        CAutoLock lock(&eosLock_);
        atEndOfStream_ = true;
    }
    DoCompleteHandling();
    return S_OK;
}

// Data after a flush belongs to a new stream, so an earlier end-of-stream no longer makes Receive
// reject samples.
HRESULT CRenderedInputPin::EndFlush() {
    ResetStream();
    return CBaseInputPin::EndFlush();
}

HRESULT CRenderedInputPin::Active() {
    {
        CAutoLock lock(&eosLock_);
        running_ = false;
    }
    ResetStream();
    return CBaseInputPin::Active();
}

HRESULT CRenderedInputPin::Inactive() {
    {
        CAutoLock lock(&eosLock_);
        running_ = false;
    }
    ResetStream();
    return CBaseInputPin::Inactive();
}

// running_ must be set before DoCompleteHandling, or a stream that ended while paused would never
// be reported.
HRESULT CRenderedInputPin::Run(REFERENCE_TIME start) {
    {
        CAutoLock lock(&eosLock_);
        running_ = true;
    }
    DoCompleteHandling();
    return CBaseInputPin::Run(start);
}

// atEndOfStream_ is kept, unlike in ResetStream: the stream is still over and only its
// notification is due again.
void CRenderedInputPin::OnPaused() {
    CAutoLock lock(&eosLock_);
    running_ = false;
    // The graph drops the completions it was told when it starts running
    // again: a stream that has ended must say so at that Run once more.
    completeNotified_ = false;
}

bool CRenderedInputPin::AtEndOfStream() {
    CAutoLock lock(&eosLock_);
    return atEndOfStream_;
}

// Called from both EndOfStream and Run, possibly on different threads. Testing and setting
// completeNotified_ under one lock lets only one of them send the event.
void CRenderedInputPin::DoCompleteHandling() {
    bool send = false;
    {
        CAutoLock lock(&eosLock_);
        if (atEndOfStream_ && running_ && !completeNotified_) {
            completeNotified_ = true;
            send = true;
        }
    }
    // Outside our lock: the graph may call us back under its own.
    if (send)
        m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0);
}

void CRenderedInputPin::ResetStream() {
    CAutoLock lock(&eosLock_);
    atEndOfStream_ = false;
    completeNotified_ = false;
}

// --- CSinkInputPin ---

CSinkInputPin::CSinkInputPin(CBaseSink* sink, HRESULT* result, LPCWSTR pinName)
    : CRenderedInputPin(L"Sink input pin", sink, &sink->m_csFilter, result, pinName), sink_(sink) {}

HRESULT CSinkInputPin::CheckMediaType(const CMediaType* type) { return sink_->CheckMediaType(type); }

// The sink hears of the type only after the base pin has accepted it.
HRESULT CSinkInputPin::SetMediaType(const CMediaType* type) {
    HRESULT hr = CRenderedInputPin::SetMediaType(type);
    if (FAILED(hr))
        return hr;
    return sink_->SetMediaType(type);
}

HRESULT CSinkInputPin::GetMediaType(int position, CMediaType* type) { return sink_->GetMediaType(position, type); }

HRESULT CSinkInputPin::BreakConnect() {
    sink_->BreakConnect();
    return CRenderedInputPin::BreakConnect();
}

// The sink is asked first, so its refusal stops the connection before the base pin completes it.
HRESULT CSinkInputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = sink_->CompleteConnect(receivePin);
    if (FAILED(hr))
        return hr;
    return CRenderedInputPin::CompleteConnect(receivePin);
}

// S_FALSE is the COM answer for "never blocks", so the sink's true maps to S_FALSE.
HRESULT CSinkInputPin::ReceiveCanBlock() { return sink_->ReceiveNeverBlocks() ? S_FALSE : S_OK; }

HRESULT CSinkInputPin::Receive(IMediaSample* sample) {
    if (!sample)
        return E_POINTER;
    // Before the receive lock, as a transform does: the check may want the filter lock.
    HRESULT hr = CheckSampleType(sample);
    if (hr != S_OK)
        return hr;
    // Held until DoRenderSample returns, so Stop, a flush and EndOfStream wait for the sample in
    // progress.
    CAutoLock lock(&sink_->m_csReceive);
    hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    // EndOfStream sets this flag under the same receive lock, so no sample can slip in between the
    // check and the rendering.
    if (AtEndOfStream())
        return VFW_E_SAMPLE_REJECTED_EOS;
    hr = ReadSampleProperties(sample);
    if (FAILED(hr))
        return hr;
    return sink_->DoRenderSample(sample);
}

HRESULT CSinkInputPin::EndOfStream() {
    CAutoLock lock(&sink_->m_csReceive);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    // A second end-of-stream in one stream changes nothing.
    if (AtEndOfStream())
        return S_OK;
    // The hook runs before the base call that may send EC_COMPLETE, so the sink can finish its
    // data before the graph hears of completion.
    sink_->OnEndOfStream();
    return CRenderedInputPin::EndOfStream();
}

HRESULT CSinkInputPin::BeginFlush() {
    CAutoLock lock(&sink_->m_csFilter);
    HRESULT hr = CRenderedInputPin::BeginFlush();
    // Must come before the receive lock: a DoRenderSample that is waiting holds that lock, and
    // this call is what makes it return.
    sink_->ReleaseWaitingReceive();
    CAutoLock receive(&sink_->m_csReceive);
    sink_->OnFlush();
    return hr;
}

HRESULT CSinkInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    CRenderedInputPin::NewSegment(start, stop, rate);
    return sink_->OnNewSegment(start, stop, rate);
}

// --- CBaseSink ---

CBaseSink::CBaseSink(const wchar_t* name, IUnknown* outer, REFCLSID clsid, HRESULT* result, LPCWSTR pinName)
    : CBaseFilter(name, outer, &m_csFilter, clsid) {
    // A local result is used because the caller may pass null. The caller's value is written only
    // on failure, so an error already stored there is not overwritten with success.
    HRESULT hr = S_OK;
    m_pInputPin = new (std::nothrow) CSinkInputPin(this, &hr, pinName);
    if (!m_pInputPin) {
        hr = E_OUTOFMEMORY;
    } else if (FAILED(hr)) {
        // A pin that failed to construct is dropped, which is why the other methods test
        // m_pInputPin for null.
        delete m_pInputPin;
        m_pInputPin = nullptr;
    }
    if (result && FAILED(hr))
        *result = hr;
}

CBaseSink::~CBaseSink() {
    // The pass-through holds an unreferenced pointer to the pin, so it has to go first.
    CPosPassThru::Destroy(position_);
    delete m_pInputPin;
}

HRESULT CBaseSink::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IAMFilterMiscFlags))
        return GetInterface(static_cast<IAMFilterMiscFlags*>(this), object);
    // Without an input pin there is nothing to forward to, and the base class answers the query.
    if (m_pInputPin && (IsEqualIID(riid, IID_IMediaSeeking) || IsEqualIID(riid, IID_IMediaPosition)))
        return CPosPassThru::QueryLazily(&position_, GetOwner(), static_cast<IPin*>(m_pInputPin), riid, object);
    return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

CBasePin* CBaseSink::GetPin(int n) { return n == 0 ? m_pInputPin : nullptr; }

HRESULT CBaseSink::Stop() {
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped)
        return S_OK;
    HRESULT hr = S_OK;
    // Only a connected pin is deactivated. Its error does not cut the stop short: the hook still
    // runs, the state still becomes Stopped, and this error is returned ahead of the hook's.
    if (m_pInputPin && m_pInputPin->IsConnected())
        hr = m_pInputPin->Inactive();
    ReleaseWaitingReceive();
    CAutoLock receive(&m_csReceive);
    HRESULT stopped = OnStopStreaming();
    m_State = State_Stopped;
    completeSentUnconnected_ = false;
    return FAILED(hr) ? hr : stopped;
}

HRESULT CBaseSink::Pause() {
    CAutoLock lock(&m_csFilter);
    // Saved because the base class call below changes the state, and the later steps depend on
    // where the filter came from.
    const FILTER_STATE previous = m_State;
    if (previous == State_Stopped) {
        CAutoLock receive(&m_csReceive);
        // The sink is started before the base class pauses the filter, so it is ready for the
        // first sample. A failure here leaves the filter stopped.
        HRESULT hr = OnStartStreaming();
        if (FAILED(hr))
            return hr;
    }
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr)) {
        // Undoes the OnStartStreaming above. A pause from Running did not call it, so there is
        // nothing to undo.
        if (previous == State_Stopped) {
            CAutoLock receive(&m_csReceive);
            OnStopStreaming();
        }
        return hr;
    }
    if (previous == State_Running && m_pInputPin)
        m_pInputPin->OnPaused();
    // The graph forgets completions when it runs again: say it at each Run.
    if (previous == State_Running)
        completeSentUnconnected_ = false;
    return S_OK;
}

HRESULT CBaseSink::Run(REFERENCE_TIME start) {
    CAutoLock lock(&m_csFilter);
    HRESULT hr = CBaseFilter::Run(start);
    // The flag limits this to one event for each run: Run, Run sends one, while Run, Pause, Run
    // sends two because Pause clears it. A connected pin reports its own completion.
    if (SUCCEEDED(hr) && m_pInputPin && !m_pInputPin->IsConnected() && !completeSentUnconnected_) {
        completeSentUnconnected_ = true;
        NotifyEvent(EC_COMPLETE, S_OK, 0);
    }
    return hr;
}
