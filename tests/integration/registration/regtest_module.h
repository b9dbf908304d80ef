// What the registration tests' module registers, shared by the module and the tests.
#pragma once

#include "platform/sdk.h"

inline constexpr wchar_t kRegTestFilterName[] = L"Regtest Filter";
inline constexpr wchar_t kRegTestHelperName[] = L"Regtest Helper";
// An unusual merit, so that reading it back proves it came from our record.
inline constexpr DWORD kRegTestMerit = 0x00401234;
// Subtypes nobody else registers, so that the mapper's answer is ours alone.
inline constexpr GUID kRegTestInputSubtype = {
    0x6f4a2c10, 0x8d3b, 0x4e57, {0x9a, 0x61, 0x2b, 0x7c, 0x0d, 0x9e, 0x4f, 0x11}};
inline constexpr GUID kRegTestOutputSubtype = {
    0x6f4a2c10, 0x8d3b, 0x4e57, {0x9a, 0x61, 0x2b, 0x7c, 0x0d, 0x9e, 0x4f, 0x12}};

struct RegTestCountersData {
    LONG created;    // creation function calls
    LONG live;       // test objects alive now
    LONG initCalls;  // init routine calls at process attach, with the right CLSID
};

// Exported by the module for the tests.
typedef void(__cdecl* RegTestCountersFn)(RegTestCountersData* counters);
// The next creation of a helper object reports `result` after constructing it.
typedef void(__cdecl* RegTestFailNextCreationFn)(HRESULT result);

// Set by the helper's init routine when the module is unloaded.
inline constexpr wchar_t kRegTestDetachVariable[] = L"REGTEST_DETACHED";
