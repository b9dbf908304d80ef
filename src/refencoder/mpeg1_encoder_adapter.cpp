#include "refencoder/mpeg1_encoder_adapter.h"

#include <cstring>
#include <new>

#include "platform/umc/mpeg2_encoder_params.h"
#include "refencoder/ref_encoder_types.h"

namespace UMC {

CVantorMpeg1EncoderIU::~CVantorMpeg1EncoderIU() { encoder_.Shutdown(); }

bool CVantorMpeg1EncoderIU::IsKindOf(const char* className) const {
    return (className && std::strcmp(className, "CVantorMpeg1EncoderIU") == 0) || VideoEncoder::IsKindOf(className);
}

Status CVantorMpeg1EncoderIU::InitEngine(BaseCodecParams* params) {
    auto* record = dynamic_cast<MPEG2EncoderParams*>(params);
    if (!record)
        return UMC_ERR_NULL_PTR;
    const Status status = encoder_.Configure(record);
    if (status != UMC_OK)
        return status;
    try {
        // The store holds M + 1 frames; one more keeps every live number apart.
        frameTimes_.assign(static_cast<size_t>(encoder_.RefDistance()) + 2, -1.0);
    } catch (const std::bad_alloc&) {
        encoder_.Shutdown();
        return REFENC_E_OUTOFMEMORY;
    }
    return UMC_OK;
}

// Codes the next picture in coding order and gives it the start time of its
// frame, so that the encoder core stamps it with the frame's display interval.
Status CVantorMpeg1EncoderIU::CodePicture(MediaData* output) {
    const Status status = encoder_.EncodePicture(output);
    if (status == REFENC_ERR_OUTPUT_TOO_SMALL)
        return UMC_ERR_NOT_ENOUGH_BUFFER;
    if (status != UMC_OK)
        return status;
    const int32_t display = encoder_.LastPicture().displayNumber;
    if (display >= 0 && !frameTimes_.empty())
        output->SetTime(frameTimes_[static_cast<size_t>(display) % frameTimes_.size()], 0.0);
    return UMC_OK;
}

Status CVantorMpeg1EncoderIU::EncodeFrame(MediaData* input, MediaData* output) {
    if (!output)
        return UMC_ERR_NULL_PTR;
    if (!encoder_.IsInitialised())
        return UMC_ERR_FAILED;
    CMPEG12RefEncoderFrameStore& store = encoder_.FrameStore();
    if (!input) {
        // The end of the input: every frame held is coded once, the last as an anchor.
        if (store.StoredCount() == 0)
            return UMC_ERR_NOT_ENOUGH_DATA;
        if (encoder_.FrameLimit() == CMPEG12RefEncoder::kUnboundedFrames &&
            encoder_.SetFrameLimit(store.StoredCount()) != UMC_OK)
            return UMC_ERR_FAILED;
        return encoder_.PicturesRemaining() > 0 ? CodePicture(output) : UMC_ERR_NOT_ENOUGH_DATA;
    }
    auto* frame = dynamic_cast<VideoData*>(input);
    const Status stored = encoder_.FrameStore().StoreFrame(frame);
    if (stored != UMC_OK)
        return stored;
    const int32_t n = store.StoredCount();
    frameTimes_[static_cast<size_t>(n - 1) % frameTimes_.size()] = frame->GetTime();
    if (n == 1 || n > encoder_.RefDistance())
        return CodePicture(output);
    return UMC_ERR_NOT_ENOUGH_DATA;
}

Status CVantorMpeg1EncoderIU::GetInfo(BaseCodecParams* info) {
    return info ? UMC_ERR_NOT_IMPLEMENTED : UMC_ERR_NULL_PTR;
}

Status CVantorMpeg1EncoderIU::CloseEngine() {
    encoder_.Shutdown();
    return UMC_OK;
}

Status CVantorMpeg1EncoderIU::Reset() { return UMC_OK; }

Status CVantorMpeg1EncoderIU::SetParams(BaseCodecParams* params) {
    return params ? UMC_ERR_NOT_IMPLEMENTED : UMC_ERR_NULL_PTR;
}

}  // namespace UMC
