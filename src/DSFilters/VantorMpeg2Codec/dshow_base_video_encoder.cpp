#include "dshow_base_video_encoder.h"

#include <cstring>
#include <new>

#include <evcode.h>

#include "codec/media_type_functions.h"
#include "disconnect.h"
#include "platform/dshow/output_pin.h"

CVantorDShowBaseVideoEncoder::CVantorDShowBaseVideoEncoder(const wchar_t* name, IUnknown* outer)
    : CTransformFilter(name, outer, CLSID_VantorMpeg2Encoder) {}

CVantorDShowBaseVideoEncoder::~CVantorDShowBaseVideoEncoder() {
    RemoveAllEncoders();
    m_sampleProps.Free();
}

HRESULT CVantorDShowBaseVideoEncoder::AddEncoder(CVantorBaseVideoEncoder* encoder) {
    CAutoLock lock(&m_csFilter);
    if (!encoder)
        return E_POINTER;
    try {
        m_encoders.push_back(encoder);
    } catch (const std::bad_alloc&) {
        delete encoder;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CVantorDShowBaseVideoEncoder::RemoveAllEncoders() {
    CAutoLock lock(&m_csFilter);
    for (CVantorBaseVideoEncoder* encoder : m_encoders)
        delete encoder;
    m_encoders.clear();
    m_pCurrentEncoder = nullptr;
}

HRESULT CVantorDShowBaseVideoEncoder::SelectEncoder(REFGUID codecId) {
    CAutoLock lock(&m_csFilter);
    m_pCurrentEncoder = nullptr;
    for (CVantorBaseVideoEncoder* encoder : m_encoders) {
        if (encoder && IsEqualGUID(encoder->CodecId(), codecId)) {
            m_pCurrentEncoder = encoder;
            return S_OK;
        }
    }
    return E_FAIL;
}

CVantorBaseVideoEncoder* CVantorDShowBaseVideoEncoder::GetCurrentEncoder() {
    CAutoLock lock(&m_csFilter);
    return m_pCurrentEncoder;
}

HRESULT CVantorDShowBaseVideoEncoder::CheckInputType(const CMediaType* type) {
    CAutoLock lock(&m_csFilter);
    return m_pCurrentEncoder ? m_pCurrentEncoder->CheckInputType(type) : E_FAIL;
}

HRESULT CVantorDShowBaseVideoEncoder::CheckTransform(const CMediaType* input, const CMediaType* output) {
    CAutoLock lock(&m_csFilter);
    return m_pCurrentEncoder ? m_pCurrentEncoder->CheckTransform(input, output) : E_FAIL;
}

HRESULT CVantorDShowBaseVideoEncoder::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
    CAutoLock lock(&m_csFilter);
    if (!m_pCurrentEncoder)
        return E_FAIL;
    if (!m_pInput)
        return E_POINTER;
    if (!m_pInput->IsConnected())
        return E_UNEXPECTED;
    return m_pCurrentEncoder->DecideBufferSize(allocator, properties);
}

HRESULT CVantorDShowBaseVideoEncoder::GetMediaType(int position, CMediaType* type) {
    CAutoLock lock(&m_csFilter);
    if (!m_pCurrentEncoder)
        return E_FAIL;
    if (!type)
        return E_POINTER;
    type->InitMediaType();
    return m_pCurrentEncoder->GetMediaType(position, type);
}

HRESULT CVantorDShowBaseVideoEncoder::StartStreaming() {
    CAutoLock lock(&m_csFilter);
    return m_pCurrentEncoder ? m_pCurrentEncoder->StartStreaming() : E_FAIL;
}

HRESULT CVantorDShowBaseVideoEncoder::StopStreaming() {
    CAutoLock lock(&m_csFilter);
    return m_pCurrentEncoder ? m_pCurrentEncoder->StopStreaming() : E_FAIL;
}

HRESULT CVantorDShowBaseVideoEncoder::SetMediaType(PIN_DIRECTION direction, const CMediaType* type) {
    CAutoLock lock(&m_csFilter);
    return m_pCurrentEncoder ? m_pCurrentEncoder->SetMediaType(direction, type) : E_FAIL;
}

HRESULT CVantorDShowBaseVideoEncoder::BreakConnect(PIN_DIRECTION direction) {
    if (direction == PINDIR_INPUT)
        DisconnectOutputWithInput(m_pGraph, m_pOutput);
    return S_OK;
}

// A drain that fails loses pictures the upstream filter believes delivered:
// as any filter that cannot deliver, this one says why (EC_ERRORABORT, once per
// failure) and still ends the stream downstream, so a renderer there does not
// wait for ever. A stop under way is no fault and reports nothing.
HRESULT CVantorDShowBaseVideoEncoder::EndOfStream() {
    const HRESULT drained = m_pCurrentEncoder ? m_pCurrentEncoder->EndOfStream() : S_OK;
    if (FAILED(drained) && !IsQuietDeliveryFailure(drained))
        NotifyEvent(EC_ERRORABORT, drained, 0);
    const HRESULT ended = m_pOutput ? m_pOutput->DeliverEndOfStream() : S_OK;
    return FAILED(drained) ? drained : ended;
}

HRESULT CVantorDShowBaseVideoEncoder::EndFlush() {
    {
        // Frames held before a seek belong to the old position.
        CAutoLock receive(&m_csReceive);
        if (m_pCurrentEncoder)
            m_pCurrentEncoder->EndFlush();
    }
    return m_pOutput ? m_pOutput->DeliverEndFlush() : S_OK;
}

// The sample's properties, read into the reusable buffer; null when the sample
// offers none (no IMediaSample2, a failing call, or a block shorter than the
// structure: its size differs between 32- and 64-bit builds).
const AM_SAMPLE2_PROPERTIES* CVantorDShowBaseVideoEncoder::ReadProperties(IMediaSample* sample, HRESULT* result) {
    *result = S_OK;
    IMediaSample2* sample2 = nullptr;
    if (FAILED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2))) || !sample2)
        return nullptr;
    if (FAILED(m_sampleProps.Reserve(kPropertiesBufferBytes))) {
        sample2->Release();
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
    const AM_SAMPLE2_PROPERTIES* properties = nullptr;
    if (SUCCEEDED(sample2->GetProperties(m_sampleProps.Capacity(), m_sampleProps.Data()))) {
        DWORD size = 0;
        std::memcpy(&size, m_sampleProps.Data(), sizeof size);
        if (size >= sizeof(AM_SAMPLE2_PROPERTIES))
            properties = reinterpret_cast<const AM_SAMPLE2_PROPERTIES*>(m_sampleProps.Data());
    }
    sample2->Release();
    return properties;
}

