/*
 * Registers and unregisters a module's COM type library. Both entry points share one lookup, so
 * removal acts on the library that registration would load, and both turn std::bad_alloc from the
 * path strings into E_OUTOFMEMORY instead of letting it reach the caller. The helpers pass back
 * the first failing HRESULT and release the library once it has loaded.
 */
#include "platform/dshow/type_library.h"

#include <new>
#include <string>

#include "platform/dshow/dll_entry.h"

namespace {

// Counts the last separator too: C:\a\b.dll gives 5, C:b.dll gives 2 and a bare name gives 0.
size_t DirectoryLength(const std::wstring& path) {
    size_t separator = path.find_last_of(L"\\/:");
    return separator == std::wstring::npos ? 0 : separator + 1;
}

std::wstring WithExtension(const std::wstring& path, const wchar_t* extension) {
    size_t dot = path.find_last_of(L'.');
    // A dot in a directory name starts no extension: in C:\a.b\c it sits at 4, below the directory
    // length 7, so the extension is appended.
    if (dot == std::wstring::npos || dot < DirectoryLength(path))
        return path + extension;
    return path.substr(0, dot) + extension;
}

// REGKIND_NONE: loading a .tlb file must not register it on its own.
HRESULT LoadModuleTypeLibrary(HINSTANCE module, ITypeLib** library, std::wstring* loadedFrom) {
    std::wstring path;
    HRESULT hr = GetModulePath(module, &path);
    if (FAILED(hr))
        return hr;
    hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, library);
    if (FAILED(hr)) {
        path = WithExtension(path, L".tlb");
        hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, library);
    }
    if (SUCCEEDED(hr))
        *loadedFrom = std::move(path);
    return hr;
}

HRESULT Register(HINSTANCE module) {
    ITypeLib* library = nullptr;
    std::wstring path;
    HRESULT hr = LoadModuleTypeLibrary(module, &library, &path);
    if (FAILED(hr))
        return hr;
    std::wstring helpDirectory = path.substr(0, DirectoryLength(path));
    hr = RegisterTypeLib(library, path.data(), helpDirectory.data());
    library->Release();
    return hr;
}

HRESULT Unregister(HINSTANCE module) {
    ITypeLib* library = nullptr;
    std::wstring path;
    HRESULT hr = LoadModuleTypeLibrary(module, &library, &path);
    if (FAILED(hr))
        return hr;
    TLIBATTR* attributes = nullptr;
    hr = library->GetLibAttr(&attributes);
    if (SUCCEEDED(hr)) {
        hr = UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum, attributes->lcid,
                               attributes->syskind);
        // The attributes go back through the library that handed them out, so this must precede
        // its Release.
        library->ReleaseTLibAttr(attributes);
    }
    library->Release();
    return hr;
}

}  // namespace

HRESULT RegisterModuleTypeLibrary(HINSTANCE module) {
    try {
        return Register(module);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT UnregisterModuleTypeLibrary(HINSTANCE module) {
    try {
        return Unregister(module);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
