// The encoder settings from a hostile peer and a careless application: input
// types of any major type, subtype and format type, with raw blocks or with
// VIDEOINFOHEADER / VIDEOINFOHEADER2 shaped ones whose fields are the input's,
// cut or padded to any cbFormat; then the resets, the settings interface's
// setters with the input's values, the sequence header's trial encoding, and
// the codec object's own negotiation of the type. Blocks are allocated at
// exactly cbFormat bytes, so a read past one is the sanitizer's finding.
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

const GUID* const kMajors[] = {&MEDIATYPE_Video, &MEDIATYPE_Audio, &MEDIATYPE_Stream, &GUID_NULL};
const GUID* const kSubtypes[] = {
    &MEDIASUBTYPE_YV12,        &MEDIASUBTYPE_YUY2, &kSubtypeYVYU, &MEDIASUBTYPE_UYVY, &MEDIASUBTYPE_RGB24,
    &MEDIASUBTYPE_RGB32,       &kSubtypeNV12,      &kSubtypeYVU9, &kSubtypeRGB565,    &kSubtypeRGB555,
    &MEDIASUBTYPE_MPEG2_VIDEO, &GUID_NULL};
const GUID* const kFormats[] = {&FORMAT_VideoInfo, &FORMAT_VideoInfo2, &FORMAT_MPEGVideo, &FORMAT_MPEG2Video,
                                &GUID_NULL};
// The settings interface takes rates below this in kbit/s.
constexpr uint32_t kKilobitLimit = 256000;

template <typename T, size_t N>
const T& Pick(fuzz::Input& in, const T (&table)[N]) {
    return table[in.Byte() % N];
}

// Mostly sizes an engine codes quickly, sometimes large ones, and sometimes
// anything at all: zero, negative (top-down), odd, or past what the stream's
// size fields hold.
LONG Dimension(fuzz::Input& in) {
    const uint8_t mode = in.Byte();
    if (mode < 0xC0)
        return static_cast<LONG>(in.Byte() % 80) - 8;
    if (mode < 0xF0)
        return static_cast<int16_t>(in.Word()) % 4096;
    return static_cast<LONG>(in.Dword());
}

REFERENCE_TIME FrameDuration(fuzz::Input& in) {
    static const REFERENCE_TIME kCommon[] = {400000, 333667, 417083, 166833, 100, 99, 1, 0, -400000};
    const uint8_t mode = in.Byte();
    return mode < 0xE0 ? kCommon[mode % 9] : in.Quad();
}

void FillBitmap(fuzz::Input& in, BITMAPINFOHEADER* b) {
    b->biSize = in.Bit() ? sizeof *b : in.Dword();
    b->biWidth = Dimension(in);
    b->biHeight = Dimension(in);
    b->biPlanes = 1;
    b->biBitCount = static_cast<WORD>(in.Byte());
    b->biCompression = in.Bit() ? in.Dword() : 0;
    b->biSizeImage = in.Dword();
}

RECT Rect(fuzz::Input& in) {
    if (in.Bit())
        return RECT{0, 0, 0, 0};
    return RECT{static_cast<int16_t>(in.Word()), static_cast<int16_t>(in.Word()), static_cast<int16_t>(in.Word()),
                static_cast<int16_t>(in.Word())};
}

// A block as the input describes it: raw bytes, or a video info header with
// the input's fields, then cut to or padded up to a length of the input's.
std::vector<BYTE> Block(fuzz::Input& in) {
    const uint8_t shape = in.Byte() % 3;
    std::vector<BYTE> bytes;
    if (shape == 0) {
        size_t n = 0;
        const uint8_t* raw = in.Take(in.Word() % 200, &n);
        return std::vector<BYTE>(raw, raw + n);
    }
    if (shape == 1) {
        VIDEOINFOHEADER v{};
        v.rcSource = Rect(in);
        v.rcTarget = Rect(in);
        v.dwBitRate = in.Dword();
        v.AvgTimePerFrame = FrameDuration(in);
        FillBitmap(in, &v.bmiHeader);
        bytes = test::BytesOf(v);
    } else {
        VIDEOINFOHEADER2 v{};
        v.rcSource = Rect(in);
        v.rcTarget = Rect(in);
        v.dwBitRate = in.Dword();
        v.AvgTimePerFrame = FrameDuration(in);
        v.dwInterlaceFlags = in.Byte();
        v.dwPictAspectRatioX = in.Bit() ? 4 : in.Dword();
        v.dwPictAspectRatioY = in.Bit() ? 3 : in.Dword();
        v.dwControlFlags = in.Dword();
        FillBitmap(in, &v.bmiHeader);
        bytes = test::BytesOf(v);
    }
    const uint8_t length = in.Byte();
    if (length >= 0xF0)  // cut short anywhere
        bytes.resize(in.Word() % bytes.size());
    else if (length >= 0xE0)  // palette or masks after the header
        bytes.resize(bytes.size() + in.Byte(), 0x5A);
    return bytes;
}

