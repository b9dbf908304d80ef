// The process's commit charge and open handles, for tests that check that
// long runs leak neither (Windows builds; link psapi).
#pragma once

#include <windows.h>

#include <psapi.h>

#include <algorithm>

namespace test {

struct ProcessUsage {
    SIZE_T privateBytes = 0;
    DWORD handles = 0;
};

// Wine's GetProcessHandleCount answers 0: count the handle values that are
// open instead (the runtime hands out the lowest free ones, so they are dense).
inline DWORD CountOpenHandles() {
    DWORD count = 0, gap = 0;
    for (ULONG_PTR value = 4; gap < 4096; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++count;
            gap = 0;
        } else {
            ++gap;
        }
    }
    return count;
}

inline ProcessUsage CurrentUsage() {
    ProcessUsage usage;
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    // PrivateUsage is 0 under Wine; PagefileUsage is the same commit charge.
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof counters))
        usage.privateBytes = std::max(counters.PrivateUsage, counters.PagefileUsage);
    if (!GetProcessHandleCount(GetCurrentProcess(), &usage.handles) || usage.handles == 0)
        usage.handles = CountOpenHandles();
    return usage;
}

}  // namespace test
