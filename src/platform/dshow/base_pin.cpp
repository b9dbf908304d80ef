/*
 * Connects two DirectShow pins, settles their media type, takes the connection apart again and
 * enumerates a pin's types. Connect finds candidate types and hands them to AttemptConnection,
 * which runs the direction check, the type check, SetMediaType, the peer's ReceiveConnection and
 * CompleteConnect in that order. A failed attempt is undone before the next type is tried.
 * m_Connected says whether a connection stands; connectionLock_ guards changes to that pointer,
 * while m_pLock is held across the whole connect or disconnect. Derived pins take part by
 * overriding the checks, BreakConnect and CompleteConnect.
 */
#include "platform/dshow/base_pin.h"

#include <cwchar>
#include <new>

#include "codec/allocation.h"

namespace {

// A refusal that says nothing more specific than "no" becomes the one answer
// a connecting pin expects for a type it cannot take.
HRESULT TypeRefusal(HRESULT hr) {
    // Callers come here for anything but S_OK, so a success code such as S_FALSE is a refusal too;
    // returned as it is, it would look like a connection. E_OUTOFMEMORY passes through unchanged.
    if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return hr;
}

// Whether a failure tells more than "these types did not fit".
bool IsSpecificFailure(HRESULT hr) {
    // The type search uses this to choose which of many failures to report: E_OUTOFMEMORY is worth
    // keeping, E_FAIL is not.
    return hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED && hr != VFW_E_NO_ACCEPTABLE_TYPES;
}

}  // namespace

// The caller owns the copy. A null source gives an empty string, so success always comes with a
// readable pointer.
HRESULT AMGetWideString(LPCWSTR source, LPWSTR* copy) {
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    if (!source)
        source = L"";
    // A three-character string needs (3 + 1) * sizeof(WCHAR) bytes, which is 8 with two-byte
    // units.
    size_t bytes = (wcslen(source) + 1) * sizeof(WCHAR);
    *copy = static_cast<LPWSTR>(vantor::TaskMemAlloc(bytes));
    if (!*copy)
        return E_OUTOFMEMORY;
    memcpy(*copy, source, bytes);
    return S_OK;
}

// The filter is stored without a count: references to the pin are forwarded to the filter, so
// counting it here would keep it alive for good. The result is written only on failure, so the
// caller has to set it to a success value first.
CBasePin::CBasePin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR pinName,
                   PIN_DIRECTION direction)
    : CUnknown(objectName, nullptr), m_dir(direction), m_pLock(lock), m_pFilter(filter) {
    if (pinName) {
        size_t length = wcslen(pinName);
        m_pName = new (std::nothrow) WCHAR[length + 1];
        if (m_pName)
            wmemcpy(m_pName, pinName, length + 1);
        else if (result)
            *result = E_OUTOFMEMORY;
    }
}

CBasePin::~CBasePin() {
    // A filter that dies connected (a broken graph) must not leak its peer.
    if (m_Connected)
        m_Connected->Release();
    delete[] m_pName;
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IPin))
        return GetInterface(static_cast<IPin*>(this), object);
    if (IsEqualIID(riid, IID_IQualityControl))
        return GetInterface(static_cast<IQualityControl*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

// Pins live and die with their filter, so its count is theirs.
ULONG CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }

ULONG CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

// The new peer is counted before the old one is released, so storing the same pin twice is
// harmless. The old one is released only after connectionLock_ is dropped, because that call may
// run another filter's code, up to its destruction.
void CBasePin::SetConnected(IPin* pin) {
    if (pin)
        pin->AddRef();
    IPin* old;
    {
        CAutoLock lock(&connectionLock_);
        old = m_Connected;
        m_Connected = pin;
    }
    if (old)
        old->Release();
}

HRESULT CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
    if (!receivePin)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive)
        return VFW_E_NOT_STOPPED;
    if (!type)
        return AgreeMediaType(receivePin, nullptr);
    // The copy gives the caller's plain structure the CMediaType helpers used by the search.
    // Copying can fail, and nothing has been changed at that point.
    HRESULT copied = S_OK;
    CMediaType wanted(*type, &copied);
    if (FAILED(copied))
        return copied;
    return AgreeMediaType(receivePin, &wanted);
}

