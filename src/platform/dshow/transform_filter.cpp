/*
 * Implements a filter with one input and one output pin that turns each incoming sample into at
 * most one outgoing sample. The pins hold little logic: they check connections and state, then
 * hand types, samples, flushes and segments to the filter, whose virtual methods a derived class
 * overrides. A sample goes from the input pin's Receive to the filter's Receive, which gets an
 * output buffer, copies the sample's properties to it, calls Transform and delivers. Two locks are
 * shared: m_csFilter for state changes and m_csReceive for streaming; where both are needed,
 * m_csFilter is taken first.
 */
#include "platform/dshow/transform_filter.h"

#include <evcode.h>

#include <cstddef>
#include <cwchar>
#include <new>

#include "platform/dshow/pos_pass_thru.h"

// --- CTransformInputPin ---

CTransformInputPin::CTransformInputPin(const wchar_t* objectName, CTransformFilter* filter, HRESULT* result,
                                       LPCWSTR pinName)
    : CBaseInputPin(objectName, filter, &filter->m_csFilter, result, pinName), m_pTransformFilter(filter) {}

// Results other than S_OK, S_FALSE included, are passed back unchanged. Once the output is
// connected, a new input type must also be convertible to the type already agreed downstream.
HRESULT CTransformInputPin::CheckMediaType(const CMediaType* type) {
    HRESULT hr = m_pTransformFilter->CheckInputType(type);
    if (hr != S_OK)
        return hr;
    CTransformOutputPin* output = m_pTransformFilter->m_pOutput;
    if (output && output->IsConnected())
        return m_pTransformFilter->CheckTransform(type, &output->CurrentMediaType());
    return S_OK;
}

// The base pin goes first, so the filter's hook is told only of a type that the pin has accepted.
HRESULT CTransformInputPin::SetMediaType(const CMediaType* type) {
    HRESULT hr = CBaseInputPin::SetMediaType(type);
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_INPUT, type);
}

HRESULT CTransformInputPin::CheckConnect(IPin* pin) {
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pin);
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::CheckConnect(pin);
}

// The hook's result is dropped: a disconnect goes on to the base pin whatever the filter answers.
HRESULT CTransformInputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, receivePin);
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::CompleteConnect(receivePin);
}

// Receive and EndOfStream both ask this under the receive lock. The output connection is tested
// first because the filter has nowhere to send data without it.
HRESULT CTransformInputPin::CheckStreaming() {
    CTransformOutputPin* output = m_pTransformFilter->m_pOutput;
    if (!output || !output->IsConnected())
        return VFW_E_NOT_CONNECTED;
    return CBaseInputPin::CheckStreaming();
}

HRESULT CTransformInputPin::Receive(IMediaSample* sample) {
    if (!sample)
        return E_POINTER;
    // Checking a sample-borne type asks the filter, which may take the filter
    // lock: that must happen before the receive lock, never under it.
    HRESULT hr = CheckSampleType(sample);
    if (hr != S_OK)
        return hr;
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    // Fills the properties that SampleProps returns. The filter's Receive and
    // InitializeOutputSample read those rather than the sample's own, so this must come first and
    // under the same lock as the transform.
    hr = ReadSampleProperties(sample);
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->Receive(sample);
}

// Takes the receive lock so that the end of the stream waits for a sample still being transformed
// and cannot overtake it.
HRESULT CTransformInputPin::EndOfStream() {
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    return m_pTransformFilter->EndOfStream();
}

// Holds the filter lock but not the receive lock. A streaming thread may be blocked downstream
// inside Receive with the receive lock held, and it is this flush that lets it go; waiting for
// that lock here could hang both.
HRESULT CTransformInputPin::BeginFlush() {
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->BeginFlush();
}

HRESULT CTransformInputPin::EndFlush() {
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // Downstream ends its flush before we take samples again.
    HRESULT hr = m_pTransformFilter->EndFlush();
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::EndFlush();
}

// The pin records the segment itself, then the filter passes it downstream. Neither step takes a
// lock here.
HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    CBasePin::NewSegment(start, stop, rate);
    return m_pTransformFilter->NewSegment(start, stop, rate);
}

// --- CTransformOutputPin ---

CTransformOutputPin::CTransformOutputPin(const wchar_t* objectName, CTransformFilter* filter, HRESULT* result,
                                         LPCWSTR pinName)
    : CBaseOutputPin(objectName, filter, &filter->m_csFilter, result, pinName), m_pTransformFilter(filter) {}

