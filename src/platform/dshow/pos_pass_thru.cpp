/*
 * Answers seeking and position calls by handing them to whatever pin is connected to the input
 * pin. Each forwarded call goes through Forward, which asks GetPeer for the upstream interface,
 * makes one call on it and releases it. Nothing about the peer is cached, so a reconnected pin is
 * picked up by the next call, and positions, formats and rates live upstream. An owner may create
 * the object through QueryLazily, which fills a slot that Destroy later empties. The IDispatch
 * methods are the exception: they answer locally and offer no type information.
 */
#include "platform/dshow/pos_pass_thru.h"

#include <new>

// The HRESULT argument is ignored because construction does nothing that can fail. The input pin
// pointer takes no reference, so the owner must destroy this object before the pin.
CPosPassThru::CPosPassThru(const wchar_t* name, IUnknown* outer, HRESULT*, IPin* inputPin)
    : CUnknown(name, outer), inputPin_(inputPin) {}

// Handles the interfaces implemented here and leaves the rest, IUnknown included, to CUnknown.
HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IMediaSeeking))
        return GetInterface(static_cast<IMediaSeeking*>(this), object);
    // IMediaPosition derives from IDispatch, so one pointer serves both requests.
    if (IsEqualIID(riid, IID_IMediaPosition) || IsEqualIID(riid, IID_IDispatch))
        return GetInterface(static_cast<IMediaPosition*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

// Reads the slot, creates the object if the slot is empty, then queries the object that ended up
// there. If the query itself fails, the new object still stays in the slot for later queries and
// must still go through Destroy.
HRESULT CPosPassThru::QueryLazily(CPosPassThru** slot, IUnknown* outer, IPin* inputPin, REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    CPosPassThru* passThru = *slot;
    if (!passThru) {
        HRESULT hr = S_OK;
        CPosPassThru* made = new (std::nothrow) CPosPassThru(L"CPosPassThru", outer, &hr, inputPin);
        if (!made)
            return E_OUTOFMEMORY;
        // This reference belongs to the slot and is taken before the object is published, so
        // another thread that sees the pointer finds it already owned. Destroy gives it back.
        made->NonDelegatingAddRef();
        // Two threads may ask at once: the first one's object stays.
        passThru = static_cast<CPosPassThru*>(
            InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(slot), made, nullptr));
        // The exchange returns the slot's earlier value. Null means our object was stored;
        // otherwise another thread won, so ours is released and the winner's is used.
        if (passThru)
            made->NonDelegatingRelease();
        else
            passThru = made;
    }
    // The non-delegating query is needed here: the delegating one would go to the outer object,
    // which may route the same request back to this function.
    return passThru->NonDelegatingQueryInterface(riid, object);
}

// Accepts an empty slot, and nulls the slot so that a second call does nothing. It drops the
// slot's own reference, so it uses the non-delegating release.
void CPosPassThru::Destroy(CPosPassThru*& passThru) {
    if (passThru)
        passThru->NonDelegatingRelease();
    passThru = nullptr;
}

// On success the caller owns one reference to the peer interface and must release it. Both an
// unconnected pin and a peer without the interface come back as E_NOTIMPL, with the output set to
// null.
HRESULT CPosPassThru::GetPeer(REFIID riid, void** peer) {
    *peer = nullptr;
    IPin* connected = nullptr;
    if (inputPin_->ConnectedTo(&connected) != S_OK || !connected)
        return E_NOTIMPL;
    HRESULT hr = connected->QueryInterface(riid, peer);
    // ConnectedTo returned a referenced pin. The interface just obtained holds its own reference,
    // so the pin's can go now.
    connected->Release();
    if (FAILED(hr)) {
        *peer = nullptr;
        // The peer's own code, such as E_NOINTERFACE, is replaced so that callers see one answer
        // for seeking that is not available.
        return E_NOTIMPL;
    }
    return S_OK;
}

// Interface must be the type that riid identifies, since the peer pointer is filled through a void
// cast. The callable runs at most once, synchronously, so the lambdas below can capture their
// arguments by reference.
template <typename Interface, typename Call>
HRESULT CPosPassThru::Forward(REFIID riid, Call call) {
    Interface* peer = nullptr;
    HRESULT hr = GetPeer(riid, reinterpret_cast<void**>(&peer));
    if (FAILED(hr))
        return hr;
    // The peer's result is returned unchanged, success codes such as S_FALSE included. The
    // reference from GetPeer is held until the call has returned.
    hr = call(peer);
    peer->Release();
    return hr;
}

// --- IMediaSeeking ---

HRESULT CPosPassThru::GetCapabilities(DWORD* capabilities) {
    return Forward<IMediaSeeking>(IID_IMediaSeeking,
                                  [&](IMediaSeeking* peer) { return peer->GetCapabilities(capabilities); });
}

// The mask is both input and output: the peer reads the requested capabilities and writes back
// those it has.
HRESULT CPosPassThru::CheckCapabilities(DWORD* capabilities) {
    return Forward<IMediaSeeking>(IID_IMediaSeeking,
                                  [&](IMediaSeeking* peer) { return peer->CheckCapabilities(capabilities); });
}

HRESULT CPosPassThru::IsFormatSupported(const GUID* format) {
    return Forward<IMediaSeeking>(IID_IMediaSeeking,
                                  [&](IMediaSeeking* peer) { return peer->IsFormatSupported(format); });
}

HRESULT CPosPassThru::QueryPreferredFormat(GUID* format) {
    return Forward<IMediaSeeking>(IID_IMediaSeeking,
                                  [&](IMediaSeeking* peer) { return peer->QueryPreferredFormat(format); });
}

