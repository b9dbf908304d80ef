/*
 * Runs a DirectShow filter's state changes, graph membership, clock and mapper registration, and
 * enumerates its pins. Starting and stopping happen under the filter lock and are passed on to the
 * connected pins, which the derived class hands out through GetPinCount and GetPin. Run goes
 * through Pause when the filter is stopped, so pins get Active before Run. The enumerator works on
 * a counted copy of the pin list and compares pin versions, so code that changes the pin set has
 * to raise the version with IncrementPinVersion.
 */
#include "platform/dshow/base_filter.h"

#include <evcode.h>

#include <cwchar>
#include <new>

#include "platform/dshow/base_pin.h"

namespace {

// The copy includes the terminator and is freed with delete[]; null means memory ran out. The name
// itself must not be null, since its length is taken at once.
WCHAR* CopyName(LPCWSTR name) {
    size_t length = wcslen(name);
    WCHAR* copy = new (std::nothrow) WCHAR[length + 1];
    if (copy)
        wmemcpy(copy, name, length + 1);
    return copy;
}

// A version-1 REGFILTER2 points straight at the setup record's pins (they are
// the mapper's REGFILTERPINS).
HRESULT RegisterWithMapper(const AMOVIESETUP_FILTER& setup, bool registering) {
    // S_FALSE, for a thread that is already initialised, is a success too and needs its own
    // CoUninitialize. A failure, such as a thread set up with another apartment model, does not
    // stop the work but must not be balanced at the end.
    HRESULT init = CoInitialize(nullptr);
    IFilterMapper2* mapper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void**>(&mapper));
    if (SUCCEEDED(hr)) {
        // The old entry is removed even when registering, so that the new record replaces it as a
        // whole. In that case the result returned is the one from RegisterFilter.
        hr = mapper->UnregisterFilter(nullptr, nullptr, *setup.clsID);
        // Removing a registration that does not exist is no failure.
        if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
            hr = S_OK;
        if (registering) {
            REGFILTER2 filter{};
            filter.dwVersion = 1;
            filter.dwMerit = setup.dwMerit;
            filter.cPins = setup.nPins;
            filter.rgPins = setup.lpPin;
            hr = mapper->RegisterFilter(*setup.clsID, setup.strName, nullptr, nullptr, nullptr, &filter);
        }
        // The mapper must go before CoUninitialize, which may unload the server that implements
        // it.
        mapper->Release();
    }
    if (SUCCEEDED(init))
        CoUninitialize();
    return hr;
}

}  // namespace

// Only the address of the lock is stored here, so a derived class may pass a member of its own
// that is not constructed yet.
CBaseFilter::CBaseFilter(const wchar_t* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid)
    : CUnknown(name, outer), m_clsid(clsid), m_pLock(lock) {}

// The result pointer is ignored, so whatever the caller stored there stays.
CBaseFilter::CBaseFilter(const wchar_t* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid, HRESULT*)
    : CBaseFilter(name, outer, lock, clsid) {}

CBaseFilter::~CBaseFilter() {
    delete[] m_pName;
    if (m_pClock)
        m_pClock->Release();
}

// The casts matter because IBaseFilter and IAMovieSetup are separate bases with their own vtable
// pointers. An id not listed here goes on to CUnknown.
HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IBaseFilter))
        return GetInterface(static_cast<IBaseFilter*>(this), object);
    if (IsEqualIID(riid, IID_IMediaFilter))
        return GetInterface(static_cast<IMediaFilter*>(this), object);
    if (IsEqualIID(riid, IID_IPersist))
        return GetInterface(static_cast<IPersist*>(this), object);
    if (IsEqualIID(riid, IID_IAMovieSetup))
        return GetInterface(static_cast<IAMovieSetup*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = m_clsid;
    return S_OK;
}

// Every connected pin gets Inactive even after one has failed, and the filter ends up stopped in
// any case. The first failure is reported: pins answering S_OK, E_FAIL and E_ABORT give E_FAIL.
HRESULT CBaseFilter::Stop() {
    CAutoLock lock(m_pLock);
    HRESULT result = S_OK;
    if (m_State != State_Stopped) {
        for (int i = 0, count = GetPinCount(); i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Inactive();
                if (FAILED(hr) && SUCCEEDED(result))
                    result = hr;
            }
        }
    }
    m_State = State_Stopped;
    return result;
}