CTransformOutputPin::~CTransformOutputPin() { CPosPassThru::Destroy(position_); }

HRESULT CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    // Seek requests are answered by a helper object that is given the input pin, so they travel
    // upstream to whoever can carry them out. It is made on the first query, kept in position_ and
    // destroyed with the pin.
    if (IsEqualIID(riid, IID_IMediaSeeking) || IsEqualIID(riid, IID_IMediaPosition))
        return CPosPassThru::QueryLazily(&position_, GetOwner(), static_cast<IPin*>(m_pTransformFilter->m_pInput), riid,
                                         object);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, object);
}

// The output type can only be judged against an input type, so the input must be connected first.
// GetMediaType and CheckConnect below follow the same rule, each with its own return code.
HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* type) {
    CTransformInputPin* input = m_pTransformFilter->m_pInput;
    if (!input || !input->IsConnected())
        return E_INVALIDARG;
    return m_pTransformFilter->CheckTransform(&input->CurrentMediaType(), type);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* type) {
    HRESULT hr = CBaseOutputPin::SetMediaType(type);
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, type);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* type) {
    CTransformInputPin* input = m_pTransformFilter->m_pInput;
    if (!input || !input->IsConnected())
        return VFW_S_NO_MORE_ITEMS;
    return m_pTransformFilter->GetMediaType(position, type);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pin) {
    CTransformInputPin* input = m_pTransformFilter->m_pInput;
    if (!input || !input->IsConnected())
        return E_UNEXPECTED;
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pin);
    if (FAILED(hr))
        return hr;
    return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CTransformOutputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, receivePin);
    if (FAILED(hr))
        return hr;
    return CBaseOutputPin::CompleteConnect(receivePin);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    return m_pTransformFilter->DecideBufferSize(allocator, request);
}

// S_FALSE from AlterQuality means the filter did not deal with the message, so it goes on upstream
// through the input pin. Any other result, success or error, ends it here.
HRESULT CTransformOutputPin::Notify(IBaseFilter*, Quality quality) {
    HRESULT hr = m_pTransformFilter->AlterQuality(quality);
    if (hr != S_FALSE)
        return hr;
    return m_pTransformFilter->m_pInput->PassNotify(quality);
}

// --- CTransformFilter ---

CTransformFilter::CTransformFilter(const wchar_t* name, IUnknown* outer, REFCLSID clsid)
    : CBaseFilter(name, outer, &m_csFilter, clsid) {}

CTransformFilter::~CTransformFilter() {
    delete m_pInput;
    delete m_pOutput;
}

// Answers 2 even before the pins exist; GetPin makes them on demand.
int CTransformFilter::GetPinCount() { return 2; }

// The first call for any index creates both pins. Either both exist afterwards or neither does,
// which is why other methods test m_pInput and then use m_pOutput directly. After a failure both
// pointers are null again, so the next call retries.
CBasePin* CTransformFilter::GetPin(int n) {
    if (!m_pInput) {
        HRESULT hr = S_OK;
        m_pInput = new (std::nothrow) CTransformInputPin(L"Transform input pin", this, &hr, L"XForm In");
        if (m_pInput && SUCCEEDED(hr))
            m_pOutput = new (std::nothrow) CTransformOutputPin(L"Transform output pin", this, &hr, L"XForm Out");
        // Both tests are needed: a failed allocation gives a null pointer and leaves hr at S_OK,
        // while a failed constructor gives a pointer and sets hr.
        if (!m_pInput || !m_pOutput || FAILED(hr)) {
            delete m_pInput;
            delete m_pOutput;
            m_pInput = nullptr;
            m_pOutput = nullptr;
            return nullptr;
        }
    }
    if (n == 0)
        return m_pInput;
    if (n == 1)
        return m_pOutput;
    return nullptr;
}

HRESULT CTransformFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (!pin || !id)
        return E_POINTER;
    *pin = nullptr;
    // The short names that saved graphs use; each pin's QueryId answer finds it too.
    CBasePin* found = nullptr;
    if (wcscmp(id, L"In") == 0)
        found = GetPin(0);
    else if (wcscmp(id, L"Out") == 0)
        found = GetPin(1);
    // GetInterface adds the reference that the caller must release. When the pins could not be
    // made, the search falls through to the base class.
    if (found)
        return GetInterface(static_cast<IPin*>(found), reinterpret_cast<void**>(pin));
    return CBaseFilter::FindPin(id, pin);
}

