// Every allocation the codec layer and the media-type code make on their own
// goes through these two pairs, so that a test can make the n-th one fail and
// check that each failure is answered cleanly (E_OUTOFMEMORY, no leak).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sdk.h"

namespace vantor {

// COM task memory (CoTaskMemAlloc / CoTaskMemFree): format blocks, media types
// handed to callers. Null when the allocation fails.
void* TaskMemAlloc(size_t bytes);
void TaskMemFree(void* block);

// Plain heap bytes owned by one object (byte buffers, pictures). Null on failure.
void* AllocBytes(size_t bytes);
void FreeBytes(void* block);

// A BSTR holding a copy of `byteLength` bytes (SysAllocStringByteLen), or null.
BSTR AllocBstrBytes(const void* bytes, UINT byteLength);

// Test switch: counts the allocations above, and fails the one whose count
// (from 1, since the last Arm) is `failAt`, and every later one when `sticky`.
class AllocationFaults {
public:
    static void Arm(uint64_t failAt, bool sticky = false);
    static void Disarm();
    // Allocations attempted since the last Arm or Disarm.
    static uint64_t Count();
    // True when the last Arm made at least one allocation fail.
    static bool Triggered();
};

}  // namespace vantor
