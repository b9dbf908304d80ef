#include "input_probe.h"

#include <cstdio>

#include "mpeg/start_codes.h"

namespace vantor::tool {

namespace {

bool LooksLikeTransportStream(const uint8_t* data, size_t size) {
    return size >= 2 * 188 + 1 && data[0] == 0x47 && data[188] == 0x47 && data[376] == 0x47;
}

}  // namespace

InputKind ProbeInput(const uint8_t* data, size_t size, std::string* why) {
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
        const uint8_t code = data[zeros + 1];
        if (code == mpeg::kSequenceHeaderCode)
            return InputKind::VideoElementaryStream;
        if (code == mpeg::kPackStartCode)
            return InputKind::ProgramStream;
        char text[96];
        std::snprintf(text, sizeof text, "its first start code is 00 00 01 %02X, not a sequence or pack header",
                      static_cast<unsigned>(code));
        *why = text;
        return InputKind::NotMpegVideo;
    }
    if (zeros >= 2 && data[zeros] == 1) {
        *why = "the file ends inside its first start code";
        return InputKind::NotMpegVideo;
    }
    if (LooksLikeTransportStream(data, size))
        *why = "it is an MPEG transport stream, which is not supported (only elementary and program streams)";
    else
        *why = "it does not begin with an MPEG video sequence header or an MPEG system pack header";
    return InputKind::NotMpegVideo;
}

}  // namespace vantor::tool
