/*
 * Writes or removes the registry entries for the classes in g_Templates and the filter mapper
 * entries for those with setup data. Registering does the COM classes first and the filters
 * second; unregistering goes the other way and leaves the classes alone if the mapper step fails.
 * Filters go through IFilterMapper2 when it can be created and through the older IFilterMapper
 * otherwise, with one RegisterFilter overload for each. Errors travel as HRESULTs, and the entry
 * point turns a failed allocation into one as well.
 */
#include "platform/dshow/registration.h"

#include <new>
#include <string>

#include "platform/dshow/class_factory.h"
#include "platform/dshow/dll_entry.h"

namespace {

// What the registry and the filter mapper answer for a registration that does
// not exist; removing one is not a failure.
constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// Other codes pass through unchanged, so a denied access, for example, still counts as a failure.
HRESULT NotFoundIsSuccess(HRESULT hr) { return hr == kNotFound ? S_OK : hr; }

// A GUID in braces takes 38 characters plus the terminator, 39 in all, so the buffer of 40 holds
// it. With the prefix of 6 characters the key name is 44 long.
std::wstring ClassKeyName(const CLSID& clsid) {
    wchar_t text[40] = {};
    StringFromGUID2(clsid, text, 40);
    return std::wstring(L"CLSID\\") + text;
}

// REG_SZ data is sized in bytes and includes the terminator: "Both" is (4 + 1) * 2 = 10 bytes. A
// null name sets the key's default value.
LONG SetString(HKEY key, const wchar_t* name, const wchar_t* value) {
    auto bytes = static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes);
}

// Creates the class key with its InprocServer32 subkey. RegCreateKeyExW opens a key that already
// exists, so registering again overwrites the values. One error variable runs through the nested
// steps: the first failure skips the rest, while the keys already opened are still closed.
HRESULT RegisterComClass(const CFactoryTemplate& factoryTemplate, const std::wstring& modulePath) {
    HKEY classKey = nullptr;
    LONG error = RegCreateKeyExW(HKEY_CLASSES_ROOT, ClassKeyName(*factoryTemplate.m_ClsID).c_str(), 0, nullptr, 0,
                                 KEY_WRITE, nullptr, &classKey, nullptr);
    if (error != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(error);
    error = SetString(classKey, nullptr, factoryTemplate.m_Name ? factoryTemplate.m_Name : L"");
    if (error == ERROR_SUCCESS) {
        HKEY serverKey = nullptr;
        error = RegCreateKeyExW(classKey, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &serverKey, nullptr);
        if (error == ERROR_SUCCESS) {
            error = SetString(serverKey, nullptr, modulePath.c_str());
            if (error == ERROR_SUCCESS)
                error = SetString(serverKey, L"ThreadingModel", L"Both");
            RegCloseKey(serverKey);
        }
    }
    RegCloseKey(classKey);
    return HRESULT_FROM_WIN32(error);
}

// Deletes the whole tree below the class key, so InprocServer32 goes with it.
HRESULT UnregisterComClass(const CLSID& clsid) {
    return NotFoundIsSuccess(HRESULT_FROM_WIN32(RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKeyName(clsid).c_str())));
}

// The filter may be registered under a CLSID of its own; without one the template's is used. The
// template must have setup data, which RegisterFilters checks first.
const CLSID& SetupClassId(const CFactoryTemplate& factoryTemplate) {
    const AMOVIESETUP_FILTER& setup = *factoryTemplate.m_pAMovieSetup_Filter;
    return setup.clsID ? *setup.clsID : *factoryTemplate.m_ClsID;
}

HRESULT RegisterFilter(IFilterMapper2* mapper, const CFactoryTemplate& factoryTemplate, BOOL registering) {
    const AMOVIESETUP_FILTER& setup = *factoryTemplate.m_pAMovieSetup_Filter;
    const CLSID& clsid = SetupClassId(factoryTemplate);
    // The old entry is removed in both directions, so registering starts afresh and pins dropped
    // from the setup data do not linger.
    HRESULT hr = NotFoundIsSuccess(mapper->UnregisterFilter(nullptr, nullptr, clsid));
    if (FAILED(hr) || !registering)
        return hr;
    REGFILTER2 filter = {};
    // Version 1 selects the REGFILTERPINS layout, so rgPins can point at the setup records without
    // a copy.
    filter.dwVersion = 1;
    filter.dwMerit = setup.dwMerit;
    filter.cPins = setup.nPins;
    filter.rgPins = setup.lpPin;
    return NotFoundIsSuccess(mapper->RegisterFilter(clsid, setup.strName, nullptr, nullptr, nullptr, &filter));
}

