/*
 * Joins an MPEG-2 engine, which the codec object owns, to the inherited settings and the media
 * type negotiation. The stream type in params decides between the MPEG-1 and MPEG-2 forms both
 * when a connection is checked and when output types are built, so the two must stay in step.
 * Building the types first runs a trial encoding for the sequence header, on a separate engine
 * from MakeTrialEngine.
 */
#include "encoder/mpeg12_encoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codec/allocation.h"
#include "codec/codec_ids.h"
#include "encoder/output_types.h"
#include "platform/umc/mpeg2_video_encoder.h"

namespace {

// Uses nothrow so that lack of memory comes back as null, not as an exception.
UMC::VideoEncoder* MakeTrialEngine(UMC::StreamType) { return new (std::nothrow) UMC::MPEG2VideoEncoder(); }

}  // namespace

CVantorIUMCMpeg12Encoder::CVantorIUMCMpeg12Encoder(ICodecOwner* owner, HRESULT* result)
    : CVantorUMCBaseVideoEncoder(CODECID_VantorMpeg12EncoderI, kMpeg12EncoderName, kMpeg12EncoderDescription, owner,
                                 nullptr) {
    SetTrialEngineFactory(MakeTrialEngine);
    // The result is read as well as written: a failure already in it leaves the engine unmade, so
    // callers must initialise it.
    if (result && FAILED(*result))
        return;
    engine = new (std::nothrow) UMC::MPEG2VideoEncoder();
    if (result)
        *result = engine ? S_OK : E_OUTOFMEMORY;
    converter.targetFormat = InputFrameConverter::kTarget420;
}

CVantorIUMCMpeg12Encoder::~CVantorIUMCMpeg12Encoder() {
    delete engine;
    engine = nullptr;
}

HRESULT CVantorIUMCMpeg12Encoder::CheckTransform(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output) {
    if (!input || !output)
        return E_POINTER;
    if (FAILED(CheckInputType(input)) || !IsEqualGUID(output->majortype, MEDIATYPE_Video))
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Every stream type other than Mpeg2 counts as MPEG-1 here, as it does in
    // BuildOutputMediaTypes.
    const bool mpeg1 = params.streamType != UMC::StreamType::Mpeg2;
    const GUID& subtype = mpeg1 ? MEDIASUBTYPE_MPEG1Payload : MEDIASUBTYPE_MPEG2_VIDEO;
    const GUID& format = mpeg1 ? FORMAT_MPEGVideo : FORMAT_MPEG2Video;
    if (!IsEqualGUID(output->subtype, subtype) || !IsEqualGUID(output->formattype, format))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CVantorIUMCMpeg12Encoder::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (!allocator || !request)
        return E_POINTER;
    // The VBV buffer (16 000 bits a unit, as the format has always asked) is
    // not the bound of one picture: take what the engine can write.
    int64_t size = int64_t{params.vbvBufferSize} * 16000 / 8;
    // A VBV size of 112 units gives 224000 bytes, which the engine's own bound can only raise.
    // Without an engine of this class the cast is null and the VBV figure stands.
    if (auto* mpeg2 = dynamic_cast<UMC::MPEG2VideoEncoder*>(engine))
        size = std::max<int64_t>(size, static_cast<int64_t>(mpeg2->MaxPictureBytes()));
    return RequestOutputBuffers(allocator, request, size);
}

HRESULT CVantorIUMCMpeg12Encoder::PrepareEncoderParams(const CEMMediaType* type, InputFrameConverter* frameConverter) {
    if (!type || !frameConverter || FAILED(FillFromInputType(type, frameConverter->targetFormat)))
        return E_INVALIDARG;
    // Points at this object's own record, not at a copy, so later changes to the settings show
    // through it.
    engineParams = &params;
    return S_OK;
}

HRESULT CVantorIUMCMpeg12Encoder::BuildOutputMediaTypes() {
    if (IsEqualGUID(inputType.majortype, GUID_NULL))
        return E_INVALIDARG;
    // Cleared before anything is built, so a later failure leaves no types from the previous
    // input.
    mediaTypes.Clear();
    HRESULT built = S_OK;
    // Must come before the type is built, because the trial fills sequenceHeader, whose size is
    // read below. Failures other than lack of memory go on with a null header.
    const BYTE* header = BuildSequenceHeader(&built);
    // Without memory for the trial the type would go out without its header.
    if (built == E_OUTOFMEMORY)
        return built;
    CMediaType type;
    HRESULT hr = params.streamType != UMC::StreamType::Mpeg2
                     ? BuildMpeg1OutputType(inputType, header, sequenceHeader.Size(), params, &type)
                     : BuildMpeg2OutputType(inputType, header, sequenceHeader.Size(), params, &type);
    return FAILED(hr) ? hr : mediaTypes.Append(type);
}
