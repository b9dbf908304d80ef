// Memory that faults on the first byte read past its end: blocks placed at the
// very end of committed pages, with a no-access page right after them. Format
// blocks of hostile media types live there, and so (through a malloc spy) do
// the filters' own copies of them, so that an overread anywhere faults at once
// instead of reading a neighbour's bytes.
#pragma once

#include <cstddef>
#include <string>

#include "platform/sdk.h"

namespace hostile {

// `size` bytes (0 allowed) ending where a no-access page begins.
class GuardedBytes {
public:
    explicit GuardedBytes(size_t size);
    GuardedBytes(const void* bytes, size_t size);
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    ~GuardedBytes();

    BYTE* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    void* region_ = nullptr;
    BYTE* data_ = nullptr;
    size_t size_ = 0;
};

// While armed, every task-memory allocation of exactly the armed size (the
// cbFormat of the type under test) is served from guarded pages, whoever asks.
class TaskMemoryGuard {
public:
    // Registers the spy with COM once for the whole program; false when COM
    // refuses it.
    static bool Install();
    static void Arm(size_t size);
    static void Disarm();
    // Allocations guarded since the last Arm: proof that the copies were reached.
    static long Guarded();
};

// Names the step that runs, so that a fault in a guard page says which one.
void SetCurrentCase(const std::string& name);
// Reports an access to a guard page as an overread of the current case and ends
// the program (the faulting code would only read garbage if it went on).
void InstallFaultReporter();

}  // namespace hostile
