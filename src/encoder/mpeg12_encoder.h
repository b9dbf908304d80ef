// CVantorIUMCMpeg12Encoder: the encoder filter's default codec object, turning
// raw frames into an MPEG-2 (or, when its settings say so, MPEG-1) video
// elementary stream through the MPEG-2 engine over libavcodec.
#pragma once

#include "encoder/encoder_settings.h"
#include "encoder/umc_base_video_encoder.h"

class CVantorIUMCMpeg12Encoder : public CVantorUMCBaseVideoEncoder, public CVantorMpeg12EncoderSettings {
public:
    // `result` receives E_OUTOFMEMORY when the engine cannot be created; a
    // result that already holds a failure leaves the object without one.
    CVantorIUMCMpeg12Encoder(ICodecOwner* owner, HRESULT* result);
    ~CVantorIUMCMpeg12Encoder() override;

    HRESULT CheckTransform(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output) override;
    // One buffer holds the largest picture the engine can write for the size
    // (and the sequence end code), and never less than the VBV buffer.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT BuildOutputMediaTypes() override;
    HRESULT PrepareEncoderParams(const CEMMediaType* inputType, InputFrameConverter* frameConverter) override;
};
