// A module with two trivial classes over our COM server machinery: a filter
// with setup data and a helper without, for the registration tests.
#include "regtest_filters.h"
#include "regtest_module.h"

#include "platform/dshow/class_factory.h"
#include "platform/dshow/dll_entry.h"
#include "platform/dshow/registration.h"
#include "platform/dshow/type_library.h"

namespace {

// These counters are the module's own globals, so they start from zero at each load. COM may
// create and release objects on different threads, hence the interlocked updates. g_created only
// grows, while g_live falls again in the destructor.
volatile LONG g_created = 0;
volatile LONG g_live = 0;
volatile LONG g_initCalls = 0;
volatile LONG g_failNext = S_OK;

// Both creation functions build this class; clsid_ alone records which one did, and GetClassID
// hands it back.
class CRegTestObject : public CUnknown, public IPersist, public IRegTestMarker {
public:
    CRegTestObject(IUnknown* outer, const CLSID& clsid) : CUnknown(L"Regtest object", outer), clsid_(clsid) {
        InterlockedIncrement(&g_live);
    }
    ~CRegTestObject() override { InterlockedDecrement(&g_live); }

    DECLARE_IUNKNOWN

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override {
        if (IsEqualIID(riid, IID_IPersist))
            return GetInterface(static_cast<IPersist*>(this), object);
        if (IsEqualIID(riid, IID_IRegTestMarker))
            return GetInterface(static_cast<IRegTestMarker*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(riid, object);
    }

    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
        if (!clsid)
            return E_POINTER;
        *clsid = clsid_;
        return S_OK;
    }

private:
    CLSID clsid_;
};

CUnknown* CreateFilter(IUnknown* outer, HRESULT* result) {
    InterlockedIncrement(&g_created);
    return new CRegTestObject(outer, CLSID_RegTestFilter);
}

CUnknown* CreateHelper(IUnknown* outer, HRESULT* result) {
    InterlockedIncrement(&g_created);
    // Reading and clearing are one atomic step, so an armed failure hits a single creation: after
    // E_FAIL is set, the first helper reports it and the second does not. Filter creations leave
    // it armed.
    HRESULT fail = InterlockedExchange(&g_failNext, S_OK);
    if (FAILED(fail))
        *result = fail;
    // The object is built even when a failure is reported, so g_live shows whether the caller
    // destroyed it.
    return new CRegTestObject(outer, CLSID_RegTestHelper);
}

void InitHelper(BOOL loading, const CLSID* clsid) {
    if (!IsEqualCLSID(*clsid, CLSID_RegTestHelper))
        return;
    // The module's globals vanish on unload, so the detach is recorded in the process environment,
    // which outlives them.
    if (loading)
        InterlockedIncrement(&g_initCalls);
    else
        SetEnvironmentVariableW(kRegTestDetachVariable, L"1");
}

// clang-format off
const AMOVIESETUP_MEDIATYPE kInputTypes[] = {
    {&MEDIATYPE_Video, &kRegTestInputSubtype},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO},
};
const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {
    {&MEDIATYPE_Video, &kRegTestOutputSubtype},
};
// AMOVIESETUP_PIN takes its name as a non-const LPWSTR, so the names are writable arrays.
wchar_t kInputPinName[] = L"Input";
wchar_t kOutputPinName[] = L"Output";
// The counts 2 and 1 must match the lengths of kInputTypes and kOutputTypes; the second flag marks
// the output pin.
const AMOVIESETUP_PIN kPins[] = {
    {kInputPinName, FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 2, kInputTypes},
    {kOutputPinName, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kOutputTypes},
};
const AMOVIESETUP_FILTER kFilterSetup = {&CLSID_RegTestFilter, kRegTestFilterName, kRegTestMerit, 2, kPins};
// clang-format on

}  // namespace

// The table and its count stay outside the anonymous namespace so that other translation units can
// link to them.
CFactoryTemplate g_Templates[] = {
    {kRegTestFilterName, &CLSID_RegTestFilter, CreateFilter, nullptr, &kFilterSetup},
    {kRegTestHelperName, &CLSID_RegTestHelper, CreateHelper, InitHelper, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    return DllEntryPoint(instance, reason, reserved);
}

STDAPI DllRegisterServer() {
    HRESULT hr = AMovieDllRegisterServer2(TRUE);
    if (SUCCEEDED(hr) && g_hInst)
        RegisterModuleTypeLibrary(g_hInst);
    return hr;
}

STDAPI DllUnregisterServer() {
    // Unregistering runs in the reverse order of DllRegisterServer: type library first, then the
    // servers.
    if (g_hInst)
        UnregisterModuleTypeLibrary(g_hInst);
    return AMovieDllRegisterServer2(FALSE);
}

extern "C" void __cdecl RegTestCounters(RegTestCountersData* counters) {
    counters->created = g_created;
    counters->live = g_live;
    counters->initCalls = g_initCalls;
}

extern "C" void __cdecl RegTestFailNextCreation(HRESULT result) { InterlockedExchange(&g_failNext, result); }
