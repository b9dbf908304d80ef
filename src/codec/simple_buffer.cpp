/*
 * Manages one heap block with a used part at its front: Append adds behind the used bytes, and
 * DiscardFront moves the rest down to the start. Pointers from Data() therefore go stale when an
 * append grows the block or the buffer is freed or reallocated.
 */
#include "codec/simple_buffer.h"

#include <cstring>

#include "codec/allocation.h"

CDSFSimpleBuffer::~CDSFSimpleBuffer() { Free(); }

void CDSFSimpleBuffer::Free() {
    vantor::FreeBytes(data);
    data = nullptr;
    capacity = 0;
    size = 0;
}

HRESULT CDSFSimpleBuffer::Allocate(uint32_t n) {
    Free();
    if (n == 0)
        return S_FALSE;
    data = static_cast<BYTE*>(vantor::AllocBytes(n));
    if (!data)
        return E_OUTOFMEMORY;
    capacity = n;
    return S_OK;
}

HRESULT CDSFSimpleBuffer::Reserve(uint32_t n) {
    if (data && capacity >= n) {
        size = 0;
        return S_OK;
    }
    return Allocate(n);
}

HRESULT CDSFSimpleBuffer::Append(int32_t n, const BYTE* bytes) {
    if (!bytes)
        return E_POINTER;
    if (n < 0)
        return E_INVALIDARG;
    if (n == 0)
        return S_FALSE;
    const uint32_t count = static_cast<uint32_t>(n);
    if (!data) {
        HRESULT hr = Allocate(count);
        if (FAILED(hr))
            return hr;
    }
    if (capacity < size)
        return E_FAIL;
    if (capacity - size >= count) {
        std::memcpy(data + size, bytes, count);
        size += count;
        return S_OK;
    }
    // Keeps the 32-bit sum below from wrapping to a block that is too small.
    if (capacity > UINT32_MAX - count)
        return E_OUTOFMEMORY;
    // Grows by the whole count, not just the shortfall: capacity 100 with 80 used and 30 appended
    // gives 130, of which 110 are used.
    const uint32_t grown = capacity + count;
    auto* larger = static_cast<BYTE*>(vantor::AllocBytes(grown));
    if (!larger)
        return E_OUTOFMEMORY;
    std::memcpy(larger, data, size);
    std::memcpy(larger + size, bytes, count);
    // The old block goes last, so `bytes` may point into it.
    vantor::FreeBytes(data);
    data = larger;
    size += count;
    capacity = grown;
    return S_OK;
}

HRESULT CDSFSimpleBuffer::DiscardFront(uint32_t n) {
    if (!data)
        return S_FALSE;
    if (n == size) {
        size = 0;
        return S_FALSE;
    }
    if (n == 0)
        return S_FALSE;
    if (n > size)
        return E_INVALIDARG;
    // Source and target overlap when more bytes stay than are dropped, hence memmove.
    std::memmove(data, data + n, size - n);
    size -= n;
    return S_OK;
}
