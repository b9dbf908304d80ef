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

// How far into a file its first sequence or pack header may begin; a splitter
// gives up on a file that shows neither that early.
inline constexpr size_t kProbeSearchBytes = 64 << 10;
// How many leading bytes ProbeInput wants to see (fewer when the file is
// shorter): a header that begins in the last searched byte is seen whole.
inline constexpr size_t kProbeBytes = kProbeSearchBytes + 3;

// Looks at the start of a file: optional zero bytes, then 00 00 01 B3 or
// 00 00 01 BA, with `start` 0. Failing that, the first such start code whose
// prefix begins in the first kProbeSearchBytes, with `start` its offset (the
// bytes before it are not part of the stream). Anything else, and a transport
// stream, is NotMpegVideo, with a message in `why` that describes how the file
// begins.
InputKind ProbeInput(const uint8_t* data, size_t size, size_t* start, std::string* why);

// "skipped N bytes before the first pack header" (or sequence header), for -v.
std::string DescribeSkippedBytes(InputKind kind, size_t skipped);

}  // namespace vantor::tool
