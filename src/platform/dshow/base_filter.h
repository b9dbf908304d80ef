// CBaseFilter: IBaseFilter over a fixed set of pins that a derived class hands
// out by index, with the state machine, the reference clock and the graph's
// event sink; CEnumPins enumerates its pins.
#pragma once

#include "platform/dshow/critsec.h"
#include "platform/dshow/reftime.h"
#include "platform/dshow/setup.h"
#include "platform/dshow/unknown.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
    friend class CBasePin;

public:
    // `lock` is the filter lock: it serialises state changes and connections
    // and must outlive the filter (derived classes usually own it).
    CBaseFilter(const wchar_t* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid);
    CBaseFilter(const wchar_t* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid, HRESULT* result);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN

    // IBaseFilter, IMediaFilter, IPersist, IAMovieSetup, then IUnknown.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    // IPersist
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;

    // IMediaFilter
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    // Answers the last state it was told at once; the graph polls with timeout 0.
    HRESULT STDMETHODCALLTYPE GetState(DWORD milliseconds, FILTER_STATE* state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;

    // IBaseFilter
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
    // The graph owns the filter, so the filter keeps it (and its event sink)
    // without a reference.
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* vendorInfo) override;

    // IAMovieSetup: registers the filter with the filter mapper from
    // GetSetupData; S_FALSE when there is none.
    HRESULT STDMETHODCALLTYPE Register() override;
    HRESULT STDMETHODCALLTYPE Unregister() override;
    virtual LPAMOVIESETUP_FILTER GetSetupData() { return nullptr; }

    // The time since Run's start time on the reference clock; VFW_E_NO_CLOCK without one.
    virtual HRESULT StreamTime(CRefTime& streamTime);
    BOOL IsActive();
    BOOL IsStopped();

    // To the graph's IMediaEventSink; E_NOTIMPL outside a graph. EC_COMPLETE
    // carries this filter as its second parameter.
    HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2);
    IFilterGraph* GetFilterGraph() { return m_pGraph; }
    // Asks the graph to reconnect `pin` (with `type` when the graph can take one).
    HRESULT ReconnectPin(IPin* pin, const AM_MEDIA_TYPE* type);

    virtual LONG GetPinVersion();
    void IncrementPinVersion();

    virtual int GetPinCount() = 0;
    // Pin `n`, no reference added; null when there is no such pin.
    virtual CBasePin* GetPin(int n) = 0;

protected:
    FILTER_STATE m_State = State_Stopped;
    IReferenceClock* m_pClock = nullptr;  // held with a reference
    CRefTime m_tStart;
    CLSID m_clsid;
    CCritSec* m_pLock;
    WCHAR* m_pName = nullptr;            // the name the graph gave us (owned copy)
    IFilterGraph* m_pGraph = nullptr;    // not referenced
    IMediaEventSink* m_pSink = nullptr;  // not referenced
    LONG m_PinVersion = 1;
};

// Enumerates a filter's pins as they were when it was made (or reset); each
// step fails with VFW_E_ENUM_OUT_OF_SYNC once the filter's pin set changed.
class CEnumPins : public CUnknown, public IEnumPins {
public:
    // Holds a reference on the filter. On failure `*result` is E_OUTOFMEMORY.
    CEnumPins(CBaseFilter* filter, CEnumPins* source, HRESULT* result);
    ~CEnumPins() override;

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** clone) override;

private:
    HRESULT TakeSnapshot();
    void ReleaseSnapshot();
    bool OutOfSync() const { return version_ != filter_->GetPinVersion(); }

    CBaseFilter* filter_;
    IPin** pins_ = nullptr;  // referenced
    int count_ = 0;
    int position_ = 0;
    LONG version_ = 0;
};
