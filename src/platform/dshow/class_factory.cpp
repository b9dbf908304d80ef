/*
 * Serves the module's COM class objects from the g_Templates table. DllGetClassObject looks up the
 * class id and returns a heap-allocated factory with one reference for the caller; CreateInstance
 * then runs the template's creation function and queries the new object for the requested
 * interface. Unloading is refused while either the server lock count or the count of live objects
 * is above zero.
 */
#include "platform/dshow/class_factory.h"

#include <new>

namespace {

// Shared by all factories, so a lock stays in force after the factory it was taken through is
// gone.
volatile LONG g_serverLocks = 0;

const CFactoryTemplate* FindTemplate(REFCLSID clsid) {
    for (int i = 0; i < g_cTemplates; ++i) {
        if (g_Templates[i].IsClassID(clsid))
            return &g_Templates[i];
    }
    return nullptr;
}

// The creation function is the module's code: an exception from it must not
// cross the COM boundary.
CUnknown* CreateFromTemplate(const CFactoryTemplate& factoryTemplate, IUnknown* outer, HRESULT* result) {
    try {
        return factoryTemplate.CreateInstance(outer, result);
    } catch (const std::bad_alloc&) {
        *result = E_OUTOFMEMORY;
    } catch (...) {
        *result = E_FAIL;
    }
    return nullptr;
}

}  // namespace

// The reference count starts at zero: whoever creates a factory must call AddRef before handing it
// out.
CClassFactory::CClassFactory(const CFactoryTemplate* factoryTemplate)
    : CBaseObject(L"Class factory"), references_(0), template_(factoryTemplate) {}

HRESULT CClassFactory::QueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CClassFactory::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG CClassFactory::Release() {
    LONG remaining = InterlockedDecrement(&references_);
    if (remaining == 0)
        delete this;
    return static_cast<ULONG>(remaining > 0 ? remaining : 0);
}

HRESULT CClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer && !IsEqualIID(riid, IID_IUnknown))
        return E_NOINTERFACE;

    HRESULT hr = S_OK;
    CUnknown* created = CreateFromTemplate(*template_, outer, &hr);
    // A null object with a success code becomes E_OUTOFMEMORY, so the caller never sees success
    // without an object.
    if (!created)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        // No reference has been taken yet, so the object is deleted directly.
        delete created;
        return hr;
    }
    // The temporary reference makes a failed query destroy the new object.
    created->NonDelegatingAddRef();
    // The non-delegating calls reach the new object itself even when it is aggregated, where the
    // plain ones would go to the outer unknown.
    hr = created->NonDelegatingQueryInterface(riid, object);
    created->NonDelegatingRelease();
    return hr;
}

HRESULT CClassFactory::LockServer(BOOL lock) {
    if (lock) {
        InterlockedIncrement(&g_serverLocks);
        return S_OK;
    }
    // An unbalanced unlock must not leave a negative count, which would let a
    // later lock count as none.
    LONG current = g_serverLocks;
    // Retries when another thread changed the count in between. With a count of 1 and two
    // simultaneous unlocks, one swaps 1 for 0; the other sees 0 and leaves the loop without
    // subtracting.
    while (current > 0) {
        LONG seen = InterlockedCompareExchange(&g_serverLocks, current - 1, current);
        if (seen == current)
            break;
        current = seen;
    }
    return S_OK;
}

BOOL CClassFactory::IsLocked() { return g_serverLocks > 0; }

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory))
        return E_NOINTERFACE;
    const CFactoryTemplate* factoryTemplate = FindTemplate(clsid);
    if (!factoryTemplate)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) CClassFactory(factoryTemplate);
    if (!factory)
        return E_OUTOFMEMORY;
    factory->AddRef();
    *object = static_cast<IClassFactory*>(factory);
    return S_OK;
}

STDAPI DllCanUnloadNow() { return CClassFactory::IsLocked() || CBaseObject::ObjectsActive() > 0 ? S_FALSE : S_OK; }