std::unique_ptr<test::OwnedType> MakeType(fuzz::Input& in) {
    auto type = std::make_unique<test::OwnedType>();
    (*type)->majortype = *Pick(in, kMajors);
    (*type)->subtype = *Pick(in, kSubtypes);
    (*type)->formattype = *Pick(in, kFormats);
    type->SetBlock(Block(in));
    if (in.Byte() == 0xFF) {  // a block the type does not own up to
        CoTaskMemFree((*type)->pbFormat);
        (*type)->pbFormat = nullptr;
    }
    return type;
}

BSTR MakeLabel(fuzz::Input& in) {
    const uint8_t mode = in.Byte();
    if (mode == 0)
        return nullptr;
    size_t n = 0;
    const uint8_t* bytes = in.Take(mode % 64, &n);
    return SysAllocStringByteLen(reinterpret_cast<const char*>(bytes), static_cast<UINT>(n));
}

// The calls an application and the filter make on a codec object's settings
// and negotiation, in the order the input gives.
template <typename Encoder>
void Drive(fuzz::Input& in, Encoder& encoder) {
    std::unique_ptr<test::OwnedType> type = MakeType(in);
    test::FakeAllocator allocator;
    while (!in.Empty()) {
        switch (in.Byte() % 12) {
            case 0:
                type = MakeType(in);
                break;
            case 1:
                encoder.FillFromInputType(type->get(), in.Bit() ? CVantorMpeg12EncoderSettings::kChroma420
                                                                : static_cast<int32_t>(in.Dword()));
                break;
            case 2:
                encoder.params.streamType = UMC::StreamType::Mpeg2;
                encoder.SetMpeg2Defaults();
                break;
            case 3:
                encoder.SetMpeg1Defaults();
                break;
            case 4: {
                const uint32_t rate = in.Dword();
                encoder.params.bitRate = rate < kKilobitLimit ? rate * 1000 : rate;
                break;
            }
            case 5:
                encoder.params.refDistance = static_cast<int32_t>(in.Dword());
                break;
            case 6:
                encoder.params.gopLength = static_cast<int32_t>(in.Dword());
                break;
            case 7:
                encoder.params.rateControlMode = Pick(in, UMC::kRateControlModes);
                break;
            case 8: {
                BSTR label = MakeLabel(in);
                encoder.SetLabel(label);
                SysFreeString(label);
                break;
            }
            case 9:
                encoder.BuildSequenceHeader();
                break;
            case 10:
                if (encoder.CheckInputType(type->get()) == S_OK &&
                    encoder.SetMediaType(PINDIR_INPUT, type->get()) == S_OK) {
                    AM_MEDIA_TYPE out;
                    if (encoder.GetMediaType(0, &out) == S_OK) {
                        encoder.CheckTransform(type->get(), &out);
                        encoder.SetMediaType(PINDIR_OUTPUT, &out);
                        FreeMediaType(out);
                    }
                }
                break;
            default: {
                ALLOCATOR_PROPERTIES request{};
                encoder.DecideBufferSize(&allocator, &request);
                break;
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    test::FakeCodecOwner owner;
    HRESULT hr = S_OK;
    if (in.Bit()) {
        CVantorMpeg1Encoder encoder(&owner, &hr);
        Drive(in, encoder);
    } else {
        CVantorIUMCMpeg12Encoder encoder(&owner, &hr);
        Drive(in, encoder);
    }
    return 0;
}
