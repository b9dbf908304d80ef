#include "platform/umc/processor_count.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#endif

#include <bitset>
#include <thread>

namespace UMC {

namespace {

// 0 when the mask cannot be read.
unsigned AffinityProcessorCount() {
#if defined(_WIN32)
    DWORD_PTR processMask = 0, systemMask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask))
        return 0;
    return static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(processMask).count());
#else
    // Machines with more processors than a cpu_set_t holds fail here and take
    // the machine's count.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return static_cast<unsigned>(CPU_COUNT(&set));
#endif
}

}  // namespace

unsigned UsableProcessorCount() {
    unsigned processors = AffinityProcessorCount();
    if (processors == 0)
        processors = std::thread::hardware_concurrency();
    return processors > 0 ? processors : 1;
}

}  // namespace UMC