// The older mapper takes the filter, its pins and their types in separate calls. A filter with two
// pins of three types each makes 1 + 2 + 6 = 9 calls, and the first failure ends both loops.
HRESULT RegisterFilter(IFilterMapper* mapper, const CFactoryTemplate& factoryTemplate, BOOL registering) {
    const AMOVIESETUP_FILTER& setup = *factoryTemplate.m_pAMovieSetup_Filter;
    const CLSID& clsid = SetupClassId(factoryTemplate);
    HRESULT hr = NotFoundIsSuccess(mapper->UnregisterFilter(clsid));
    if (FAILED(hr) || !registering)
        return hr;
    hr = NotFoundIsSuccess(mapper->RegisterFilter(clsid, setup.strName, setup.dwMerit));
    for (UINT p = 0; SUCCEEDED(hr) && p < setup.nPins; ++p) {
        const AMOVIESETUP_PIN& pin = setup.lpPin[p];
        // The interface takes GUIDs by reference, so an absent one is passed as the null GUID
        // instead of dereferencing a null pointer.
        const CLSID& connectsTo = pin.clsConnectsToFilter ? *pin.clsConnectsToFilter : CLSID_NULL;
        hr = NotFoundIsSuccess(mapper->RegisterPin(clsid, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                                                   connectsTo, pin.strConnectsToPin));
        // Types are attached to their pin by its name, so the pin has to be registered before
        // them.
        for (UINT t = 0; SUCCEEDED(hr) && t < pin.nMediaTypes; ++t) {
            const AMOVIESETUP_MEDIATYPE& type = pin.lpMediaType[t];
            hr = NotFoundIsSuccess(mapper->RegisterPinType(clsid, pin.strName,
                                                           type.clsMajorType ? *type.clsMajorType : GUID_NULL,
                                                           type.clsMinorType ? *type.clsMinorType : GUID_NULL));
        }
    }
    return hr;
}

// The mapper's type picks the RegisterFilter overload. Templates without setup data are skipped,
// and the first failure stops the loop.
template <typename Mapper>
HRESULT RegisterFilters(Mapper* mapper, BOOL registering) {
    HRESULT hr = S_OK;
    for (int i = 0; SUCCEEDED(hr) && i < g_cTemplates; ++i) {
        if (g_Templates[i].m_pAMovieSetup_Filter)
            hr = RegisterFilter(mapper, g_Templates[i], registering);
    }
    return hr;
}

HRESULT RegisterFiltersWithMapper(BOOL registering) {
    // A caller whose thread is already in another apartment keeps it: only a
    // successful initialisation here is undone here.
    HRESULT initialised = CoInitialize(nullptr);
    IFilterMapper2* mapper2 = nullptr;
    IFilterMapper* mapper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void**>(&mapper2));
    if (SUCCEEDED(hr)) {
        hr = RegisterFilters(mapper2, registering);
        mapper2->Release();
    } else {
        // The fallback is for a mapper that cannot be created; a failed registration through
        // IFilterMapper2 is returned and not retried here.
        hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                              reinterpret_cast<void**>(&mapper));
        if (SUCCEEDED(hr)) {
            hr = RegisterFilters(mapper, registering);
            mapper->Release();
        }
    }
    CoFreeUnusedLibraries();
    // S_FALSE, for a thread already initialised in this mode, also counts as success and needs its
    // matching CoUninitialize. Both mappers have been released by now.
    if (SUCCEEDED(initialised))
        CoUninitialize();
    return hr;
}

HRESULT RegisterServer(BOOL registering) {
    if (registering) {
        // Without the recorded handle the path would be the host program's.
        if (!g_hInst)
            return E_UNEXPECTED;
        std::wstring modulePath;
        HRESULT hr = GetModulePath(g_hInst, &modulePath);
        if (FAILED(hr))
            return hr;
        for (int i = 0; i < g_cTemplates; ++i) {
            hr = RegisterComClass(g_Templates[i], modulePath);
            if (FAILED(hr))
                return hr;
        }
    }

    HRESULT hr = RegisterFiltersWithMapper(registering);
    if (registering || FAILED(hr))
        return hr;
    // Carries on past a failure so that the remaining classes are still removed, and returns the
    // first error.
    for (int i = 0; i < g_cTemplates; ++i) {
        HRESULT removed = UnregisterComClass(*g_Templates[i].m_ClsID);
        if (FAILED(removed) && SUCCEEDED(hr))
            hr = removed;
    }
    return hr;
}

}  // namespace

// Building key names and the module path can throw std::bad_alloc, which must not cross into a
// caller that expects an HRESULT.
HRESULT AMovieDllRegisterServer2(BOOL registering) {
    try {
        return RegisterServer(registering);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
