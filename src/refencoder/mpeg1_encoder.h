// CVantorMpeg1Encoder: the codec object that turns raw frames into an MPEG-1
// video elementary stream through the system's own reference encoder.
#pragma once

#include "encoder/encoder_settings.h"
#include "encoder/umc_base_video_encoder.h"

class CVantorMpeg1Encoder : public CVantorUMCBaseVideoEncoder, public CVantorMpeg12EncoderSettings {
public:
    // `result` receives E_OUTOFMEMORY when the engine cannot be created; a
    // result that already holds a failure leaves the object without one.
    CVantorMpeg1Encoder(ICodecOwner* owner, HRESULT* result);
    ~CVantorMpeg1Encoder() override;

    // MPEG-1 output only, and only while the settings say MPEG-1.
    HRESULT CheckTransform(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output) override;
    // One buffer holds the largest picture the reference encoder can write for
    // the size (and the sequence end code), and never less than a second of
    // data at the bit rate.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT BuildOutputMediaTypes() override;
    HRESULT PrepareEncoderParams(const CEMMediaType* inputType, InputFrameConverter* frameConverter) override;
};
