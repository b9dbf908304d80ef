// What kind of file the user handed us, from its first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantor::tool {

enum class InputKind {
    // MPEG-1/2 video elementary stream: the first start code is a sequence header.
    VideoElementaryStream,
    // MPEG-1 system stream or MPEG-2 program stream: the first start code is a pack header.
    ProgramStream,
    NotMpegVideo,
};

// How many leading bytes ProbeInput wants to see (fewer when the file is shorter).
inline constexpr size_t kProbeBytes = 4096;

// Looks at the start of a file: optional zero bytes, then 00 00 01 B3 or
// 00 00 01 BA. Anything else is NotMpegVideo, with a message in `why`.
InputKind ProbeInput(const uint8_t* data, size_t size, std::string* why);

}  // namespace vantor::tool
