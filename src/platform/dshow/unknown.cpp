#include "platform/dshow/unknown.h"

namespace {

volatile LONG g_objects = 0;

}  // namespace

CBaseObject::CBaseObject(const wchar_t* name) : name_(name) { InterlockedIncrement(&g_objects); }

CBaseObject::~CBaseObject() { InterlockedDecrement(&g_objects); }

LONG CBaseObject::ObjectsActive() { return g_objects; }

CUnknown::CUnknown(const wchar_t* name, IUnknown* outer)
    : CBaseObject(name),
      references_(0),
      // Without an outer object the owner is our own non-delegating unknown,
      // seen through IUnknown: both have the same three methods in the same slots.
      owner_(outer ? outer : reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this))) {}

CUnknown::~CUnknown() = default;

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown))
        return GetInterface(reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this)), object);
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG CUnknown::NonDelegatingRelease() {
    LONG remaining = InterlockedDecrement(&references_);
    if (remaining == 0) {
        // A destructor that AddRefs and Releases itself must not delete twice.
        references_ = 1;
        delete this;
        return 0;
    }
    return static_cast<ULONG>(remaining > 0 ? remaining : 1);
}

HRESULT GetInterface(IUnknown* unknown, void** object) {
    if (!object)
        return E_POINTER;
    *object = unknown;
    unknown->AddRef();
    return S_OK;
}
