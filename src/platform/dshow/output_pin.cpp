/*
 * Links an output pin to a downstream IMemInputPin, settles the allocator both sides use and
 * forwards samples and stream events to the peer. CheckConnect stores the peer's interface first,
 * because CompleteConnect needs it to run DecideAllocator, whose result lands in m_pAllocator.
 * Active must commit that allocator before a CMemoryAllocator gives GetDeliveryBuffer any sample,
 * and Inactive decommits it. Samples travel through m_pInputPin, while end of stream, flushes and
 * segments go to m_Connected. BreakConnect drops both the allocator and the interface.
 */
#include "platform/dshow/output_pin.h"

#include "platform/dshow/memory_allocator.h"

CBaseOutputPin::CBaseOutputPin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                               LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, result, pinName, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() {
    if (m_pAllocator)
        m_pAllocator->Release();
    if (m_pInputPin)
        m_pInputPin->Release();
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pin) {
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr))
        return hr;
    IMemInputPin* memPin = nullptr;
    // The reference QueryInterface gives is the one m_pInputPin keeps. A pointer from an earlier
    // check is released only after this call succeeds, so a refusal leaves the stored one as it
    // was.
    hr = pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&memPin));
    if (FAILED(hr))
        return hr;
    if (m_pInputPin)
        m_pInputPin->Release();
    m_pInputPin = memPin;
    return S_OK;
}

HRESULT CBaseOutputPin::BreakConnect() {
    // Decommit comes before Release because it wakes a thread waiting in
    // CMemoryAllocator::GetBuffer, and the pointer is gone afterwards.
    if (m_pAllocator) {
        // Samples still out keep the allocator alive until they come back.
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) {
    if (!m_pInputPin)
        return E_UNEXPECTED;
    return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
    *allocator = nullptr;
    ALLOCATOR_PROPERTIES required{};
    // Most pins have no requirements (E_NOTIMPL); the request stays empty then.
    if (FAILED(pin->GetAllocatorRequirements(&required)))
        required = ALLOCATOR_PROPERTIES{};
    // The runtime's allocator refuses an alignment of 0 (VFW_E_BADALIGN).
    if (required.cbAlign < 1)
        required.cbAlign = 1;

    // The peer's allocator must pass all three steps: be offered, accept the sizes and be
    // notified. A failure in one of them leads to our own allocator, and its error is overwritten
    // by the second attempt's result.
    HRESULT hr = pin->GetAllocator(allocator);
    if (SUCCEEDED(hr) && *allocator) {
        // Each attempt works on a fresh copy, so changes DecideBufferSize makes for the first
        // allocator don't leak into the request for the second.
        ALLOCATOR_PROPERTIES request = required;
        hr = DecideBufferSize(*allocator, &request);
        if (SUCCEEDED(hr)) {
            hr = pin->NotifyAllocator(*allocator, FALSE);
            if (SUCCEEDED(hr))
                return S_OK;
        }
    }
    if (*allocator) {
        (*allocator)->Release();
        *allocator = nullptr;
    }

    // The downstream pin has no allocator (or not one that suits us): our own.
    hr = InitAllocator(allocator);
    if (SUCCEEDED(hr)) {
        ALLOCATOR_PROPERTIES request = required;
        hr = DecideBufferSize(*allocator, &request);
        if (SUCCEEDED(hr)) {
            hr = pin->NotifyAllocator(*allocator, FALSE);
            if (SUCCEEDED(hr))
                return S_OK;
        }
    }
    // On failure the caller gets null and owns nothing; on success it owns one reference.
    if (*allocator) {
        (*allocator)->Release();
        *allocator = nullptr;
    }
    return hr;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** allocator) {
    // Ours rather than the runtime's: no kernel call per sample, and a sample
    // that downstream still holds when we let the allocator go stays valid
    // (the runtime's frees its buffer under Wine).
    return CMemoryAllocator::Create(allocator);
}

HRESULT CBaseOutputPin::GrowBuffers(LONG bytes) {
    if (!m_pInputPin || !m_pAllocator)
        return VFW_E_NOT_CONNECTED;
    // With 4096-byte buffers, a request for 4000 ends here with S_FALSE and one for 5000 goes on.
    // The count is only compared: the new size has to come from DecideBufferSize.
    ALLOCATOR_PROPERTIES held{};
    if (SUCCEEDED(m_pAllocator->GetProperties(&held)) && held.cbBuffer >= bytes)
        return S_FALSE;
    // CMemoryAllocator refuses SetProperties while committed, so this must precede the
    // negotiation. The result goes into a local, which keeps the old allocator at hand for the
    // failure path.
    m_pAllocator->Decommit();
    IMemAllocator* grown = nullptr;
    HRESULT hr = DecideAllocator(m_pInputPin, &grown);
    if (FAILED(hr)) {
        m_pAllocator->Commit();
        return hr;
    }
    // Samples still out keep the old allocator alive until they come back.
    m_pAllocator->Release();
    // DecideAllocator returned a reference of its own even if it chose the same allocator again,
    // so the Release above cannot destroy it.
    m_pAllocator = grown;
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                          DWORD flags) {
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    if (!m_pAllocator)
        return E_NOINTERFACE;
    return m_pAllocator->GetBuffer(sample, start, stop, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
    if (!m_pInputPin)
        return VFW_E_NOT_CONNECTED;
    // The peer's answer passes through unchanged; CBaseInputPin gives S_FALSE while flushing, so a
    // caller has to look beyond FAILED.
    return m_pInputPin->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
    IPin* peer = m_Connected;
    if (!peer)
        return VFW_E_NOT_CONNECTED;
    return peer->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    IPin* peer = m_Connected;
    if (!peer)
        return VFW_E_NOT_CONNECTED;
    return peer->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    IPin* peer = m_Connected;
    if (!peer)
        return VFW_E_NOT_CONNECTED;
    return peer->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    IPin* peer = m_Connected;
    if (!peer)
        return VFW_E_NOT_CONNECTED;
    return peer->NewSegment(start, stop, rate);
}

HRESULT CBaseOutputPin::Active() {
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
    // Cleared before the allocator check, so that a pin without an allocator is reset too.
    m_bRunTimeError = false;
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::EndOfStream() { return E_UNEXPECTED; }

HRESULT CBaseOutputPin::BeginFlush() { return E_UNEXPECTED; }

HRESULT CBaseOutputPin::EndFlush() { return E_UNEXPECTED; }

bool IsQuietDeliveryFailure(HRESULT hr) {
    return hr == VFW_E_WRONG_STATE || hr == VFW_E_NOT_COMMITTED || hr == VFW_E_NOT_CONNECTED ||
           hr == VFW_E_RUNTIME_ERROR || hr == VFW_E_INVALIDMEDIATYPE;
}
