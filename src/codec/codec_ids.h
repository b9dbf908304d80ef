// Identity of the codec objects of the module: the id a filter selects by, the
// short name and the description.
#pragma once

#include "platform/sdk.h"

// {8D628FD1-8BB8-4E3C-A9E4-3BABE0C52C27}
inline constexpr GUID CODECID_VantorMpeg12DecoderI = {
    0x8d628fd1, 0x8bb8, 0x4e3c, {0xa9, 0xe4, 0x3b, 0xab, 0xe0, 0xc5, 0x2c, 0x27}};
inline constexpr const char* kMpeg12DecoderName = "VantorMpeg12DecoderI";
inline constexpr const char* kMpeg12DecoderDescription = "Mpeg12 Decoder";

// {08C9D087-EDCE-4913-BB7B-21B0774221F3}
inline constexpr GUID CODECID_VantorMpeg12EncoderI = {
    0x08c9d087, 0xedce, 0x4913, {0xbb, 0x7b, 0x21, 0xb0, 0x77, 0x42, 0x21, 0xf3}};
inline constexpr const char* kMpeg12EncoderName = "VantorMpeg12EncoderI";
inline constexpr const char* kMpeg12EncoderDescription = "Mpeg1/2 encoder";

// {7CB8A576-B3C2-4D51-95C4-63DD8A8AEEA7}
inline constexpr GUID CODECID_VantorMpeg1Encoder = {
    0x7cb8a576, 0xb3c2, 0x4d51, {0x95, 0xc4, 0x63, 0xdd, 0x8a, 0x8a, 0xee, 0xa7}};
inline constexpr const char* kMpeg1EncoderName = "VantorMpeg1Encoder";
inline constexpr const char* kMpeg1EncoderDescription = "Mpeg1 encoder";
