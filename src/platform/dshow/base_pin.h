// CBasePin: IPin and IQualityControl for a pin owned by a CBaseFilter, with the
// whole connection negotiation; CEnumMediaTypes enumerates a pin's preferred
// types through its GetMediaType positions.
#pragma once

#include "mediatype/media_type.h"
#include "platform/dshow/base_filter.h"

class CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
    // `lock` is the filter lock (connections and state); `pinName` is copied.
    // A pin lives as long as its filter and counts its references there.
    CBasePin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR pinName,
             PIN_DIRECTION direction);
    ~CBasePin() override;

    DECLARE_IUNKNOWN
    // IPin, IQualityControl, then IUnknown.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    // IPin
    // Negotiates the type itself: a full `type` is tried as it is; a null or
    // partial one (GUID_NULL fields match anything) picks the first of the
    // receiving pin's types, then of ours, that both pins accept.
    HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override = 0;
    HRESULT STDMETHODCALLTYPE EndFlush() override = 0;
    // Stores the segment (CurrentStartTime, CurrentStopTime, CurrentRate).
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // IQualityControl
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality quality) override;
    HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* sink) override;

    BOOL IsConnected() { return m_Connected != nullptr; }
    // The peer, no reference added; null when unconnected.
    IPin* GetConnected() { return m_Connected; }
    BOOL IsStopped() { return m_pFilter->m_State == State_Stopped; }
    CMediaType& CurrentMediaType() { return m_mt; }
    LPWSTR Name() { return m_pName; }

    REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
    REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
    double CurrentRate() const { return m_dRate; }

    virtual LONG GetMediaTypeVersion();
    void IncrementTypeVersion();
    BOOL CanReconnectWhenActive() { return m_bCanReconnectWhenActive; }
    void SetReconnectWhenActive(bool reconnect) { m_bCanReconnectWhenActive = reconnect; }

    // Called by the filter for connected pins: Stopped to Paused, Paused to
    // Running (with the stream's start time), and back to Stopped.
    virtual HRESULT Active();
    virtual HRESULT Inactive();
    virtual HRESULT Run(REFERENCE_TIME start);

    // S_OK accepts the type; anything else refuses it.
    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    // The agreed type; stored in CurrentMediaType.
    virtual HRESULT SetMediaType(const CMediaType* type);
    // Before a connection is attempted; the base checks the peer's direction.
    virtual HRESULT CheckConnect(IPin* pin);
    // Undoes CheckConnect and whatever a failed or ended connection left.
    virtual HRESULT BreakConnect();
    // After both pins agreed on the type.
    virtual HRESULT CompleteConnect(IPin* receivePin);
    // Preferred type `position` (from 0); VFW_S_NO_MORE_ITEMS past the end.
    // May be asked at any time, from any thread.
    virtual HRESULT GetMediaType(int position, CMediaType* type);

    HRESULT DisconnectInternal();

protected:
    virtual HRESULT AgreeMediaType(IPin* receivePin, const CMediaType* type);
    virtual HRESULT TryMediaTypes(IPin* receivePin, const CMediaType* partial, IEnumMediaTypes* types);
    virtual HRESULT AttemptConnection(IPin* receivePin, const CMediaType* type);

    WCHAR* m_pName = nullptr;
    IPin* m_Connected = nullptr;  // referenced
    PIN_DIRECTION m_dir;
    CCritSec* m_pLock;
    bool m_bRunTimeError = false;
    bool m_bCanReconnectWhenActive = false;
    bool m_bTryMyTypesFirst = false;
    CBaseFilter* m_pFilter;
    IQualityControl* m_pQSink = nullptr;  // not referenced
    LONG m_TypeVersion = 1;
    CMediaType m_mt;
    CRefTime m_tStart;
    CRefTime m_tStop{MAXLONGLONG};
    double m_dRate = 1.0;

private:
    void SetConnected(IPin* pin);

    // Guards m_Connected alone, so ConnectedTo never waits for the filter lock.
    CCritSec connectionLock_;
};

// The preferred types of a pin, by position; each step fails with
// VFW_E_ENUM_OUT_OF_SYNC once the pin's type version changed.
class CEnumMediaTypes : public CUnknown, public IEnumMediaTypes {
public:
    // Holds a reference on the pin (so on its filter).
    CEnumMediaTypes(CBasePin* pin, CEnumMediaTypes* source);
    ~CEnumMediaTypes() override;

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    // Each type handed out is the caller's (DeleteMediaType).
    HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** clone) override;

private:
    bool OutOfSync() const { return version_ != pin_->GetMediaTypeVersion(); }

    CBasePin* pin_;
    int position_ = 0;
    LONG version_;
};

// A task-memory copy of `source`, for QueryId and QueryVendorInfo answers.
HRESULT AMGetWideString(LPCWSTR source, LPWSTR* copy);
