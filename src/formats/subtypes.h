// Video subtypes the SDK headers do not all name, for both builds.
#pragma once

#include "platform/sdk.h"

// The subtype of a FOURCC: the FOURCC in Data1 on DirectShow's FOURCC base.
constexpr GUID FourccSubtype(DWORD fourcc) {
    return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}
inline constexpr GUID kSubtypeYVU9 = FourccSubtype(MAKEFOURCC('Y', 'V', 'U', '9'));
inline constexpr GUID kSubtypeYVYU = FourccSubtype(MAKEFOURCC('Y', 'V', 'Y', 'U'));
inline constexpr GUID kSubtypeNV12 = FourccSubtype(MAKEFOURCC('N', 'V', '1', '2'));
inline constexpr GUID kSubtypeRGB565 = {0xe436eb7b, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID kSubtypeRGB555 = {0xe436eb7c, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
