// CDSFSimpleBuffer: the growable byte buffer. It never shrinks: a buffer that is
// appended to and consumed at the front settles at the largest size it needed.
#pragma once

#include <cstdint>

#include "platform/sdk.h"

class CDSFSimpleBuffer {
public:
    CDSFSimpleBuffer() = default;
    CDSFSimpleBuffer(const CDSFSimpleBuffer&) = delete;
    CDSFSimpleBuffer& operator=(const CDSFSimpleBuffer&) = delete;
    virtual ~CDSFSimpleBuffer();

    // Drops the allocation, then allocates n bytes (not cleared). n = 0: S_FALSE
    // and no allocation; E_OUTOFMEMORY leaves the buffer empty.
    HRESULT Allocate(uint32_t n);
    // Keeps a large enough allocation (size 0, bytes kept), else Allocate(n).
    HRESULT Reserve(uint32_t n);
    // Copies n bytes after the used ones, growing the allocation by exactly the
    // bytes that do not fit. E_OUTOFMEMORY leaves the buffer unchanged.
    HRESULT Append(int32_t n, const BYTE* bytes);
    // Drops the first n used bytes. S_FALSE when it empties the buffer, for n = 0
    // and without an allocation; E_INVALIDARG (no change) past the used bytes.
    HRESULT DiscardFront(uint32_t n);
    void Free();

    BYTE* Data() { return data; }
    const BYTE* Data() const { return data; }
    uint32_t Capacity() const { return capacity; }
    uint32_t Size() const { return size; }

protected:
    BYTE* data = nullptr;
    uint32_t capacity = 0;
    uint32_t size = 0;
};
