// The raw picture layouts as the tool names them (the decoder's output
// formats, the encoder's input formats), and how a picture of each lies in a
// media sample (DirectShow's layout at biWidth).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sdk.h"

namespace vantor::tool {

// NV12 is a decoder output only: the encoder takes no NV12 from the tool.
enum class PictureFormat { Yv12, Yuy2, Uyvy, Rgb24, Rgb32, Nv12 };

// "yv12", "yuy2", "uyvy", "rgb24", "rgb32", "nv12"; false for anything else.
bool ParsePictureFormat(const std::string& text, PictureFormat* format);
const char* PictureFormatName(PictureFormat format);
const GUID& PictureFormatSubtype(PictureFormat format);

// Bytes per row of the packed formats, and of the luma plane of YV12 and NV12.
size_t PictureStride(PictureFormat format, uint32_t width);
// Bytes of one whole picture.
size_t PictureBytes(PictureFormat format, uint32_t width, uint32_t height);

}  // namespace vantor::tool
