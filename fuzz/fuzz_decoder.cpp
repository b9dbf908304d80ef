// The whole decoder codec object: a format block with the input's own sequence
// header, then samples cut, flagged and flushed as the input says, for every
// output format, and an end of stream.
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/media_type_functions.h"
#include "decoder/mpeg12_decoder.h"
#include "fuzz_input.h"
#include "support/fake_com.h"
#include "support/format_blocks.h"

namespace {

// The entry point picks from this table with a byte modulo 4, so that divisor must change together
// with the table's length.
const GUID* const kOutputs[] = {&MEDIASUBTYPE_YV12, &MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const GUID& output = *kOutputs[in.Byte() % 4];
    const bool videoInfo = in.Bit();
    size_t headerBytes = 0;
    const uint8_t* header = in.Take(in.Byte(), &headerBytes);
    // Widths run from 16 to 1039 and heights from 16 to 615: a width word of 1030 gives 16 + 6 =
    // 22. Exhausted input gives 16 by 16.
    const LONG width = 16 + (in.Word() % 1024), height = 16 + (in.Word() % 600);
    test::OwnedType type(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video,
                         test::Mpeg2Block(width, height, 400000, std::vector<BYTE>(header, header + headerBytes)));

    test::FakeCodecOwner owner;
    test::FakeSamplesProvider provider;
    owner.provider = &provider;
    HRESULT hr = S_OK;
    CVantorIUMCMpeg12Decoder decoder(&owner, &hr);
    decoder.SetThreadCount(1);
    owner.codec = &decoder;  // format changes in the stream are taken, as a filter takes them
    if (decoder.SetMediaType(PINDIR_INPUT, type.get()) != S_OK)
        return 0;
    AM_MEDIA_TYPE chosen;
    bool found = false;
    // A mismatch is freed before the next call overwrites it. The match ends the loop unfreed and
    // is released once SetMediaType has seen it.
    for (int i = 0; !found && decoder.GetMediaType(i, &chosen) == S_OK; ++i) {
        found = IsEqualGUID(chosen.subtype, output) &&
                IsEqualGUID(chosen.formattype, videoInfo ? FORMAT_VideoInfo : FORMAT_VideoInfo2);
        if (!found)
            FreeMediaType(chosen);
    }
    if (!found)
        return 0;
    const bool ok = decoder.SetMediaType(PINDIR_OUTPUT, &chosen) == S_OK;
    FreeMediaType(chosen);
    test::FakeAllocator allocator;
    ALLOCATOR_PROPERTIES request{};
    // Evaluation stops at the first failure, so streaming starts only with an accepted output type
    // and a sized allocator.
    if (!ok || decoder.DecideBufferSize(&allocator, &request) != S_OK || decoder.StartStreaming() != S_OK)
        return 0;
    owner.bufferSize = allocator.asked.cbBuffer;
    test::FakeMediaSample out(allocator.asked.cbBuffer);
    while (!in.Empty()) {
        const uint8_t control = in.Byte();
        if (control == 0xFF) {
            decoder.BeginFlush();
            decoder.EndFlush();
            continue;
        }
        if (control == 0xFE) {
            decoder.EndOfStream();
            continue;
        }
        size_t n = 0;
        // The control byte sets both length and flags: 0x40 asks for 64 * 16 + 1 = 1025 bytes and
        // marks preroll. The largest value left for samples, 0xFD, asks for 4049. A control byte
        // that ends the input gives an empty sample.
        const uint8_t* bytes = in.Take(size_t{control} * 16 + 1, &n);
        test::FakeMediaSample sample(static_cast<long>(n));
        std::copy(bytes, bytes + n, sample.buffer.begin());
        sample.actual = static_cast<LONG>(n);
        sample.preroll = (control & 0x40) != 0;
        sample.discontinuity = (control & 0x20) != 0;
        // One output sample serves each call, so its length is put back to the full buffer first.
        out.actual = out.GetSize();
        decoder.Transform(&sample, &out);
    }
    decoder.EndOfStream();
    decoder.StopStreaming();
    return 0;
}