HRESULT CTransformFilter::Stop() {
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped)
        return S_OK;
    // Matches the branches of Pause that only set the state: no pin was activated and
    // StartStreaming was not called, so there is nothing to undo.
    if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
        // The pins never went active.
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
        return S_OK;
    }
    // Decommitting the input allocator first releases an upstream thread that
    // waits for a buffer; then no new Receive gets past CheckStreaming.
    m_pInput->Inactive();
    // Waits for a Receive or EndOfStream already under way, so the output goes inactive and
    // StopStreaming runs with no transform in progress. Taken only after the input pin is
    // inactive, since a thread may hold this lock until then.
    CAutoLock receive(&m_csReceive);
    m_pOutput->Inactive();
    HRESULT hr = StopStreaming();
    // Stopped whatever StopStreaming says: the pins are inactive now, and a
    // filter left Paused would never start them again.
    m_State = State_Stopped;
    m_bEOSDelivered = FALSE;
    return hr;
}

HRESULT CTransformFilter::Pause() {
    CAutoLock lock(&m_csFilter);
    HRESULT hr = S_OK;
    if (m_State == State_Paused) {
        // Nothing to do.
    } else if (!m_pInput || !m_pInput->IsConnected()) {
        // Nothing will ever come in: tell downstream at once, so the graph
        // does not wait for this branch.
        if (m_pOutput && !m_bEOSDelivered) {
            m_pOutput->DeliverEndOfStream();
            // Remembered so that the end of stream goes out once per run; Stop clears the flag for
            // the next one.
            m_bEOSDelivered = TRUE;
        }
        m_State = State_Paused;
    } else if (!m_pOutput->IsConnected()) {
        m_State = State_Paused;
    } else {
        // Coming back from Running, streaming is already set up, so StartStreaming is called only
        // from Stopped.
        bool starting = m_State == State_Stopped;
        if (starting) {
            CAutoLock receive(&m_csReceive);
            // Done before CBaseFilter::Pause activates the pins, so a derived class is ready
            // before the first sample can arrive. If that activation then fails, StopStreaming
            // below undoes this step.
            hr = StartStreaming();
        }
        if (SUCCEEDED(hr)) {
            hr = CBaseFilter::Pause();
            if (FAILED(hr) && starting) {
                CAutoLock receive(&m_csReceive);
                StopStreaming();
            }
        }
    }
    // Every Pause starts the skip bookkeeping afresh, so the next skipped sample raises
    // EC_QUALITY_CHANGE again.
    m_bSampleSkipped = FALSE;
    m_bQualityChanged = FALSE;
    return hr;
}

HRESULT CTransformFilter::StartStreaming() { return S_OK; }

// Both streaming hooks run with the filter lock and the receive lock held, so no sample passes
// through the pin's Receive meanwhile.
HRESULT CTransformFilter::StopStreaming() { return S_OK; }

HRESULT CTransformFilter::AlterQuality(Quality) { return S_FALSE; }

HRESULT CTransformFilter::SetMediaType(PIN_DIRECTION, const CMediaType*) { return S_OK; }

HRESULT CTransformFilter::CheckConnect(PIN_DIRECTION, IPin*) { return S_OK; }

HRESULT CTransformFilter::BreakConnect(PIN_DIRECTION) { return S_OK; }

HRESULT CTransformFilter::CompleteConnect(PIN_DIRECTION, IPin*) { return S_OK; }

// Called by the input pin with the receive lock held. InitializeOutputSample hands over one
// reference to the output sample, and each path after it releases that reference once. Transform
// decides the outcome: S_OK delivers, an error goes back upstream, and any other success code
// drops the sample.
HRESULT CTransformFilter::Receive(IMediaSample* sample) {
    const AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
    if (props->dwStreamId != AM_STREAM_MEDIA) {
        // Control data is not ours to transform.
        IMemInputPin* next = m_pOutput->ConnectedInputPin();
        return next ? next->Receive(sample) : VFW_E_NOT_CONNECTED;
    }
    IMediaSample* out = nullptr;
    HRESULT hr = InitializeOutputSample(sample, &out);
    if (FAILED(hr))
        return hr;
    hr = Transform(sample, out);
    if (hr == S_OK) {
        hr = m_pOutput->Deliver(out);
        // Cleared after delivery, because InitializeOutputSample needs the flag for this very
        // sample. If sample 2 is skipped, sample 3 goes out marked as a discontinuity and sample 4
        // does not, unless its input says so.
        m_bSampleSkipped = FALSE;
        out->Release();
        return hr;
    }
    // Released before the event: the graph's handler must not find a buffer held.
    out->Release();
    if (FAILED(hr))
        return hr;
    return SampleSkipped();
}

