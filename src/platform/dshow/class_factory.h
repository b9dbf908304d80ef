// The module's class objects: one factory template per creatable class, a class
// factory over a template, and the COM server exports that hand them out.
#pragma once

#include "platform/dshow/registration.h"
#include "platform/dshow/unknown.h"
#include "platform/sdk.h"

// Creates an object for the class factory. `outer` is the aggregating unknown
// or null. The function stores a failure in *result when construction fails;
// the object it returned, if any, is then destroyed by the factory.
typedef CUnknown* (*LPFNNewCOMObject)(IUnknown* outer, HRESULT* result);
// Called by DllEntryPoint with TRUE at process attach and FALSE at detach.
typedef void (*LPFNInitRoutine)(BOOL loading, const CLSID* clsid);

// One creatable class of the module. A plain aggregate, so a module writes its
// table as brace-initialised constants:
//   CFactoryTemplate g_Templates[] = {{L"Name", &CLSID_Name, CName::CreateInstance, nullptr, &setup}};
//   int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
struct CFactoryTemplate {
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    BOOL IsClassID(REFCLSID clsid) const { return IsEqualCLSID(*m_ClsID, clsid); }
    CUnknown* CreateInstance(IUnknown* outer, HRESULT* result) const { return m_lpfnNew(outer, result); }
};

// Defined by the module.
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

// The class object of one template. A live factory counts as a live object of
// the module, and LockServer locks keep the module loaded without one.
class CClassFactory : public IClassFactory, public CBaseObject {
public:
    explicit CClassFactory(const CFactoryTemplate* factoryTemplate);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // An outer unknown is taken only together with IID_IUnknown (the inner
    // object's own unknown), else E_NOINTERFACE without creating anything.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

    // True while any LockServer(TRUE) is not yet balanced by LockServer(FALSE).
    static BOOL IsLocked();

private:
    ~CClassFactory() override = default;

    volatile LONG references_;
    const CFactoryTemplate* template_;
};

// The COM server exports over g_Templates; a module lists them in its .def file.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);
STDAPI DllCanUnloadNow();