HRESULT CBasePin::AgreeMediaType(IPin* receivePin, const CMediaType* type) {
    // A complete type gets a single attempt whose failure is final. With a null or partial type
    // the search below runs, and a partial one then filters the offers.
    if (type && !type->IsPartiallySpecified()) {
        HRESULT hr = AttemptConnection(receivePin, type);
        return FAILED(hr) ? hr : S_OK;
    }
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    // With m_bTryMyTypesFirst false, round 0 compares true with false, so the peer's list is used;
    // round 1 compares false with false, so ours follows. With the flag true the order is
    // reversed.
    for (int round = 0; round < 2; ++round) {
        // The receiving pin's types first, unless we are told to prefer ours.
        bool ours = (round == 0) == m_bTryMyTypesFirst;
        IEnumMediaTypes* types = nullptr;
        HRESULT hr = ours ? EnumMediaTypes(&types) : receivePin->EnumMediaTypes(&types);
        // A peer that cannot list its types yet (VFW_E_NOT_CONNECTED) is no failure.
        if (FAILED(hr) || !types)
            continue;
        hr = TryMediaTypes(receivePin, type, types);
        types->Release();
        if (SUCCEEDED(hr))
            return S_OK;
        // The latest specific failure replaces an earlier one. If none turns up, the caller gets
        // VFW_E_NO_ACCEPTABLE_TYPES.
        if (IsSpecificFailure(hr))
            failure = hr;
    }
    return failure;
}

HRESULT CBasePin::TryMediaTypes(IPin* receivePin, const CMediaType* partial, IEnumMediaTypes* types) {
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    if (FAILED(types->Reset()))
        return failure;
    for (;;) {
        AM_MEDIA_TYPE* offered = nullptr;
        ULONG fetched = 0;
        // The normal end of the list, an error and an inconsistent answer from the peer's
        // enumerator all end the loop, and the failure noted so far is returned.
        if (types->Next(1, &offered, &fetched) != S_OK || fetched != 1 || !offered)
            break;
        HRESULT copied = S_OK;
        CMediaType candidate(*offered, &copied);
        // The enumerator's allocation is freed as soon as it is copied, so none of the exits below
        // can leak it.
        DeleteMediaType(offered);
        // Running out of memory ends the search, whereas a refused type only leads to the next
        // one.
        if (FAILED(copied))
            return copied;
        if (partial && !candidate.MatchesPartial(partial))
            continue;
        HRESULT hr = AttemptConnection(receivePin, &candidate);
        if (SUCCEEDED(hr))
            return S_OK;
        if (IsSpecificFailure(hr))
            failure = hr;
    }
    return failure;
}

HRESULT CBasePin::AttemptConnection(IPin* receivePin, const CMediaType* type) {
    HRESULT hr = CheckConnect(receivePin);
    if (FAILED(hr)) {
        // An override of CheckConnect may have kept something of the peer, and this is its chance
        // to let go. BreakConnect therefore has to cope with being called when nothing is
        // connected.
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(type);
    if (hr != S_OK) {
        BreakConnect();
        return TypeRefusal(hr);
    }
    // The peer is recorded before SetMediaType and ReceiveConnection, so overrides and calls
    // coming back from the peer already see it through ConnectedTo.
    SetConnected(receivePin);
    hr = SetMediaType(type);
    if (SUCCEEDED(hr)) {
        hr = receivePin->ReceiveConnection(static_cast<IPin*>(this), type);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(receivePin);
            if (SUCCEEDED(hr))
                return S_OK;
            // The peer took the connection: take it back.
            receivePin->Disconnect();
        }
    }
    // BreakConnect runs here after m_Connected has been cleared, while DisconnectInternal calls it
    // with the peer still set. An override must handle both cases.
    SetConnected(nullptr);
    m_mt.InitMediaType();
    BreakConnect();
    return hr;
}

