#include "platform/dshow/dll_entry.h"

#include "platform/dshow/class_factory.h"

HINSTANCE g_hInst = nullptr;
DWORD g_amPlatform = 0;

namespace {

// A module's .def file exports these, but the linker resolves .def exports only
// against objects already in the link (on i686 it cannot even find the decorated
// stdcall names in an archive by their plain names): every module links the
// entry point, which keeps them in.
[[gnu::used]] const auto kGetClassObjectExport = &DllGetClassObject;
[[gnu::used]] const auto kCanUnloadNowExport = &DllCanUnloadNow;

void RunInitRoutines(BOOL loading) {
    for (int i = 0; i < g_cTemplates; ++i) {
        if (g_Templates[i].m_lpfnInit)
            g_Templates[i].m_lpfnInit(loading, g_Templates[i].m_ClsID);
    }
}

}  // namespace

HRESULT GetModulePath(HINSTANCE module, std::wstring* path) {
    // GetModuleFileNameW truncates silently at the buffer's end; a truncated
    // path would be registered as if it were the module's.
    constexpr size_t kLongestPath = 32768;
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            DWORD error = GetLastError();
            return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            *path = std::move(buffer);
            return S_OK;
        }
        if (buffer.size() >= kLongestPath)
            return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        buffer.resize(buffer.size() * 2);
    }
}

BOOL WINAPI DllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH: {
            // Nothing here needs per-thread notifications.
            DisableThreadLibraryCalls(instance);
            g_hInst = instance;
            OSVERSIONINFOW version = {};
            version.dwOSVersionInfoSize = sizeof(version);
            if (GetVersionExW(&version))
                g_amPlatform = version.dwPlatformId;
            RunInitRoutines(TRUE);
            break;
        }
        case DLL_PROCESS_DETACH:
            RunInitRoutines(FALSE);
            break;
        default:
            break;
    }
    return TRUE;
}
