/*
 * Loads the DirectShow module that lies beside the program and calls its exported entry points
 * directly, so a filter can be created without being registered. Load comes first and leaves
 * module_ set only if all four exports exist; CreateFilter, Register and Unregister rely on that
 * when they call an export without testing it, and answer E_UNEXPECTED when nothing is loaded. The
 * helpers at the top supply the program's directory and narrow text for messages.
 */
#include "decoder_module.h"

#include <cstdio>
#include <vector>

#include "hresult_text.h"

namespace vantor::tool {

// The result ends in a separator, so a file name can be appended directly.
std::wstring ProgramDirectory() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return L".\\";
        // A length equal to the buffer size means the path was cut off, so the buffer doubles,
        // from 260 to 520 and so on, and the call is repeated.
        if (length < buffer.size()) {
            std::wstring path(buffer.data(), length);
            const size_t slash = path.find_last_of(L"\\/");
            return slash == std::wstring::npos ? L".\\" : path.substr(0, slash + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string Narrow(const std::wstring& text) {
    if (text.empty())
        return {};
    // The first call only measures. With an explicit length no terminator is counted, so the
    // string gets exactly the converted bytes; a failed conversion gives an empty string.
    const int size =
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                            nullptr);
    return narrow;
}

std::string GuidText(const GUID& guid) {
    // The text takes 38 characters and a terminator.
    char text[40];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

DecoderModule::~DecoderModule() {
    if (!module_)
        return;
    // Unless the module answers S_OK it stays loaded until the process ends.
    auto canUnload = Export<EntryFn>("DllCanUnloadNow");
    // An object of the module still alive would call into unmapped code.
    if (canUnload && canUnload() == S_OK)
        FreeLibrary(module_);
}

bool DecoderModule::Load(std::string* error) {
    path_ = ProgramDirectory() + kModuleFileName;
    module_ = LoadLibraryW(path_.c_str());
    if (!module_) {
        *error = "cannot load " + Narrow(path_) + ": " + DescribeHResult(HRESULT_FROM_WIN32(GetLastError()));
        return false;
    }
    // All four are checked now so that later calls need no test. On failure module_ returns to
    // null, which also keeps the destructor from freeing it again.
    for (const char* name : {"DllGetClassObject", "DllRegisterServer", "DllUnregisterServer", "DllCanUnloadNow"}) {
        if (!GetProcAddress(module_, name)) {
            *error = Narrow(path_) + " has no " + name + ": it is not a DirectShow filter module";
            FreeLibrary(module_);
            module_ = nullptr;
            return false;
        }
    }
    return true;
}

// On success the caller owns the reference in `filter`; on an early failure it is null.
HRESULT DecoderModule::CreateFilter(REFCLSID clsid, IBaseFilter** filter) {
    if (!filter)
        return E_POINTER;
    *filter = nullptr;
    if (!module_)
        return E_UNEXPECTED;
    auto getClassObject = Export<GetClassObjectFn>("DllGetClassObject");
    IClassFactory* factory = nullptr;
    HRESULT hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    hr = factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
    // The factory is released whether or not it created a filter, as it is needed for one object
    // only.
    factory->Release();
    return hr;
}

HRESULT DecoderModule::Register() {
    if (!module_)
        return E_UNEXPECTED;
    return Export<EntryFn>("DllRegisterServer")();
}

HRESULT DecoderModule::Unregister() {
    if (!module_)
        return E_UNEXPECTED;
    return Export<EntryFn>("DllUnregisterServer")();
}

}  // namespace vantor::tool