// The receiving half of AttemptConnection, called by the connecting pin. It runs its own checks
// and stores its own copy of the type, then completes its side before the connector completes the
// other.
HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (!connector || !type)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive)
        return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(connector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    HRESULT copied = S_OK;
    CMediaType offered(*type, &copied);
    if (FAILED(copied)) {
        BreakConnect();
        return copied;
    }
    // The type is checked even if it came from this pin's own list, since the connector is free to
    // offer something else.
    hr = CheckMediaType(&offered);
    if (hr != S_OK) {
        BreakConnect();
        return TypeRefusal(hr);
    }
    SetConnected(connector);
    hr = SetMediaType(&offered);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(connector);
        if (SUCCEEDED(hr))
            return S_OK;
    }
    SetConnected(nullptr);
    m_mt.InitMediaType();
    BreakConnect();
    return hr;
}

// This ends only this pin's side; the peer needs a Disconnect call of its own.
HRESULT CBasePin::Disconnect() {
    CAutoLock lock(m_pLock);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    return DisconnectInternal();
}

// It neither locks nor checks the state, so the caller must hold m_pLock and decide whether
// disconnecting is allowed. S_FALSE means there was no connection.
HRESULT CBasePin::DisconnectInternal() {
    if (!m_Connected)
        return S_FALSE;
    // If this fails, the peer and the media type stay as they were.
    HRESULT hr = BreakConnect();
    if (FAILED(hr))
        return hr;
    SetConnected(nullptr);
    m_mt.InitMediaType();
    return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pin) {
    if (!pin)
        return E_POINTER;
    // Taking connectionLock_ instead of m_pLock lets another thread ask while a long connect is
    // running. The AddRef has to happen inside it, or SetConnected could release the peer first.
    CAutoLock lock(&connectionLock_);
    *pin = m_Connected;
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    m_Connected->AddRef();
    return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (!type)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    // The structure is initialised on this path too, so the caller is not left with stray pointers
    // in it.
    if (!m_Connected) {
        ::InitMediaType(type);
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(type, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) {
    if (!info)
        return E_POINTER;
    // The filter is counted for the caller, who has to release it.
    info->pFilter = m_pFilter;
    if (m_pFilter)
        m_pFilter->AddRef();
    info->achName[0] = L'\0';
    if (m_pName) {
        // A longer name is cut to MAX_PIN_NAME - 1 characters, and the terminator is written
        // separately because wcsncpy omits it when the space is full.
        wcsncpy(info->achName, m_pName, MAX_PIN_NAME - 1);
        info->achName[MAX_PIN_NAME - 1] = L'\0';
    }
    info->dir = m_dir;
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* direction) {
    if (!direction)
        return E_POINTER;
    *direction = m_dir;
    return S_OK;
}

HRESULT CBasePin::QueryId(LPWSTR* id) { return AMGetWideString(m_pName, id); }

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (!type)
        return E_POINTER;
    HRESULT copied = S_OK;
    CMediaType candidate(*type, &copied);
    if (FAILED(copied))
        return copied;
    HRESULT hr = CheckMediaType(&candidate);
    // A refusal is an answer here, not an error, so a failure such as VFW_E_TYPE_NOT_ACCEPTED
    // becomes S_FALSE.
    return FAILED(hr) ? S_FALSE : hr;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (!types)
        return E_POINTER;
    *types = nullptr;
    CEnumMediaTypes* enumerator = new (std::nothrow) CEnumMediaTypes(this, nullptr);
    if (!enumerator)
        return E_OUTOFMEMORY;
    return GetInterface(static_cast<IEnumMediaTypes*>(enumerator), reinterpret_cast<void**>(types));
}

HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT CBasePin::EndOfStream() { return S_OK; }

HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    m_tStart = start;
    m_tStop = stop;
    m_dRate = rate;
    return S_OK;
}

HRESULT CBasePin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

HRESULT CBasePin::SetSink(IQualityControl* sink) {
    m_pQSink = sink;
    return S_OK;
}

LONG CBasePin::GetMediaTypeVersion() { return m_TypeVersion; }

