#include "decoder/mpeg12_decoder.h"

#include <new>

#include "codec/codec_ids.h"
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
    const GUID& major = type->majortype;
    const GUID& sub = type->subtype;
    const GUID& format = type->formattype;
    if (IsEqualGUID(major, MEDIATYPE_Video)) {
        if (IsEqualGUID(sub, MEDIASUBTYPE_MPEG2_VIDEO) || IsEqualGUID(sub, MEDIASUBTYPE_MPEG1Packet))
            return S_OK;
        if (IsEqualGUID(sub, MEDIASUBTYPE_MPEG1Payload) &&
            (IsEqualGUID(format, FORMAT_VideoInfo2) || IsEqualGUID(format, FORMAT_MPEG2Video) ||
             IsEqualGUID(format, FORMAT_MPEGVideo)))
            return S_OK;
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    const bool systemLayer = IsEqualGUID(major, MEDIATYPE_MPEG2_PES) || IsEqualGUID(major, MEDIATYPE_MPEG2_PACK) ||
                             IsEqualGUID(major, MEDIATYPE_DVD_ENCRYPTED_PACK);
    if (systemLayer && IsEqualGUID(sub, MEDIASUBTYPE_MPEG2_VIDEO) && IsEqualGUID(format, FORMAT_MPEG2Video))
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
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
