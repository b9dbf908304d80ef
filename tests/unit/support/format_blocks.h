// Media types with format blocks for the tests. Each block is allocated with
// exactly cbFormat bytes, so that AddressSanitizer catches any read past it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "codec/media_type_functions.h"
#include "platform/sdk.h"

namespace test {

// An AM_MEDIA_TYPE the test owns, with its block in task memory.
class OwnedType {
public:
    OwnedType() { InitMediaType(&type_); }
    OwnedType(const GUID& major, const GUID& sub, const GUID& format, const std::vector<BYTE>& block) : OwnedType() {
        type_.majortype = major;
        type_.subtype = sub;
        type_.formattype = format;
        SetBlock(block);
    }
    ~OwnedType() { FreeMediaType(type_); }
    OwnedType(const OwnedType&) = delete;
    OwnedType& operator=(const OwnedType&) = delete;

    void SetBlock(const std::vector<BYTE>& block) {
        FreeMediaType(type_);
        if (block.empty())
            return;
        type_.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(block.size()));
        std::memcpy(type_.pbFormat, block.data(), block.size());
        type_.cbFormat = static_cast<ULONG>(block.size());
    }
    // Cuts the block to `length` bytes (a new allocation of exactly that size).
    void Truncate(size_t length) {
        std::vector<BYTE> bytes(type_.pbFormat, type_.pbFormat + (length < type_.cbFormat ? length : type_.cbFormat));
        SetBlock(bytes);
    }

    AM_MEDIA_TYPE* operator->() { return &type_; }
    AM_MEDIA_TYPE& operator*() { return type_; }
    const AM_MEDIA_TYPE* get() const { return &type_; }
    BYTE* block() { return type_.pbFormat; }

private:
    AM_MEDIA_TYPE type_;
};

template <typename T>
std::vector<BYTE> BytesOf(const T& value, size_t size = sizeof(T), BYTE fill = 0) {
    // Sized once: growing the vector afterwards trips GCC's -Warray-bounds
    // at -O3 (a false positive in its copy of the old bytes).
    std::vector<BYTE> bytes(size, fill);
    std::memcpy(bytes.data(), &value, size < sizeof(T) ? size : sizeof(T));
    return bytes;
}

inline BITMAPINFOHEADER Bitmap(LONG width, LONG height) {
    BITMAPINFOHEADER b{};
    b.biSize = sizeof b;
    b.biWidth = width;
    b.biHeight = height;
    b.biPlanes = 1;
    return b;
}

inline std::vector<BYTE> VideoInfoBlock(LONG width, LONG height, REFERENCE_TIME frame, size_t extra = 0) {
    VIDEOINFOHEADER v{};
    v.rcSource = RECT{0, 0, width, height};
    v.AvgTimePerFrame = frame;
    v.bmiHeader = Bitmap(width, height);
    return BytesOf(v, sizeof v + extra, 0x5A);
}

inline std::vector<BYTE> VideoInfo2Block(LONG width, LONG height, REFERENCE_TIME frame, DWORD interlace = 0,
                                         size_t extra = 0) {
    VIDEOINFOHEADER2 v{};
    v.rcSource = RECT{0, 0, width, height};
    v.AvgTimePerFrame = frame;
    v.dwInterlaceFlags = interlace;
    v.dwPictAspectRatioX = 4;
    v.dwPictAspectRatioY = 3;
    v.bmiHeader = Bitmap(width, height);
    return BytesOf(v, sizeof v + extra, 0x5A);
}

// MPEG1VIDEOINFO sized as the DirectShow macro sizes it: up to the header field
// plus the header itself.
inline std::vector<BYTE> Mpeg1Block(LONG width, LONG height, REFERENCE_TIME frame, const std::vector<BYTE>& header) {
    MPEG1VIDEOINFO m{};
    m.hdr.rcSource = RECT{0, 0, width, height};
    m.hdr.AvgTimePerFrame = frame;
    m.hdr.bmiHeader = Bitmap(width, height);
    m.cbSequenceHeader = static_cast<DWORD>(header.size());
    const size_t offset = offsetof(MPEG1VIDEOINFO, bSequenceHeader);
    auto bytes = BytesOf(m, offset + header.size());
    std::copy(header.begin(), header.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return bytes;
}

inline std::vector<BYTE> Mpeg2Block(LONG width, LONG height, REFERENCE_TIME frame, const std::vector<BYTE>& header,
                                    DWORD interlace = 0) {
    MPEG2VIDEOINFO m{};
    m.hdr.rcSource = RECT{0, 0, width, height};
    m.hdr.AvgTimePerFrame = frame;
    m.hdr.dwInterlaceFlags = interlace;
    m.hdr.bmiHeader = Bitmap(width, height);
    m.cbSequenceHeader = static_cast<DWORD>(header.size());
    const size_t offset = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
    auto bytes = BytesOf(m, offset + header.size());
    std::copy(header.begin(), header.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return bytes;
}

// Sets a field of a block in place (for lying blocks).
template <typename T>
void Poke(std::vector<BYTE>& block, size_t offset, T value) {
    std::memcpy(block.data() + offset, &value, sizeof value);
}

}  // namespace test
