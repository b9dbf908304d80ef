#include "setup_data.h"

#include <array>

#include "decoder/input_types.h"
#include "dshow_base_video_decoder.h"
#include "dshow_base_video_encoder.h"
#include "mediatype/decoder_output_types.h"

namespace {

constexpr size_t kRawCount = sizeof kRawOutputSubtypes / sizeof kRawOutputSubtypes[0];

std::array<AMOVIESETUP_MEDIATYPE, kDecoderInputTypeCount> MpegTypes() {
    std::array<AMOVIESETUP_MEDIATYPE, kDecoderInputTypeCount> types{};
    for (size_t i = 0; i < kDecoderInputTypeCount; ++i)
        types[i] = {kDecoderInputTypes[i].majortype, kDecoderInputTypes[i].subtype};
    return types;
}

std::array<AMOVIESETUP_MEDIATYPE, kRawCount> RawTypes() {
    std::array<AMOVIESETUP_MEDIATYPE, kRawCount> types{};
    for (size_t i = 0; i < kRawCount; ++i)
        types[i] = {&MEDIATYPE_Video, kRawOutputSubtypes[i]};
    return types;
}

// Each filter has its own copy of both lists.
const auto kDecoderMpegTypes = MpegTypes();
const auto kDecoderRawTypes = RawTypes();
const auto kEncoderMpegTypes = MpegTypes();
const auto kEncoderRawTypes = RawTypes();

// The pin records want writable names.
wchar_t kInputName[] = L"Input";
wchar_t kOutputName[] = L"Output";

const AMOVIESETUP_PIN kDecoderPins[] = {
    {kInputName, FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, kDecoderInputTypeCount, kDecoderMpegTypes.data()},
    {kOutputName, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, kRawCount, kDecoderRawTypes.data()},
};

// The encoder's input is registered as rendered: a graph builder may end a
// raw video stream in it.
const AMOVIESETUP_PIN kEncoderPins[] = {
    {kInputName, TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, kRawCount, kEncoderRawTypes.data()},
    {kOutputName, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, kDecoderInputTypeCount, kEncoderMpegTypes.data()},
};

}  // namespace

const AMOVIESETUP_FILTER sudVantorMpeg2Encoder = {&CLSID_VantorMpeg2Encoder, L"Vantor Mpeg2 Encoder",
                                                  MERIT_SW_COMPRESSOR, 2, kEncoderPins};

const AMOVIESETUP_FILTER sudVantorMpeg2Decoder = {&CLSID_VantorMpeg2Decoder, L"Vantor Mpeg2 Decoder", MERIT_UNLIKELY, 2,
                                                  kDecoderPins};
