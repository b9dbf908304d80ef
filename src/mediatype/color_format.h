// The colour-format codes of the UMC frame descriptions for video subtypes,
// shared by the decoder's output stage and the encoder's input converter.
#pragma once

#include <cstdint>

#include "formats/subtypes.h"
#include "platform/sdk.h"

// The colour format of the subtype's row in the video format table
// (formats/video_formats.h): YV12 0, YVU9 20, YUY2 and YVYU 2, UYVY 3, RGB24 12,
// RGB32 11, RGB565 13, RGB555 14, any subtype whose first 32 bits are the
// FOURCC 'NV12' 1; E_INVALIDARG and -1 for anything else.
HRESULT ColorFormatFromSubtype(const GUID& subtype, int32_t* code);
