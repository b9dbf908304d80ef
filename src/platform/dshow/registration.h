// The registration of a module's objects with COM and with the filter mapper,
// from its factory templates and their filter setup records (setup.h).
#pragma once

#include "platform/dshow/setup.h"
#include "platform/sdk.h"

// Registers (TRUE) or unregisters (FALSE) every object of g_Templates: its COM
// class under HKEY_CLASSES_ROOT\CLSID as an in-process server of this module,
// and, for templates with setup data, its filter in the filter mapper's default
// category. Unregistering removes the COM classes only when the filter mapper
// part succeeded; registrations that do not exist are not an error.
// The module handle must have been recorded by DllEntryPoint.
HRESULT AMovieDllRegisterServer2(BOOL registering);
