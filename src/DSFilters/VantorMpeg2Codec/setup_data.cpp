#include "setup_data.h"

#include <array>
#include <iterator>

#include "caption_types.h"
#include "decoder/input_types.h"
#include "dshow_base_video_decoder.h"
#include "dshow_base_video_encoder.h"
#include "formats/video_formats.h"

namespace {

std::array<AMOVIESETUP_MEDIATYPE, kDecoderInputTypeCount> MpegTypes() {
    std::array<AMOVIESETUP_MEDIATYPE, kDecoderInputTypeCount> types{};
    for (size_t i = 0; i < kDecoderInputTypeCount; ++i)
        types[i] = {kDecoderInputTypes[i].majortype, kDecoderInputTypes[i].subtype};
    return types;
}

// The raw video types of the formats of the video format table given.
template <size_t N>
std::array<AMOVIESETUP_MEDIATYPE, N> RawTypes(const std::array<const vantor::VideoFormat*, N>& formats) {
    std::array<AMOVIESETUP_MEDIATYPE, N> types{};
    for (size_t i = 0; i < N; ++i)
        types[i] = {&MEDIATYPE_Video, formats[i]->subtype};
    return types;
}

// Each filter has its own copy of both lists.
const auto kDecoderMpegTypes = MpegTypes();
const auto kDecoderRawTypes = RawTypes(vantor::kDecoderOutputFormats);
const auto kEncoderMpegTypes = MpegTypes();
const auto kEncoderRawTypes = RawTypes(vantor::kEncoderInputRegistrations);

// The pin records want writable names.
wchar_t kInputName[] = L"Input";
wchar_t kOutputName[] = L"Output";
wchar_t kCaptionName[] = L"~CC";

const AMOVIESETUP_PIN kDecoderPins[] = {
    {kInputName, FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, kDecoderInputTypeCount, kDecoderMpegTypes.data()},
    {kOutputName, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, vantor::kDecoderOutputFormats.size(),
     kDecoderRawTypes.data()},
    // Optional (a graph may leave it unconnected), never rendered by default.
    {kCaptionName, FALSE, TRUE, TRUE, FALSE, &CLSID_NULL, nullptr, kCaptionOutputTypeCount, kCaptionOutputTypes},
};

// The encoder's input is registered as rendered: a graph builder may end a
// raw video stream in it.
const AMOVIESETUP_PIN kEncoderPins[] = {
    {kInputName, TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, vantor::kEncoderInputRegistrations.size(),
     kEncoderRawTypes.data()},
    {kOutputName, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, kDecoderInputTypeCount, kEncoderMpegTypes.data()},
};

}  // namespace

const AMOVIESETUP_FILTER sudVantorMpeg2Encoder = {&CLSID_VantorMpeg2Encoder, L"Vantor Mpeg2 Encoder",
                                                  MERIT_SW_COMPRESSOR, 2, kEncoderPins};

const AMOVIESETUP_FILTER sudVantorMpeg2Decoder = {&CLSID_VantorMpeg2Decoder, L"Vantor Mpeg2 Decoder", MERIT_UNLIKELY,
                                                  std::size(kDecoderPins), kDecoderPins};
