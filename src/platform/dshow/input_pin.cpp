/*
 * Screens what arrives at an input pin and keeps the allocator agreed with upstream. Receive
 * checks the stream state, records the sample's properties in m_SampleProps and has a type change
 * checked; it does nothing with the data itself. A refused type sets m_bRunTimeError, after which
 * CheckStreaming turns samples away until EndFlush or Inactive clears the flag.
 */
#include "platform/dshow/input_pin.h"

#include <evcode.h>

#include "platform/dshow/memory_allocator.h"

CBaseInputPin::CBaseInputPin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                             LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, result, pinName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
    if (m_pAllocator)
        m_pAllocator->Release();
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IMemInputPin))
        return GetInterface(static_cast<IMemInputPin*>(this), object);
    return CBasePin::NonDelegatingQueryInterface(riid, object);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
    if (!allocator)
        return E_POINTER;
    *allocator = nullptr;
    CAutoLock lock(m_pLock);
    // Created on the first request and then kept, so later calls return the same allocator until
    // NotifyAllocator replaces it or BreakConnect drops it.
    if (!m_pAllocator) {
        // Ours, not the runtime's: its samples cost no kernel call while one is free.
        HRESULT hr = CMemoryAllocator::Create(&m_pAllocator);
        if (FAILED(hr)) {
            m_pAllocator = nullptr;
            return hr;
        }
    }
    *allocator = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
    if (!allocator)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    // Referenced before the old one is released: upstream may pass the allocator already held
    // here, and releasing first could destroy it.
    allocator->AddRef();
    if (m_pAllocator)
        m_pAllocator->Release();
    m_pAllocator = allocator;
    m_bReadOnly = readOnly;
    return S_OK;
}

// E_NOTIMPL tells upstream that this pin has no demands on buffer count, size or alignment.
HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

// The order of the tests decides the answer: an unconnected pin says so even when stopped, and a
// flush hides a runtime error. S_FALSE is a success code, so callers must compare with S_OK
// instead of using SUCCEEDED.
HRESULT CBaseInputPin::CheckStreaming() {
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    if (m_bFlushing)
        return S_FALSE;
    if (m_bRunTimeError)
        return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

// Fills m_SampleProps in one call through IMediaSample2, or field by field from the older getters.
// In the second case pMediaType points at sampleType_, which is reset the next time that path
// runs, so the pointer must not be kept beyond the current sample.
HRESULT CBaseInputPin::ReadSampleProperties(IMediaSample* sample) {
    m_SampleProps = AM_SAMPLE2_PROPERTIES{};
    IMediaSample2* sample2 = nullptr;
    if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)))) {
        // The record's size differs between 32-bit and 64-bit builds.
        HRESULT hr = sample2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE*>(&m_SampleProps));
        sample2->Release();
        if (SUCCEEDED(hr))
            return S_OK;
        // A sample that offers the interface without the properties still
        // answers for them one by one.
        m_SampleProps = AM_SAMPLE2_PROPERTIES{};
    }

    m_SampleProps.cbData = sizeof(m_SampleProps);
    m_SampleProps.dwStreamId = AM_STREAM_MEDIA;
    DWORD flags = 0;
    if (sample->IsSyncPoint() == S_OK)
        flags |= AM_SAMPLE_SPLICEPOINT;
    if (sample->IsPreroll() == S_OK)
        flags |= AM_SAMPLE_PREROLL;
    if (sample->IsDiscontinuity() == S_OK)
        flags |= AM_SAMPLE_DATADISCONTINUITY;
    // Both success codes matter: S_OK marks start and stop as valid, VFW_S_NO_STOP_TIME the start
    // alone, and a failure neither.
    HRESULT hr = sample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop);
    if (hr == S_OK)
        flags |= AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
    else if (hr == VFW_S_NO_STOP_TIME)
        flags |= AM_SAMPLE_TIMEVALID;
    sampleType_.InitMediaType();
    AM_MEDIA_TYPE* type = nullptr;
    // The sample hands out a type the caller must free, so it is copied into sampleType_ and
    // deleted before the copy's result is looked at.
    if (sample->GetMediaType(&type) == S_OK && type) {
        HRESULT copied = sampleType_.Set(*type);
        DeleteMediaType(type);
        if (FAILED(copied))
            return copied;
        flags |= AM_SAMPLE_TYPECHANGED;
        m_SampleProps.pMediaType = &sampleType_;
    }
    m_SampleProps.dwSampleFlags = flags;
    sample->GetPointer(&m_SampleProps.pbBuffer);
    m_SampleProps.lActual = sample->GetActualDataLength();
    m_SampleProps.cbBuffer = sample->GetSize();
    return S_OK;
}

