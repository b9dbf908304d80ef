// CVantorDShowBaseVideoEncoder: the transform-filter shell of the video
// encoder. It owns encoder codec objects, forwards negotiation and streaming to
// the current one and hands it each input sample's AM_SAMPLE2_PROPERTIES; the
// codec object sets the output samples' times and flags itself.
//
// Locks. As in the decoder: the filter lock serialises negotiation, state
// changes, the codec list and the settings interfaces; the receive lock is held
// while a sample is encoded and at end of stream, and nothing under it waits
// for the filter lock. The current codec object changes only while the filter
// is stopped (its settings interface refuses otherwise), so Transform uses it
// without the filter lock. The codec object is told about a flush in EndFlush,
// under the receive lock, once the streaming thread has left Receive.
#pragma once

#include <vector>

#include "codec/base_video_encoder.h"
#include "codec/codec_owner.h"
#include "codec/simple_buffer.h"
#include "platform/dshow/transform_filter.h"

// {04AD00DC-D809-4AC4-A4BE-A75A2FF31A00}
inline constexpr CLSID CLSID_VantorMpeg2Encoder = {
    0x04ad00dc, 0xd809, 0x4ac4, {0xa4, 0xbe, 0xa7, 0x5a, 0x2f, 0xf3, 0x1a, 0x00}};

class CVantorDShowBaseVideoEncoder : public CTransformFilter, public ICodecOwner {
public:
    // Properties are read into a buffer this large (one allocation, reused).
    static constexpr uint32_t kPropertiesBufferBytes = 4096;

    CVantorDShowBaseVideoEncoder(const wchar_t* name, IUnknown* outer);
    ~CVantorDShowBaseVideoEncoder() override;

    HRESULT Transform(IMediaSample* input, IMediaSample* output) override;
    HRESULT CheckInputType(const CMediaType* type) override;
    HRESULT CheckTransform(const CMediaType* input, const CMediaType* output) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
    HRESULT BreakConnect(PIN_DIRECTION direction) override;
    // The codec object codes and delivers what it holds before end of stream
    // goes downstream. A failure to deliver is the answer and an EC_ERRORABORT;
    // end of stream goes downstream all the same.
    HRESULT EndOfStream() override;
    HRESULT EndFlush() override;

    // The list owns what is added: a failure destroys the object.
    HRESULT AddEncoder(CVantorBaseVideoEncoder* encoder);
    void RemoveAllEncoders();
    HRESULT SelectEncoder(REFGUID codecId);
    CVantorBaseVideoEncoder* GetCurrentEncoder();
    bool IsStopped() const { return m_State == State_Stopped; }

    // What the codec objects may ask of their filter.
    bool HasOutputPin() override;
    HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override;
    HRESULT Deliver(IMediaSample* sample) override;
    HRESULT QueryOutputSamplesProvider(IVantorOutputSamplesProvider** provider) override;
    // Only decoders change their output format: E_NOTIMPL.
    HRESULT RenegotiateOutput(const AM_MEDIA_TYPE& input, const CMediaTypeList& proposals) override;

protected:
    CVantorBaseVideoEncoder* m_pCurrentEncoder = nullptr;
    std::vector<CVantorBaseVideoEncoder*> m_encoders;
    CDSFSimpleBuffer m_sampleProps;

private:
    const AM_SAMPLE2_PROPERTIES* ReadProperties(IMediaSample* sample, HRESULT* result);
};
