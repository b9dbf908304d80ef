// CVantorIUMCMpeg12Decoder: the MPEG-1/2 video decoder codec object. It takes
// MPEG-1/2 video elementary-stream samples (sequence header in the format block)
// (4:2:0 or 4:2:2) and writes decoded pictures into output samples as YV12,
// NV12, YUY2, UYVY, RGB24 or RGB32, each sample with the picture's video flags
// (decoder/sample_flags.h).
//
// Calling order (what a filter does):
//   CheckInputType, SetMediaType(PINDIR_INPUT), GetMediaType(0..), CheckTransform,
//   SetMediaType(PINDIR_OUTPUT), DecideBufferSize, StartStreaming,
//   Transform per input sample, EndOfStream or BeginFlush/EndFlush, StopStreaming.
// Transform answers S_OK when the output sample holds the one picture this input
// produced (the caller stamps and delivers it), S_FALSE when it delivered nothing
// or delivered every picture itself through the owner link (several pictures
// from one sample), or an error. EndOfStream delivers the held pictures through
// the owner link before it returns.
#pragma once

#include <cstdint>

#include "decoder/decoder_settings.h"
#include "decoder/input_stream_corrector.h"
#include "decoder/umc_base_video_decoder.h"

class CVantorIUMCMpeg12Decoder : public CVantorUMCBaseVideoDecoder {
public:
    // `owner` may be null (no delivery of drained pictures). `result` receives
    // E_OUTOFMEMORY when the engine cannot be created (destroy the object then).
    CVantorIUMCMpeg12Decoder(ICodecOwner* owner, HRESULT* result);
    ~CVantorIUMCMpeg12Decoder() override;

    HRESULT CheckInputType(const AM_MEDIA_TYPE* type) override;
    HRESULT OnStartStreaming() override;
    HRESULT PrepareDecoderParams(const CEMMediaType* inputType, CDecoderOutputStage* stage) override;

    // Slice threads of the engine from the next initialisation on; 0 (the
    // default) lets the engine take one per processor, at most 8. For tools and
    // benchmarks: the filter never changes it.
    void SetThreadCount(uint32_t threads) { settings.SetThreadCount(threads); }

protected:
    DIZARE::CMpeg12InputStreamCorrector correctorObject;
    CVantorMpeg12DecoderSettings settings;
};