HRESULT CBaseFilter::Pause() {
    CAutoLock lock(m_pLock);
    // Pins are started only on the way up from stopped. Coming from running, just the state
    // changes and no pin is called.
    if (m_State == State_Stopped) {
        int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (!pin || !pin->IsConnected())
                continue;
            HRESULT hr = pin->Active();
            // Only the connected pins before the failing one are taken back: if pin 2 fails, pins
            // 0 and 1 get Inactive. The filter is still stopped then, because m_State is written
            // last.
            if (FAILED(hr)) {
                // Leave no pin half started.
                for (int j = 0; j < i; ++j) {
                    CBasePin* started = GetPin(j);
                    if (started && started->IsConnected())
                        started->Inactive();
                }
                return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start) {
    CAutoLock lock(m_pLock);
    // Stored before the pins run, so that a pin calling StreamTime from its own Run already
    // measures from the new start.
    m_tStart = start;
    if (m_State == State_Stopped) {
        // Pause takes m_pLock again on the same thread, so the lock has to be recursive.
        HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    if (m_State != State_Running) {
        for (int i = 0, count = GetPinCount(); i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                // The state becomes running only after all connected pins have agreed. After a
                // failure the filter is still paused, so a later Stop does reach the pins.
                HRESULT hr = pin->Run(start);
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

// The timeout is ignored and the filter lock is not taken, so a caller does not wait behind a
// state change on another thread.
HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
    if (!state)
        return E_POINTER;
    *state = m_State;
    return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock) {
    CAutoLock lock(m_pLock);
    // The new clock is counted before the old one is released; otherwise setting the same clock
    // again could destroy it. A null clock just clears the old one.
    if (clock)
        clock->AddRef();
    if (m_pClock)
        m_pClock->Release();
    m_pClock = clock;
    return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** clock) {
    if (!clock)
        return E_POINTER;
    // Reading and counting under one lock keeps SetSyncSource from releasing the clock in between.
    // Without a clock the caller gets null and S_OK.
    CAutoLock lock(m_pLock);
    *clock = m_pClock;
    if (m_pClock)
        m_pClock->AddRef();
    return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** pins) {
    if (!pins)
        return E_POINTER;
    *pins = nullptr;
    HRESULT hr = S_OK;
    CEnumPins* enumerator = new (std::nothrow) CEnumPins(this, nullptr, &hr);
    if (!enumerator)
        return E_OUTOFMEMORY;
    // Nobody else holds the enumerator yet, so it is deleted directly; its destructor gives back
    // the filter reference.
    if (FAILED(hr)) {
        delete enumerator;
        return hr;
    }
    return GetInterface(static_cast<IEnumPins*>(enumerator), reinterpret_cast<void**>(pins));
}

HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (!pin)
        return E_POINTER;
    *pin = nullptr;
    if (!id)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    for (int i = 0, count = GetPinCount(); i < count; ++i) {
        CBasePin* candidate = GetPin(i);
        // The comparison is case-sensitive. Pins without a name are passed over, and of two pins
        // with equal names the lower index wins.
        if (candidate && candidate->Name() && wcscmp(candidate->Name(), id) == 0)
            return GetInterface(static_cast<IPin*>(candidate), reinterpret_cast<void**>(pin));
    }
    return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    info->achName[0] = L'\0';
    if (m_pName) {
        // wcsncpy writes no terminator when the name fills the space, hence the explicit one.
        // Longer names are cut to MAX_FILTER_NAME - 1 characters.
        wcsncpy(info->achName, m_pName, MAX_FILTER_NAME - 1);
        info->achName[MAX_FILTER_NAME - 1] = L'\0';
    }
    // The caller gets a counted graph pointer and has to release it, although the filter holds no
    // count of its own.
    info->pGraph = m_pGraph;
    if (m_pGraph)
        m_pGraph->AddRef();
    return S_OK;
}

// A null graph takes the filter out of its graph and clears both the graph and the sink pointer.
// The stored name is replaced on each call, or dropped when name is null.
HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    CAutoLock lock(m_pLock);
    m_pGraph = graph;
    m_pSink = nullptr;
    if (graph) {
        IMediaEventSink* sink = nullptr;
        if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
            // The graph owns us: holding its sink would keep it alive for ever.
            m_pSink = sink;
            sink->Release();
        }
    }
    delete[] m_pName;
    m_pName = nullptr;
    if (name) {
        m_pName = CopyName(name);
        if (!m_pName)
            return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

HRESULT CBaseFilter::Register() {
    LPAMOVIESETUP_FILTER setup = GetSetupData();
    // S_FALSE passes SUCCEEDED, so a filter without setup data does not look like a failed
    // registration.
    if (!setup)
        return S_FALSE;
    return RegisterWithMapper(*setup, true);
}

HRESULT CBaseFilter::Unregister() {
    LPAMOVIESETUP_FILTER setup = GetSetupData();
    if (!setup)
        return S_FALSE;
    return RegisterWithMapper(*setup, false);
}

HRESULT CBaseFilter::StreamTime(CRefTime& streamTime) {
    CAutoLock lock(m_pLock);
    if (!m_pClock)
        return VFW_E_NO_CLOCK;
    REFERENCE_TIME now = 0;
    HRESULT hr = m_pClock->GetTime(&now);
    if (FAILED(hr))
        return hr;
    // With a start of 50,000,000 and a clock at 70,000,000 the result is 20,000,000, two seconds
    // in units of 100 ns. It is negative while the start time still lies ahead.
    streamTime = now - m_tStart;
    return S_OK;
}

BOOL CBaseFilter::IsActive() { return m_State != State_Stopped; }

BOOL CBaseFilter::IsStopped() { return m_State == State_Stopped; }

HRESULT CBaseFilter::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) {
    // A snapshot: the streaming thread calls this without the filter lock.
    IMediaEventSink* sink = m_pSink;
    if (!sink)
        return E_NOTIMPL;
    // The caller's param2 is overwritten for this event, so any value may be passed. The cast
    // picks the IBaseFilter pointer first, because an integer cannot be adjusted to the right base
    // later.
    if (code == EC_COMPLETE)
        param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    return sink->Notify(code, param1, param2);
}

HRESULT CBaseFilter::ReconnectPin(IPin* pin, const AM_MEDIA_TYPE* type) {
    if (!m_pGraph)
        return E_NOINTERFACE;
    // Only IFilterGraph2 takes a media type. With a graph that lacks it, the plain Reconnect below
    // runs and the type is not passed on.
    IFilterGraph2* graph2 = nullptr;
    if (SUCCEEDED(m_pGraph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&graph2)))) {
        HRESULT hr = graph2->ReconnectEx(pin, type);
        graph2->Release();
        return hr;
    }
    return m_pGraph->Reconnect(pin);
}

LONG CBaseFilter::GetPinVersion() { return m_PinVersion; }

// Enumerators made before this call fail in Next, Skip and Clone until they are reset.
void CBaseFilter::IncrementPinVersion() { InterlockedIncrement(&m_PinVersion); }

// --- CEnumPins ---

CEnumPins::CEnumPins(CBaseFilter* filter, CEnumPins* source, HRESULT* result)
    : CUnknown(L"CEnumPins", nullptr), filter_(filter) {
    filter_->AddRef();
    HRESULT hr = TakeSnapshot();
    // A clone builds its own list instead of sharing the source's, then takes over version and
    // position. If the pin set changed in the meantime, the older version makes the clone report
    // itself out of sync.
    if (SUCCEEDED(hr) && source) {
        version_ = source->version_;
        position_ = source->position_;
    }
    if (result)
        *result = hr;
}

CEnumPins::~CEnumPins() {
    // The pins go before the filter, whose Release may be the last one and destroy it together
    // with its pins.
    ReleaseSnapshot();
    filter_->Release();
}

HRESULT CEnumPins::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IEnumPins))
        return GetInterface(static_cast<IEnumPins*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT CEnumPins::TakeSnapshot() {
    ReleaseSnapshot();
    // The version is read before the pins, so a version raised during the loop is noticed by the
    // next call. Read afterwards, a mixed list would pass for current.
    version_ = filter_->GetPinVersion();
    int count = filter_->GetPinCount();
    if (count <= 0)
        return S_OK;
    pins_ = new (std::nothrow) IPin*[count];
    if (!pins_)
        return E_OUTOFMEMORY;
    for (int i = 0; i < count; ++i) {
        CBasePin* pin = filter_->GetPin(i);
        // Null pins leave no gap: if index 1 of 0 to 2 is null, pins_ holds pins 0 and 2 and
        // count_ is 2.
        if (!pin)
            continue;
        pins_[count_] = pin;
        pins_[count_]->AddRef();
        ++count_;
    }
    return S_OK;
}

void CEnumPins::ReleaseSnapshot() {
    for (int i = 0; i < count_; ++i)
        pins_[i]->Release();
    delete[] pins_;
    pins_ = nullptr;
    count_ = 0;
    // Reset relies on this line, since TakeSnapshot comes through here before it builds the new
    // list.
    position_ = 0;
}

HRESULT CEnumPins::Next(ULONG count, IPin** pins, ULONG* fetched) {
    if (!pins)
        return E_POINTER;
    // For a single pin the return code tells whether one came; for more, only the fetched count
    // can.
    if (count > 1 && !fetched)
        return E_INVALIDARG;
    if (fetched)
        *fetched = 0;
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG done = 0;
    // With 3 pins and position_ at 2, Next(2) writes one pin, sets the fetched count to 1 and
    // returns S_FALSE. Each pin handed out carries a reference the caller must release.
    while (done < count && position_ < count_) {
        pins[done] = pins_[position_++];
        pins[done]->AddRef();
        ++done;
    }
    if (fetched)
        *fetched = done;
    return done == count ? S_OK : S_FALSE;
}

HRESULT CEnumPins::Skip(ULONG count) {
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    // With 3 pins and position_ at 1, Skip(2) moves to 3 and returns S_OK, while Skip(5) also
    // stops at 3 but returns S_FALSE. Comparing before adding keeps a huge count from overflowing
    // the int.
    if (count > static_cast<ULONG>(count_ - position_)) {
        position_ = count_;
        return S_FALSE;
    }
    position_ += static_cast<int>(count);
    return S_OK;
}

// Taking the list and version anew is what makes an out-of-sync enumerator usable again. It can
// fail with E_OUTOFMEMORY.
HRESULT CEnumPins::Reset() { return TakeSnapshot(); }

HRESULT CEnumPins::Clone(IEnumPins** clone) {
    if (!clone)
        return E_POINTER;
    *clone = nullptr;
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    HRESULT hr = S_OK;
    CEnumPins* copy = new (std::nothrow) CEnumPins(filter_, this, &hr);
    if (!copy)
        return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete copy;
        return hr;
    }
    return GetInterface(static_cast<IEnumPins*>(copy), reinterpret_cast<void**>(clone));
}
