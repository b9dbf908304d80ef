// Task memory and BSTRs for the native build, with the Windows contracts.
#include "platform/compat/com.h"

#include <cstdlib>
#include <cstring>

namespace {

// A BSTR points just past a 4-byte byte count and is followed by a 2-byte NUL.
struct BstrHeader {
    uint32_t byteLength;
};

BSTR AllocateBstr(const void* bytes, UINT byteLength) {
    // Keeps the sum of prefix, bytes and terminator from wrapping where size_t has 32 bits.
    if (byteLength > 0x7FFFFFF0u)
        return nullptr;
    auto* block = static_cast<BYTE*>(std::malloc(sizeof(BstrHeader) + byteLength + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    BstrHeader header{byteLength};
    // The stored count leaves out the terminator, so SysStringByteLen returns exactly the
    // byteLength asked for.
    std::memcpy(block, &header, sizeof header);
    BYTE* text = block + sizeof(BstrHeader);
    if (bytes)
        std::memcpy(text, bytes, byteLength);
    else
        std::memset(text, 0, byteLength);
    // Written as two single bytes because an odd byteLength puts the terminator at an odd address.
    text[byteLength] = 0;
    text[byteLength + 1] = 0;
    return reinterpret_cast<BSTR>(text);
}

// Steps back to the pointer malloc returned; `text` must be non-null and come from AllocateBstr.
BYTE* BstrBlock(BSTR text) { return reinterpret_cast<BYTE*>(text) - sizeof(BstrHeader); }

}  // namespace

extern "C" {

// Asking for 1 byte in place of 0 makes a null result mean failure only.
void* CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }

void* CoTaskMemRealloc(void* block, size_t size) { return std::realloc(block, size ? size : 1); }

void CoTaskMemFree(void* block) { std::free(block); }

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    // Tested before the multiplication, which could wrap in UINT: 0x3FFFFFF0 characters give
    // 0x7FFFFFE0 bytes, still under AllocateBstr's limit.
    if (length > 0x3FFFFFF0u)
        return nullptr;
    return AllocateBstr(text, length * sizeof(OLECHAR));
}

BSTR SysAllocString(const OLECHAR* text) {
    if (!text)
        return nullptr;
    UINT length = 0;
    while (text[length])
        ++length;
    return SysAllocStringLen(text, length);
}

BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength) { return AllocateBstr(bytes, byteLength); }

void SysFreeString(BSTR text) {
    if (text)
        std::free(BstrBlock(text));
}

UINT SysStringByteLen(BSTR text) {
    if (!text)
        return 0;
    BstrHeader header;
    std::memcpy(&header, BstrBlock(text), sizeof header);
    return header.byteLength;
}

// Rounds down: a BSTR of 5 bytes counts as 2 characters.
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

}  // extern "C"
