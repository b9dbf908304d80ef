#include "input_probe.h"

#include <algorithm>
#include <cstdio>

#include "mpeg/start_codes.h"

namespace vantor::tool {

namespace {

bool LooksLikeTransportStream(const uint8_t* data, size_t size) {
    return size >= 2 * 188 + 1 && data[0] == 0x47 && data[188] == 0x47 && data[376] == 0x47;
}

InputKind KindOfStartCode(uint8_t code) {
    if (code == mpeg::kSequenceHeaderCode)
        return InputKind::VideoElementaryStream;
    if (code == mpeg::kPackStartCode)
        return InputKind::ProgramStream;
    return InputKind::NotMpegVideo;
}

// Where the first sequence or pack header's prefix lies among the searched
// bytes, or `size` when there is none.
size_t FindFirstHeader(const uint8_t* data, size_t size) {
    const size_t last = std::min(size >= 4 ? size - 4 : 0, kProbeSearchBytes - 1);
    for (size_t i = 0; size >= 4 && i <= last; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 &&
            KindOfStartCode(data[i + 3]) != InputKind::NotMpegVideo)
            return i;
    return size;
}

// Why a file without a header in reach is refused, from how it begins.
std::string DescribeBeginning(const uint8_t* data, size_t size, size_t zeros) {
    if (zeros >= 2 && data[zeros] == 1 && zeros + 1 < size) {
        char text[96];
        std::snprintf(text, sizeof text, "its first start code is 00 00 01 %02X, not a sequence or pack header",
                      static_cast<unsigned>(data[zeros + 1]));
        return text;
    }
    if (zeros >= 2 && data[zeros] == 1)
        return "the file ends inside its first start code";
    return "it does not begin with an MPEG video sequence header or an MPEG system pack header";
}

}  // namespace

InputKind ProbeInput(const uint8_t* data, size_t size, size_t* start, std::string* why) {
    *start = 0;
    if (size == 0) {
        *why = "the file is empty";
        return InputKind::NotMpegVideo;
    }
    size_t zeros = 0;
    while (zeros < size && data[zeros] == 0)
        ++zeros;
    if (zeros == size) {
        *why = "the file holds only zero bytes";
        return InputKind::NotMpegVideo;
    }
    // A start code's prefix needs two of the zeros right before the 01.
    if (zeros >= 2 && data[zeros] == 1 && zeros + 1 < size) {
        const InputKind kind = KindOfStartCode(data[zeros + 1]);
        if (kind != InputKind::NotMpegVideo)
            return kind;
    }
    // Its packets' payloads hold the same start codes, cut by packet headers.
    if (LooksLikeTransportStream(data, size)) {
        *why = "it is an MPEG transport stream, which is not supported (only elementary and program streams)";
        return InputKind::NotMpegVideo;
    }
    const size_t header = FindFirstHeader(data, size);
    if (header < size) {
        *start = header;
        return KindOfStartCode(data[header + 3]);
    }
    *why = DescribeBeginning(data, size, zeros);
    return InputKind::NotMpegVideo;
}

std::string DescribeSkippedBytes(InputKind kind, size_t skipped) {
    return "skipped " + std::to_string(skipped) + " bytes before the first " +
           (kind == InputKind::ProgramStream ? "pack header" : "sequence header");
}

}  // namespace vantor::tool
