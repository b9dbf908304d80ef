// CVantorUMCBaseVideoEncoder: the encoder codec operations over a UMC-shaped
// encoding engine. It accepts raw video input types, converts every input
// sample into a planar 4:2:0 frame stamped with a running time, hands it to the
// engine together with the output sample's buffer, and finishes the output
// sample (length, sync point, times, discontinuity). At end of stream it codes
// what the engine still holds and ends the stream with a sequence end code.
#pragma once

#include <cstdint>

#include "codec/base_video_encoder.h"
#include "encoder/input_frame_converter.h"
#include "mediatype/em_media_type.h"
#include "mpeg/start_codes.h"
#include "platform/sdk.h"
#include "platform/umc/video_encoder.h"

class CVantorUMCBaseVideoEncoder : public CVantorBaseVideoEncoder {
public:
    // Buffers asked of the allocator: at end of stream one picture is held
    // (it may still get the sequence end code) while the next is coded, and
    // downstream may hold one.
    static constexpr LONG kRequestedBuffers = 3;
    static constexpr LONG kMinimumBuffers = 2;
    // sequence_end_code
    static constexpr BYTE kSequenceEndCode[4] = {0x00, 0x00, 0x01, vantor::mpeg::kSequenceEndCode};

    CVantorUMCBaseVideoEncoder(const GUID& id, const char* name, const char* description, ICodecOwner* owner,
                               HRESULT* result);
    ~CVantorUMCBaseVideoEncoder() override;

    HRESULT CheckInputType(const AM_MEDIA_TYPE* type) override;
    HRESULT CheckTransform(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const AM_MEDIA_TYPE* type) override;
    HRESULT Transform(IMediaSample* input, const AM_SAMPLE2_PROPERTIES* inputProperties, IMediaSample* output) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT EndOfStream() override;
    HRESULT EndFlush() override;

    virtual HRESULT BuildOutputMediaTypes() = 0;
    virtual HRESULT PrepareEncoderParams(const CEMMediaType* inputType, InputFrameConverter* frameConverter) = 0;
    virtual HRESULT FinishOutputSample(IMediaSample* sample, UMC::MediaData* coded);

    const CEMMediaType& InputType() const { return inputType; }
    const InputFrameConverter& Converter() const { return converter; }
    REFERENCE_TIME OutputFrameDuration() const { return outputFrameDuration; }

protected:
    // Asks `allocator` for kRequestedBuffers buffers of `pictureBytes` plus the
    // sequence end code; E_FAIL when it gives fewer than kMinimumBuffers or
    // smaller ones, E_INVALIDARG for a size a buffer cannot have.
    static HRESULT RequestOutputBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request, int64_t pictureBytes);

    double inputFrameRate = -1.0;
    UMC::VideoEncoder* engine = nullptr;
    UMC::BaseCodecParams* engineParams = nullptr;
    CEMMediaType inputType;
    InputFrameConverter converter;
    bool discontinuityPending = false;
    REFERENCE_TIME outputFrameDuration = NO_TIME;

private:
    HRESULT SetupEngine(const AM_MEDIA_TYPE* type);
    // SetupEngine again from the stored input type, which a failure keeps.
    HRESULT RestartEngine();
    HRESULT AttachOutputBuffer(IMediaSample* sample, UMC::MediaData* coded);
    HRESULT CommitOutput(IMediaSample* sample, UMC::MediaData* coded);
    HRESULT DrainOne(IMediaSample** coded);
    HRESULT DeliverWithSequenceEnd(IMediaSample* last);
};
