// The sequence header parser and the tool's header search read users' files:
// any bytes must neither crash them nor make them read outside what they were
// given, and where a header ends must be a start code inside the bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mpeg/sequence_header.h"
#include "sequence_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace mpeg = vantor::mpeg;
    const size_t start = mpeg::FindStartCodeOf(data, size, mpeg::kSequenceHeaderCode);
    if (start != mpeg::kNoStartCode) {
        mpeg::SequenceHeader header;
        const mpeg::SequenceHeaderParse parse = mpeg::ParseSequenceHeader(data + start, size - start, &header);
        if (parse.end != mpeg::kNoStartCode && mpeg::FindStartCode(data + start, size - start, parse.end) != parse.end)
            std::abort();
        volatile uint32_t sink = header.HorizontalSize() + header.VerticalSize() + header.BitRate() +
                                 header.VbvBufferSize() + header.FrameRate().numerator + header.Faults();
        (void)sink;
    }
    for (const bool atEnd : {false, true}) {
        vantor::tool::SequenceHeaderInfo info;
        std::string error;
        if (vantor::tool::FindSequenceHeader(data, size, atEnd, &info, &error) == vantor::tool::HeaderSearch::Found &&
            (info.offset > size || info.length > size - info.offset))
            std::abort();
    }
    return 0;
}
