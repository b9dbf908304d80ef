// The colour-format codes of the UMC frame descriptions for video subtypes,
// shared by the decoder's output stage and the encoder's input converter.
#pragma once

#include <cstdint>

#include "platform/sdk.h"

// YV12 0, YVU9 20, YUY2 and YVYU 2, UYVY 3, RGB24 12, RGB32 11, RGB565 13,
// RGB555 14, any subtype whose first 32 bits are the FOURCC 'NV12' 1;
// E_INVALIDARG and -1 for anything else.
HRESULT ColorFormatFromSubtype(const GUID& subtype, int32_t* code);

// Subtypes the SDK headers do not all name.
constexpr GUID FourccSubtype(DWORD fourcc) {
    return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}
inline constexpr GUID kSubtypeYVU9 = FourccSubtype(MAKEFOURCC('Y', 'V', 'U', '9'));
inline constexpr GUID kSubtypeYVYU = FourccSubtype(MAKEFOURCC('Y', 'V', 'Y', 'U'));
inline constexpr GUID kSubtypeNV12 = FourccSubtype(MAKEFOURCC('N', 'V', '1', '2'));
inline constexpr GUID kSubtypeRGB565 = {0xe436eb7b, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID kSubtypeRGB555 = {0xe436eb7c, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