HRESULT CPosPassThru::GetTimeFormat(GUID* format) {
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking* peer) { return peer->GetTimeFormat(format); });
}

HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* format) {
    return Forward<IMediaSeeking>(IID_IMediaSeeking,
                                  [&](IMediaSeeking* peer) { return peer->IsUsingTimeFormat(format); });
}

// The format is set on the peer and not recorded here, so after a reconnection GetTimeFormat
// reports the new peer's format.
HRESULT CPosPassThru::SetTimeFormat(const GUID* format) {
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking* peer) { return peer->SetTimeFormat(format); });
}

HRESULT CPosPassThru::GetDuration(LONGLONG* duration) {
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking* peer) { return peer->GetDuration(duration); });
}

HRESULT CPosPassThru::GetStopPosition(LONGLONG* stop) {
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking* peer) { return peer->GetStopPosition(stop); });
}

HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* current) {
    return Forward<IMediaSeeking>(IID_IMediaSeeking,
                                  [&](IMediaSeeking* peer) { return peer->GetCurrentPosition(current); });
}

HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                        const GUID* sourceFormat) {
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking* peer) {
        return peer->ConvertTimeFormat(target, targetFormat, source, sourceFormat);
    });
}

// The caller's own pointers go upstream, so any position the peer writes back reaches the caller
// directly.
HRESULT CPosPassThru::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking* peer) {
        return peer->SetPositions(current, currentFlags, stop, stopFlags);
    });
}

HRESULT CPosPassThru::GetPositions(LONGLONG* current, LONGLONG* stop) {
    return Forward<IMediaSeeking>(IID_IMediaSeeking,
                                  [&](IMediaSeeking* peer) { return peer->GetPositions(current, stop); });
}

HRESULT CPosPassThru::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
    return Forward<IMediaSeeking>(IID_IMediaSeeking,
                                  [&](IMediaSeeking* peer) { return peer->GetAvailable(earliest, latest); });
}

HRESULT CPosPassThru::SetRate(double rate) {
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking* peer) { return peer->SetRate(rate); });
}

HRESULT CPosPassThru::GetRate(double* rate) {
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking* peer) { return peer->GetRate(rate); });
}

HRESULT CPosPassThru::GetPreroll(LONGLONG* preroll) {
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking* peer) { return peer->GetPreroll(preroll); });
}

// --- IDispatch ---

HRESULT CPosPassThru::GetTypeInfoCount(UINT* count) {
    // A count of zero tells automation clients that there is no type information, which agrees
    // with the E_NOTIMPL of GetTypeInfo.
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

// The output is cleared when given, so a caller that ignores the error does not use a stale
// pointer.
HRESULT CPosPassThru::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

HRESULT CPosPassThru::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT CPosPassThru::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) { return E_NOTIMPL; }

// --- IMediaPosition ---

HRESULT CPosPassThru::get_Duration(REFTIME* length) {
    return Forward<IMediaPosition>(IID_IMediaPosition,
                                   [&](IMediaPosition* peer) { return peer->get_Duration(length); });
}

// REFTIME is a double in seconds and goes to the peer's IMediaPosition as it is: 2.5 stays 2.5 and
// is not turned into 25000000 units of 100 ns for IMediaSeeking. A peer with only IMediaSeeking
// therefore yields E_NOTIMPL here.
HRESULT CPosPassThru::put_CurrentPosition(REFTIME time) {
    return Forward<IMediaPosition>(IID_IMediaPosition,
                                   [&](IMediaPosition* peer) { return peer->put_CurrentPosition(time); });
}

HRESULT CPosPassThru::get_CurrentPosition(REFTIME* time) {
    return Forward<IMediaPosition>(IID_IMediaPosition,
                                   [&](IMediaPosition* peer) { return peer->get_CurrentPosition(time); });
}

HRESULT CPosPassThru::get_StopTime(REFTIME* time) {
    return Forward<IMediaPosition>(IID_IMediaPosition, [&](IMediaPosition* peer) { return peer->get_StopTime(time); });
}

HRESULT CPosPassThru::put_StopTime(REFTIME time) {
    return Forward<IMediaPosition>(IID_IMediaPosition, [&](IMediaPosition* peer) { return peer->put_StopTime(time); });
}

HRESULT CPosPassThru::get_PrerollTime(REFTIME* time) {
    return Forward<IMediaPosition>(IID_IMediaPosition,
                                   [&](IMediaPosition* peer) { return peer->get_PrerollTime(time); });
}

HRESULT CPosPassThru::put_PrerollTime(REFTIME time) {
    return Forward<IMediaPosition>(IID_IMediaPosition,
                                   [&](IMediaPosition* peer) { return peer->put_PrerollTime(time); });
}

// Uses the peer's IMediaPosition, while SetRate uses its IMediaSeeking; whether the two rates
// agree is up to the peer.
HRESULT CPosPassThru::put_Rate(double rate) {
    return Forward<IMediaPosition>(IID_IMediaPosition, [&](IMediaPosition* peer) { return peer->put_Rate(rate); });
}

HRESULT CPosPassThru::get_Rate(double* rate) {
    return Forward<IMediaPosition>(IID_IMediaPosition, [&](IMediaPosition* peer) { return peer->get_Rate(rate); });
}

HRESULT CPosPassThru::CanSeekForward(LONG* canSeek) {
    return Forward<IMediaPosition>(IID_IMediaPosition,
                                   [&](IMediaPosition* peer) { return peer->CanSeekForward(canSeek); });
}

HRESULT CPosPassThru::CanSeekBackward(LONG* canSeek) {
    return Forward<IMediaPosition>(IID_IMediaPosition,
                                   [&](IMediaPosition* peer) { return peer->CanSeekBackward(canSeek); });
}