HRESULT CVantorDShowBaseVideoEncoder::Transform(IMediaSample* input, IMediaSample* output) {
    if (!m_pCurrentEncoder || !input || !output)
        return E_FAIL;
    // The encoder does not follow sample-borne format changes.
    AM_MEDIA_TYPE* carried = nullptr;
    if (input->GetMediaType(&carried) == S_OK)
        DeleteMediaType(carried);
    HRESULT hr = S_OK;
    const AM_SAMPLE2_PROPERTIES* properties = ReadProperties(input, &hr);
    if (FAILED(hr))
        return hr;
    // The base class marks the output after a Transform that delivered nothing
    // as following a skipped frame; an encoder that holds frames for
    // reordering skips none, and a decoder downstream would drop everything up
    // to the next I picture. The codec object raises the mark where it belongs
    // (stream start, flush, an input discontinuity).
    output->SetDiscontinuity(FALSE);
    return m_pCurrentEncoder->Transform(input, properties, output);
}

bool CVantorDShowBaseVideoEncoder::HasOutputPin() { return m_pOutput != nullptr; }

HRESULT CVantorDShowBaseVideoEncoder::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                                        REFERENCE_TIME* stop, DWORD flags) {
    return m_pOutput ? m_pOutput->GetDeliveryBuffer(sample, start, stop, flags) : E_POINTER;
}

HRESULT CVantorDShowBaseVideoEncoder::Deliver(IMediaSample* sample) {
    return m_pOutput ? m_pOutput->Deliver(sample) : E_POINTER;
}

// The encoder's codec objects stamp their samples themselves.
HRESULT CVantorDShowBaseVideoEncoder::QueryOutputSamplesProvider(IVantorOutputSamplesProvider** provider) {
    if (!provider)
        return E_POINTER;
    *provider = nullptr;
    return E_NOINTERFACE;
}

HRESULT CVantorDShowBaseVideoEncoder::RenegotiateOutput(const AM_MEDIA_TYPE&, const CMediaTypeList&) {
    return E_NOTIMPL;
}
