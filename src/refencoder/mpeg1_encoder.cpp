/*
 * Adapts the MPEG-1 engine to the DirectShow encoder base class. The constructor creates the
 * engine and sets the converter's target format; the other methods check the connection types,
 * size the output buffers, fill the encoder parameters from the input type and build the output
 * type. That output type carries a sequence header obtained from a trial encoding, so the
 * parameters have to be settled before it is built.
 */
#include "refencoder/mpeg1_encoder.h"

#include <algorithm>
#include <new>

#include "codec/codec_ids.h"
#include "encoder/output_types.h"
#include "platform/umc/mpeg2_video_encoder.h"
#include "refencoder/mpeg1_encoder_adapter.h"

namespace {

// The trial encoding that gives the format block its sequence header.
UMC::VideoEncoder* MakeTrialEngine(UMC::StreamType type) {
    if (type == UMC::StreamType::Mpeg1)
        return new (std::nothrow) UMC::CVantorMpeg1EncoderIU();
    return new (std::nothrow) UMC::MPEG2VideoEncoder();
}

}  // namespace

CVantorMpeg1Encoder::CVantorMpeg1Encoder(ICodecOwner* owner, HRESULT* result)
    : CVantorUMCBaseVideoEncoder(CODECID_VantorMpeg1Encoder, kMpeg1EncoderName, kMpeg1EncoderDescription, owner,
                                 nullptr) {
    SetTrialEngineFactory(MakeTrialEngine);
    if (result && FAILED(*result))
        return;
    // A failure already in *result skips the engine. Without a result pointer, a failed allocation
    // shows only as a null engine.
    engine = new (std::nothrow) UMC::CVantorMpeg1EncoderIU();
    if (result)
        *result = engine ? S_OK : E_OUTOFMEMORY;
    converter.targetFormat = InputFrameConverter::kTarget420;
}

CVantorMpeg1Encoder::~CVantorMpeg1Encoder() {
    delete engine;
    engine = nullptr;
}

HRESULT CVantorMpeg1Encoder::CheckTransform(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output) {
    if (!input || !output)
        return E_POINTER;
    if (FAILED(CheckInputType(input)) || params.streamType == UMC::StreamType::Mpeg2 ||
        !IsEqualGUID(output->majortype, MEDIATYPE_Video) || !IsEqualGUID(output->subtype, MEDIASUBTYPE_MPEG1Payload) ||
        !IsEqualGUID(output->formattype, FORMAT_MPEGVideo))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CVantorMpeg1Encoder::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (!allocator || !request)
        return E_POINTER;
    // A second of data at the bit rate is not a bound on one picture: a
    // picture that did not fit used to be cut short and passed as whole.
    int64_t size = static_cast<int64_t>(params.bitRate * 0.125);
    // Takes the larger of one second of data and the largest possible picture; 1150000 bit/s alone
    // would give 143750 bytes.
    size = std::max<int64_t>(
        size, static_cast<int64_t>(UMC::CVantorMpeg1EncoderIU::MaxPictureBytes(converter.width, converter.height)));
    return RequestOutputBuffers(allocator, request, size);
}

HRESULT CVantorMpeg1Encoder::PrepareEncoderParams(const CEMMediaType* type, InputFrameConverter* frameConverter) {
    if (!type || !frameConverter || FAILED(FillFromInputType(type, frameConverter->targetFormat)))
        return E_INVALIDARG;
    // Points at this object's own params, so later changes to them are seen through it.
    engineParams = &params;
    return S_OK;
}

HRESULT CVantorMpeg1Encoder::BuildOutputMediaTypes() {
    if (IsEqualGUID(inputType.majortype, GUID_NULL))
        return E_INVALIDARG;
    // Cleared first, so a failure below leaves no stale type on offer.
    mediaTypes.Clear();
    HRESULT built = S_OK;
    // Must run before sequenceHeader.Size() is read below. Only running out of memory stops the
    // build here.
    const BYTE* header = BuildSequenceHeader(&built);
    // Without memory for the trial the type would go out without its header.
    if (built == E_OUTOFMEMORY)
        return built;
    if (params.streamType != UMC::StreamType::Mpeg1)
        return E_INVALIDARG;
    CMediaType type;
    HRESULT hr = BuildMpeg1OutputType(inputType, header, sequenceHeader.Size(), params, &type);
    return FAILED(hr) ? hr : mediaTypes.Append(type);
}
