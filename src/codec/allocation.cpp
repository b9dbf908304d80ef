/*
 * Wraps the COM, C heap and BSTR allocators so that an attempt can be made to return null on
 * demand. The allocating functions share one counter, so a fail position counts across all three
 * kinds; frees are not counted. Arm and Disarm write several atomics in turn, so switch them while
 * no other thread allocates if exact positions matter.
 */
#include "codec/allocation.h"

#include <atomic>
#include <cstdlib>

#include "platform/sdk.h"

namespace vantor {
namespace {

std::atomic<uint64_t> g_count{0};
std::atomic<uint64_t> g_failAt{0};  // 0: disarmed
std::atomic<bool> g_sticky{false};
std::atomic<bool> g_triggered{false};

bool ShouldFail() {
    uint64_t n = g_count.fetch_add(1, std::memory_order_relaxed) + 1;
    uint64_t failAt = g_failAt.load(std::memory_order_relaxed);
    if (failAt == 0)
        return false;
    // With failAt 3, attempt 3 fails and 4 succeeds; when sticky, 4 and later fail too.
    bool fail = g_sticky.load(std::memory_order_relaxed) ? n >= failAt : n == failAt;
    if (fail)
        g_triggered.store(true, std::memory_order_relaxed);
    return fail;
}

}  // namespace

void* TaskMemAlloc(size_t bytes) { return ShouldFail() ? nullptr : CoTaskMemAlloc(bytes); }

void TaskMemFree(void* block) { CoTaskMemFree(block); }

// malloc(0) may return null, which would read as out of memory, so zero bytes asks for one.
void* AllocBytes(size_t bytes) { return ShouldFail() ? nullptr : std::malloc(bytes ? bytes : 1); }

void FreeBytes(void* block) { std::free(block); }

BSTR AllocBstrBytes(const void* bytes, UINT byteLength) {
    return ShouldFail() ? nullptr : SysAllocStringByteLen(static_cast<const char*>(bytes), byteLength);
}

void AllocationFaults::Arm(uint64_t failAt, bool sticky) {
    g_count = 0;
    g_triggered = false;
    g_sticky = sticky;
    g_failAt = failAt;
}

void AllocationFaults::Disarm() {
    g_failAt = 0;
    g_count = 0;
    g_sticky = false;
}

uint64_t AllocationFaults::Count() { return g_count.load(); }

bool AllocationFaults::Triggered() { return g_triggered.load(); }

}  // namespace vantor
