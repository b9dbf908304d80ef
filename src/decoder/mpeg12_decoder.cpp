#include "decoder/mpeg12_decoder.h"

#include <new>

#include "codec/codec_ids.h"
#include "decoder/input_types.h"
#include "platform/umc/mpeg2_video_decoder.h"

CVantorIUMCMpeg12Decoder::CVantorIUMCMpeg12Decoder(ICodecOwner* owner, HRESULT* result)
    : CVantorUMCBaseVideoDecoder(owner) {
    engine = new (std::nothrow) UMC::MPEG2VideoDecoder();
    if (result)
        *result = engine ? S_OK : E_OUTOFMEMORY;
    corrector = &correctorObject;
    outputStage.converter.nativeFormat = UMC::YV12;
}

CVantorIUMCMpeg12Decoder::~CVantorIUMCMpeg12Decoder() {
    delete engine;
    engine = nullptr;
}

HRESULT CVantorIUMCMpeg12Decoder::CheckInputType(const AM_MEDIA_TYPE* type) {
    if (!type)
        return E_POINTER;
    return FindDecoderInputType(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVantorIUMCMpeg12Decoder::OnStartStreaming() { return engine ? S_OK : E_POINTER; }

HRESULT CVantorIUMCMpeg12Decoder::PrepareDecoderParams(const CEMMediaType* inputType, CDecoderOutputStage* stage) {
    engineParams = nullptr;
    HRESULT hr = settings.PrepareParams(inputType, stage);
    if (FAILED(hr))
        return hr;
    engineParams = settings.GetEngineParamsForDecoder();
    return S_OK;
}
