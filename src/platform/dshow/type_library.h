// Registration of a module's type library: the one built into the module as a
// resource, else the ".tlb" file beside it with the module's name.
#pragma once

#include "platform/sdk.h"

// Registers the library under the path it was loaded from, with that path's
// directory as the help directory. Fails when no library can be loaded.
HRESULT RegisterModuleTypeLibrary(HINSTANCE module);
// Removes the registration of the library that RegisterModuleTypeLibrary would
// register (found the same way).
HRESULT UnregisterModuleTypeLibrary(HINSTANCE module);
