// Both encoder codec objects streaming: a small picture in any input layout
// the converter takes, a few settings, then frames whose bytes, lengths, times,
// flags and sample properties are the input's, with flushes, restarts, ends of
// stream and a failing downstream at the points the input says.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "encoder/mpeg12_encoder.h"
#include "fuzz_input.h"
#include "mediatype/color_format.h"
#include "refencoder/mpeg1_encoder.h"
#include "support/fake_com.h"
#include "support/format_blocks.h"

namespace {

const GUID* const kSubtypes[] = {&MEDIASUBTYPE_YV12, &MEDIASUBTYPE_YUY2,  &kSubtypeYVYU,
                                 &MEDIASUBTYPE_UYVY, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32};
const REFERENCE_TIME kFrameDurations[] = {400000, 333667, 417083, 166833, 100, 200000};
// Bit rates up to 20 Mbit/s: a second of data sizes the MPEG-1 object's
// output buffers, and every end of stream asks for a few of them.
constexpr uint32_t kMostBitRate = 20000000;

enum Control : uint8_t {
    kFlush = 0xFF,
    kEndOfStream = 0xFE,
    kRestart = 0xFD,
    kDownstreamFails = 0xFC,
    kDownstreamWorks = 0xFB,
};

struct Stream {
    LONG width = 0, height = 0;
    size_t pictureBytes = 0;
};

size_t PictureBytes(const GUID& subtype, LONG w, LONG h) {
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (IsEqualGUID(subtype, MEDIASUBTYPE_YV12))
        return pixels * 3 / 2;
    if (IsEqualGUID(subtype, MEDIASUBTYPE_RGB24))
        return ((static_cast<size_t>(w) * 3 + 3) & ~size_t{3}) * static_cast<size_t>(h);
    if (IsEqualGUID(subtype, MEDIASUBTYPE_RGB32))
        return pixels * 4;
    return pixels * 2;
}

std::vector<BYTE> InputBlock(fuzz::Input& in, LONG w, LONG h) {
    const REFERENCE_TIME frame = kFrameDurations[in.Byte() % 6];
    if (in.Bit())
        return test::VideoInfoBlock(w, h, frame);
    auto block = test::VideoInfo2Block(w, h, frame, in.Byte() & 0x0F);
    if (in.Bit()) {
        test::Poke<DWORD>(block, offsetof(VIDEOINFOHEADER2, dwPictAspectRatioX), in.Byte());
        test::Poke<DWORD>(block, offsetof(VIDEOINFOHEADER2, dwPictAspectRatioY), in.Byte());
    }
    return block;
}

// N, M, rate control and bit rate as the settings interface stores them.
void Configure(fuzz::Input& in, CVantorMpeg12EncoderSettings& settings, bool mpeg1) {
    if (mpeg1)
        settings.SetMpeg1Defaults();
    if (!in.Bit())
        return;
    settings.params.gopLength = 1 + in.Byte() % 24;
    settings.params.refDistance = 1 + in.Byte() % 9;  // 9: past the motion table
    settings.params.rateControlMode = UMC::kRateControlModes[in.Byte() % 3];
    settings.params.bitRate = 32 + in.Dword() % (kMostBitRate - 32);
}

// One input frame: its bytes (the input's, repeated to the length wanted),
// its claimed length, times, flags, and the properties the filter read.
void Frame(fuzz::Input& in, uint8_t control, const Stream& stream, CVantorUMCBaseVideoEncoder& encoder,
           test::FakeMediaSample& out) {
    size_t length = stream.pictureBytes;
    switch (control & 7) {
        case 0:
            length = 0;
            break;
        case 1:
            length = stream.pictureBytes - 1;
            break;
        case 2:
            length = in.Word() % (stream.pictureBytes + 64);
            break;
        case 3:
            length = stream.pictureBytes + in.Byte();
            break;
    }
    test::FakeMediaSample sample(static_cast<long>(length));
    size_t n = 0;
    const uint8_t* bytes = in.Take(std::min<size_t>(length, 1 + in.Byte() * 4u), &n);
    for (size_t i = 0; i < length && n > 0; ++i)
        sample.buffer[i] = bytes[i % n];
    if ((control & 7) == 4)  // a length the buffer does not hold
        sample.actual = static_cast<LONG>(in.Dword());
    const uint8_t flags = in.Byte();
    sample.syncPoint = (flags & 1) != 0;
    sample.discontinuity = (flags & 2) != 0;
    sample.preroll = (flags & 4) != 0 && (flags & 0x40) != 0;
    if (flags & 8) {
        // Any start, and a stop before or after it (wrapping, as a broken peer's would).
        REFERENCE_TIME start = in.Quad();
        const uint64_t step = (flags & 0x10) ? 0 - uint64_t{in.Dword()} : uint64_t{in.Dword()};
        REFERENCE_TIME stop = static_cast<REFERENCE_TIME>(static_cast<uint64_t>(start) + step);
        sample.SetTime(&start, (flags & 0x20) ? &stop : nullptr);
    }
    AM_SAMPLE2_PROPERTIES properties{};
    const bool withProperties = (control & 0x08) != 0;
    if (withProperties) {
        properties.cbData = in.Bit() ? sizeof properties : in.Dword();
        properties.dwTypeSpecificFlags = in.Dword();
        properties.dwSampleFlags = in.Dword();
        properties.lActual = static_cast<LONG>(in.Dword());
        properties.tStart = in.Quad();
        properties.tStop = in.Quad();
        properties.dwStreamId = in.Dword();
        properties.pbBuffer = sample.buffer.data();
        properties.cbBuffer = static_cast<LONG>(in.Dword());
    }
    if (control & 0x10) {  // an output buffer of a size the input says
        test::FakeMediaSample small(1 + in.Word());
        encoder.Transform(&sample, withProperties ? &properties : nullptr, &small);
        return;
    }
    out.actual = out.GetSize();
    out.SetTime(nullptr, nullptr);
    encoder.Transform(&sample, withProperties ? &properties : nullptr, &out);
}

void Run(fuzz::Input& in, test::FakeCodecOwner& owner, CVantorUMCBaseVideoEncoder& encoder,
         CVantorMpeg12EncoderSettings& settings, bool mpeg1) {
    Stream stream;
    stream.width = 2 * (1 + in.Byte() % 32);
    stream.height = 2 * (1 + in.Byte() % 32);
    const GUID& subtype = *kSubtypes[in.Byte() % 6];
    stream.pictureBytes = PictureBytes(subtype, stream.width, stream.height);
    const std::vector<BYTE> block = InputBlock(in, stream.width, stream.height);
    const GUID& format = block.size() == sizeof(VIDEOINFOHEADER) ? FORMAT_VideoInfo : FORMAT_VideoInfo2;
    test::OwnedType type(MEDIATYPE_Video, subtype, format, block);
    Configure(in, settings, mpeg1);

    if (encoder.SetMediaType(PINDIR_INPUT, type.get()) != S_OK)
        return;
    AM_MEDIA_TYPE chosen;
    if (encoder.GetMediaType(0, &chosen) != S_OK)
        return;
    const bool accepted =
        encoder.CheckTransform(type.get(), &chosen) == S_OK && encoder.SetMediaType(PINDIR_OUTPUT, &chosen) == S_OK;
    FreeMediaType(chosen);
    test::FakeAllocator allocator;
    ALLOCATOR_PROPERTIES request{};
    if (!accepted || encoder.DecideBufferSize(&allocator, &request) != S_OK || encoder.StartStreaming() != S_OK)
        return;
    owner.bufferSize = allocator.asked.cbBuffer;
    test::FakeMediaSample out(allocator.asked.cbBuffer);
    while (!in.Empty()) {
        const uint8_t control = in.Byte();
        switch (control) {
            case kFlush:
                encoder.EndFlush();
                break;
            case kEndOfStream:
                encoder.EndOfStream();
                break;
            case kRestart:
                encoder.StopStreaming();
                encoder.StartStreaming();
                break;
            case kDownstreamFails:
                owner.deliverAnswer = in.Bit() ? E_FAIL : S_OK;
                owner.bufferAnswer = in.Bit() ? VFW_E_NOT_COMMITTED : S_OK;
                break;
            case kDownstreamWorks:
                owner.deliverAnswer = owner.bufferAnswer = S_OK;
                break;
            default:
                Frame(in, control, stream, encoder, out);
        }
    }
    encoder.EndOfStream();
    encoder.StopStreaming();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    test::FakeCodecOwner owner;
    HRESULT hr = S_OK;
    switch (in.Byte() % 3) {
        case 0: {
            CVantorIUMCMpeg12Encoder encoder(&owner, &hr);
            Run(in, owner, encoder, encoder, false);
            break;
        }
        case 1: {  // the MPEG-2 engine writing MPEG-1
            CVantorIUMCMpeg12Encoder encoder(&owner, &hr);
            Run(in, owner, encoder, encoder, true);
            break;
        }
        default: {
            CVantorMpeg1Encoder encoder(&owner, &hr);
            Run(in, owner, encoder, encoder, true);
        }
    }
    return 0;
}