void CBasePin::IncrementTypeVersion() { InterlockedIncrement(&m_TypeVersion); }

HRESULT CBasePin::Active() { return S_OK; }

// CBaseFilter::Stop calls this on connected pins, so an error flag from one run does not reach the
// next. An override has to call it to keep that.
HRESULT CBasePin::Inactive() {
    m_bRunTimeError = false;
    return S_OK;
}

HRESULT CBasePin::Run(REFERENCE_TIME) { return S_OK; }

HRESULT CBasePin::SetMediaType(const CMediaType* type) { return m_mt.Set(*type); }

// Two pins fit only if their directions differ: output to output gives VFW_E_INVALID_DIRECTION.
HRESULT CBasePin::CheckConnect(IPin* pin) {
    PIN_DIRECTION direction;
    HRESULT hr = pin->QueryDirection(&direction);
    if (FAILED(hr))
        return hr;
    return direction == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }

HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }

// The base pin offers no types. Since VFW_S_NO_MORE_ITEMS is a success code, the enumerator
// compares with S_OK instead of using SUCCEEDED.
HRESULT CBasePin::GetMediaType(int, CMediaType*) { return VFW_S_NO_MORE_ITEMS; }

// --- CEnumMediaTypes ---

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pin, CEnumMediaTypes* source)
    : CUnknown(L"CEnumMediaTypes", nullptr), pin_(pin), version_(pin->GetMediaTypeVersion()) {
    pin_->AddRef();
    // A clone keeps the source's version, not the current one, so a change in between still shows
    // up as out of sync.
    if (source) {
        position_ = source->position_;
        version_ = source->version_;
    }
}

CEnumMediaTypes::~CEnumMediaTypes() { pin_->Release(); }

HRESULT CEnumMediaTypes::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IEnumMediaTypes))
        return GetInterface(static_cast<IEnumMediaTypes*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT CEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
    if (!types)
        return E_POINTER;
    if (count > 1 && !fetched)
        return E_INVALIDARG;
    if (fetched)
        *fetched = 0;
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG done = 0;
    while (done < count) {
        CMediaType type;
        // Types are asked for by index at each step and not stored, so a position only means
        // something while the type version is unchanged.
        if (pin_->GetMediaType(position_, &type) != S_OK)
            break;
        AM_MEDIA_TYPE* copy = CreateMediaType(&type);
        if (!copy) {
            // Hand back nothing rather than a partial answer the caller may misread.
            for (ULONG i = 0; i < done; ++i) {
                DeleteMediaType(types[i]);
                types[i] = nullptr;
            }
            // If the third copy fails after starting at position 3, position_ is 5 and done is 2,
            // so it returns to 3 and the same types can be fetched again. The fetched count is
            // still 0.
            position_ -= static_cast<int>(done);
            return E_OUTOFMEMORY;
        }
        types[done++] = copy;
        ++position_;
    }
    if (fetched)
        *fetched = done;
    return done == count ? S_OK : S_FALSE;
}

HRESULT CEnumMediaTypes::Skip(ULONG count) {
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    // The number of types is not known, so each position is probed. With 4 types and position_ at
    // 2, Skip(5) stops at 4 and returns S_FALSE.
    for (; count > 0; --count) {
        CMediaType type;
        if (pin_->GetMediaType(position_, &type) != S_OK)
            return S_FALSE;
        ++position_;
    }
    return S_OK;
}

HRESULT CEnumMediaTypes::Reset() {
    position_ = 0;
    // Adopting the pin's current version makes an out-of-sync enumerator usable again.
    version_ = pin_->GetMediaTypeVersion();
    return S_OK;
}

HRESULT CEnumMediaTypes::Clone(IEnumMediaTypes** clone) {
    if (!clone)
        return E_POINTER;
    *clone = nullptr;
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    CEnumMediaTypes* copy = new (std::nothrow) CEnumMediaTypes(pin_, this);
    if (!copy)
        return E_OUTOFMEMORY;
    return GetInterface(static_cast<IEnumMediaTypes*>(copy), reinterpret_cast<void**>(clone));
}
