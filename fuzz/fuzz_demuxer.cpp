// The tool's program-stream demultiplexer reads users' files: any bytes, cut
// anywhere, must neither crash it nor make it read outside what it was given.
#include <cstdint>

#include "fuzz_input.h"
#include "program_stream_demuxer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    size_t payload = 0;
    vantor::tool::ProgramStreamDemuxer demuxer([&payload](const vantor::tool::VideoPayload& piece) {
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < piece.size; ++i)
            sum = static_cast<uint8_t>(sum + piece.data[i]);
        payload += piece.size;
    });
    const size_t step = in.Byte() + 1;
    while (!in.Empty()) {
        size_t n = 0;
        const uint8_t* bytes = in.Take(step, &n);
        demuxer.Feed(bytes, n);
    }
    demuxer.Finish();
    return 0;
}