HRESULT CBaseInputPin::CheckSampleType(IMediaSample* sample) {
    // Stopped or flushing: the receiving code answers that by itself.
    if (CheckStreaming() != S_OK)
        return S_OK;
    // Read from the sample itself, so this check does not depend on ReadSampleProperties having
    // run.
    AM_MEDIA_TYPE* carried = nullptr;
    if (sample->GetMediaType(&carried) != S_OK || !carried)
        return S_OK;
    HRESULT copied = S_OK;
    CMediaType type(*carried, &copied);
    DeleteMediaType(carried);
    if (FAILED(copied))
        return copied;
    if (CheckMediaType(&type) == S_OK)
        return S_OK;
    // The stream cannot go on: say why, let downstream finish, refuse the rest.
    m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
    // Sent before the error flag is raised, so that an override which consults CheckStreaming is
    // not turned away by that flag.
    EndOfStream();
    m_bRunTimeError = true;
    return VFW_E_INVALIDMEDIATYPE;
}

// S_OK means the sample may be processed. Other answers, including S_FALSE during a flush, go back
// to the caller unchanged.
HRESULT CBaseInputPin::Receive(IMediaSample* sample) {
    if (!sample)
        return E_POINTER;
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    hr = ReadSampleProperties(sample);
    if (FAILED(hr))
        return hr;
    if (m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED)
        return CheckSampleType(sample);
    return S_OK;
}

// Stops at the first sample not answered with S_OK and leaves it out of the count: of five samples
// with the third answered S_FALSE, *processed is 2 and the result is S_FALSE. A count of zero
// gives S_OK, and `samples` may then be null.
HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed) {
    if (!processed || (count > 0 && !samples))
        return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    while (*processed < count) {
        hr = Receive(samples[*processed]);
        if (hr != S_OK)
            break;
        ++*processed;
    }
    return hr;
}

// S_OK means Receive may block, S_FALSE that it does not. The answer comes from the peers of the
// filter's output pins; unconnected outputs and peers without IMemInputPin are passed over. With
// one output unconnected and another whose peer answers S_FALSE, the result is S_FALSE.
HRESULT CBaseInputPin::ReceiveCanBlock() {
    int outputs = 0;
    for (int i = 0, count = m_pFilter->GetPinCount(); i < count; ++i) {
        CBasePin* pin = m_pFilter->GetPin(i);
        PIN_DIRECTION direction;
        if (!pin || FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT)
            continue;
        ++outputs;
        IPin* peer = nullptr;
        if (pin->ConnectedTo(&peer) != S_OK)
            continue;
        IMemInputPin* memPin = nullptr;
        HRESULT hr = peer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&memPin));
        peer->Release();
        if (FAILED(hr))
            continue;
        hr = memPin->ReceiveCanBlock();
        memPin->Release();
        // Errors count as possible blocking too; a definite S_FALSE is the one answer that lets
        // the search go on.
        if (hr != S_FALSE)
            return S_OK;
    }
    // A renderer's Receive may always block; a filter whose outputs lead
    // nowhere blocking never does.
    return outputs == 0 ? S_OK : S_FALSE;
}

// Only raises the flag that makes CheckStreaming answer S_FALSE; nothing is passed downstream from
// here.
HRESULT CBaseInputPin::BeginFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing = TRUE;
    return S_OK;
}

HRESULT CBaseInputPin::EndFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing = FALSE;
    // A flush also ends the error state, so samples after it are judged afresh.
    m_bRunTimeError = false;
    return S_OK;
}

HRESULT CBaseInputPin::Notify(IBaseFilter*, Quality) { return S_OK; }

// Sends a quality message upstream: to the sink if one was set, otherwise to the connected output
// pin. VFW_E_NOT_FOUND means there was neither a sink nor a peer with IQualityControl.
HRESULT CBaseInputPin::PassNotify(Quality& quality) {
    IBaseFilter* self = static_cast<IBaseFilter*>(m_pFilter);
    if (m_pQSink)
        return m_pQSink->Notify(self, quality);
    IPin* peer = nullptr;
    if (ConnectedTo(&peer) != S_OK)
        return VFW_E_NOT_FOUND;
    IQualityControl* control = nullptr;
    HRESULT hr = peer->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&control));
    peer->Release();
    if (FAILED(hr))
        return VFW_E_NOT_FOUND;
    hr = control->Notify(self, quality);
    control->Release();
    return hr;
}

HRESULT CBaseInputPin::BreakConnect() {
    if (m_pAllocator) {
        // Upstream may still hold its own reference, so Release alone would not take the allocator
        // out of use. Clearing the pointer afterwards makes a repeated call harmless.
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
    m_bRunTimeError = false;
    m_bFlushing = FALSE;
    // Upstream may never have notified an allocator (the runtime's own pins
    // pass their samples on without one): nothing to decommit is no failure.
    if (!m_pAllocator)
        return S_OK;
    // Decommitting makes a GetBuffer call waiting for a free sample return with an error, so an
    // upstream thread blocked there can finish.
    return m_pAllocator->Decommit();
}