// Returns S_OK, so upstream keeps sending. The event is raised once, not per sample: three skips
// in a row after a Pause give one EC_QUALITY_CHANGE.
HRESULT CTransformFilter::SampleSkipped() {
    m_bSampleSkipped = TRUE;
    if (!m_bQualityChanged) {
        m_bQualityChanged = TRUE;
        NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
    }
    return S_OK;
}

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* sample, IMediaSample** outSample) {
    if (!outSample)
        return E_POINTER;
    *outSample = nullptr;
    AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
    const DWORD sampleFlags = props->dwSampleFlags;
    const bool hasStart = (sampleFlags & AM_SAMPLE_TIMEVALID) != 0;
    // A stop time counts only together with a start time; a sample marked with a stop alone is
    // passed on as having no times.
    const bool hasStop = hasStart && (sampleFlags & AM_SAMPLE_STOPVALID) != 0;

    // Hints for the allocator, which may use them to choose or refuse a buffer: whether the frame
    // before was skipped, and whether this one is not a sync point.
    DWORD bufferFlags = 0;
    if (m_bSampleSkipped)
        bufferFlags |= AM_GBF_PREVFRAMESKIPPED;
    if (!(sampleFlags & AM_SAMPLE_SPLICEPOINT))
        bufferFlags |= AM_GBF_NOTASYNCPOINT;
    IMediaSample* out = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, hasStart ? &props->tStart : nullptr,
                                              hasStop ? &props->tStop : nullptr, bufferFlags);
    if (FAILED(hr))
        return hr;

    // Set every property, also the absent ones: not every allocator clears a
    // reused sample.
    out->SetTime(hasStart ? &props->tStart : nullptr, hasStop ? &props->tStop : nullptr);
    out->SetSyncPoint((sampleFlags & AM_SAMPLE_SPLICEPOINT) ? TRUE : FALSE);
    out->SetDiscontinuity(((sampleFlags & AM_SAMPLE_DATADISCONTINUITY) || m_bSampleSkipped) ? TRUE : FALSE);
    out->SetPreroll((sampleFlags & AM_SAMPLE_PREROLL) ? TRUE : FALSE);
    LONGLONG mediaStart = 0, mediaStop = 0;
    // Media times are optional. When the input has none, the output's are cleared explicitly, or a
    // reused buffer would carry the range of an earlier sample.
    if (sample->GetMediaTime(&mediaStart, &mediaStop) == S_OK)
        out->SetMediaTime(&mediaStart, &mediaStop);
    else
        out->SetMediaTime(nullptr, nullptr);

    // Field and picture-type flags travel in the type-specific flags, and the
    // runtime's allocator leaves the last user's on a reused sample.
    IMediaSample2* out2 = nullptr;
    // An output sample without IMediaSample2 is still used; it just does not get the type-specific
    // flags.
    if (SUCCEEDED(out->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&out2)))) {
        AM_SAMPLE2_PROPERTIES head{};
        // Covers only the two DWORDs before dwSampleFlags, 8 bytes: cbData and
        // dwTypeSpecificFlags. Reading and writing just this head leaves the times and flags set
        // above untouched.
        const DWORD headSize = offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags);
        if (SUCCEEDED(out2->GetProperties(headSize, reinterpret_cast<BYTE*>(&head))) &&
            head.dwTypeSpecificFlags != props->dwTypeSpecificFlags) {
            head.cbData = headSize;
            head.dwTypeSpecificFlags = props->dwTypeSpecificFlags;
            out2->SetProperties(headSize, reinterpret_cast<const BYTE*>(&head));
        }
        out2->Release();
    }
    *outSample = out;
    return S_OK;
}

// This and the three methods below are where a derived class that holds data back can step in
// before the call goes downstream. The pin calls this one under the receive lock and the two flush
// methods under the filter lock alone. Without an output pin they succeed and do nothing.
HRESULT CTransformFilter::EndOfStream() { return m_pOutput ? m_pOutput->DeliverEndOfStream() : S_OK; }

HRESULT CTransformFilter::BeginFlush() { return m_pOutput ? m_pOutput->DeliverBeginFlush() : S_OK; }

HRESULT CTransformFilter::EndFlush() { return m_pOutput ? m_pOutput->DeliverEndFlush() : S_OK; }

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    return m_pOutput ? m_pOutput->DeliverNewSegment(start, stop, rate) : S_OK;
}
