#include "decoder/mpeg12_decoder.h"

#include <new>

#include "codec/codec_ids.h"
#include "decoder/input_types.h"
#include "platform/umc/mpeg2_video_decoder.h"

namespace {

// False only for a sequence header that says 4:4:4, which the engine does not
// decode; a block without a header is judged when the type is set.
bool DecodesChromaFormatOf(const AM_MEDIA_TYPE& type) {
    const BYTE* header = CEMMediaType::ExtraDataOf(type);
    if (!header)
        return true;
    UMC::SequenceHeaderInfo info;
    return UMC::ParseSequenceHeader(header, CEMMediaType::ExtraDataSizeOf(type), &info) != UMC::UMC_ERR_UNSUPPORTED;
}

// The engine writes the planar layout of the stream's chroma format: YV12 for
// 4:2:0 (and, without a readable header, until the engine refuses it), YUV422
// for 4:2:2.
UMC::ColorFormat NativeFormatOf(const CDSFSimpleBuffer& sequenceHeader) {
    UMC::SequenceHeaderInfo info;
    if (UMC::ParseSequenceHeader(sequenceHeader.Data(), sequenceHeader.Size(), &info) == UMC::UMC_OK &&
        info.chromaFormat == 2)
        return UMC::YUV422;
    return UMC::YV12;
}

}  // namespace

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
    return FindDecoderInputType(*type) && DecodesChromaFormatOf(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVantorIUMCMpeg12Decoder::OnStartStreaming() { return engine ? S_OK : E_POINTER; }

HRESULT CVantorIUMCMpeg12Decoder::PrepareDecoderParams(const CEMMediaType* inputType, CDecoderOutputStage* stage) {
    engineParams = nullptr;
    HRESULT hr = settings.PrepareParams(inputType, stage);
    if (FAILED(hr))
        return hr;
    engineParams = settings.GetEngineParamsForDecoder();
    if (stage)
        stage->converter.nativeFormat = NativeFormatOf(settings.SequenceHeader());
    return S_OK;
}
