// The module's DLL entry: records the module handle that registration needs and
// runs the factory templates' init routines.
#pragma once

#include <string>

#include "platform/sdk.h"

// The module's handle, recorded at process attach; null before.
extern HINSTANCE g_hInst;
// The platform id (VER_PLATFORM_WIN32_NT on every supported system), recorded
// at process attach; 0 before.
extern DWORD g_amPlatform;

// A module's DllMain forwards here and returns the answer.
BOOL WINAPI DllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID reserved);

// The full path of `module`'s file, however long. May throw std::bad_alloc.
HRESULT GetModulePath(HINSTANCE module, std::wstring* path);
