// The decoder filter's side of a format change in mid-stream: which output
// type downstream takes for the new pictures, and making it the one in force.
#include <cstdint>

#include "dshow_base_video_decoder.h"
#include "mediatype/em_media_type.h"
#include "mediatype/sequence_change.h"

namespace {

const AM_MEDIA_TYPE* FirstAccepted(IPin* peer, const CMediaTypeList& proposals) {
    if (!peer)
        return nullptr;
    for (size_t i = 0; i < proposals.Count(); ++i)
        if (peer->QueryAccept(&proposals.At(i)) == S_OK)
            return &proposals.At(i);
    return nullptr;
}

LONG SampleBytesOf(const AM_MEDIA_TYPE& type) {
    if (type.lSampleSize > 0 && type.lSampleSize <= static_cast<ULONG>(INT32_MAX))
        return static_cast<LONG>(type.lSampleSize);
    const BITMAPINFOHEADER* bitmap = CEMMediaType::BitmapInfoHeaderOf(type);
    return bitmap && bitmap->biSizeImage <= static_cast<DWORD>(INT32_MAX) ? static_cast<LONG>(bitmap->biSizeImage) : 0;
}

}  // namespace

// Runs on the streaming thread, under the receive lock: downstream is asked
// before the filter lock is tried, and a stop or a flush under way gives the
// change up (S_FALSE) as it gives the sample up.
HRESULT CVantorDShowBaseVideoDecoder::RenegotiateOutput(const AM_MEDIA_TYPE& input, const CMediaTypeList& proposals) {
    if (!m_pCurrentDecoder || !m_pOutput)
        return E_UNEXPECTED;
    const AM_MEDIA_TYPE* chosen = FirstAccepted(m_pOutput->GetConnected(), proposals);
    if (!chosen) {
        outputRefused_ = true;
        return VFW_E_CHANGING_FORMAT;
    }
    if (!TryFilterLock())
        return S_FALSE;
    HRESULT hr = AdoptOutputType(input, *chosen);
    m_csFilter.Unlock();
    return hr;
}

HRESULT CVantorDShowBaseVideoDecoder::AdoptOutputType(const AM_MEDIA_TYPE& input, const AM_MEDIA_TYPE& output) {
    HRESULT hr = S_OK;
    const CMediaType inputType(input, &hr);
    if (FAILED(hr))
        return hr;
    const CMediaType outputType(output, &hr);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = m_pCurrentDecoder->SetMediaType(PINDIR_OUTPUT, &outputType)))
        return hr;
    // Both pins answer for the new pictures from now on (a renderer's
    // QueryAccept, a later reconnection); the codec object has the input type.
    if (FAILED(hr = m_pInput->CBasePin::SetMediaType(&inputType)) ||
        FAILED(hr = m_pOutput->CBasePin::SetMediaType(&outputType)))
        return hr;
    // The held pictures have left, the layout downstream asked for on one of
    // their buffers with them; the next picture names the new type.
    layoutUnnamed_ = false;
    announceOutputType_ = true;
    fieldOrderUnsettled_ = true;
    m_bDiscontinuityPending = true;
    hr = m_pOutput->GrowBuffers(SampleBytesOf(outputType));
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CVantorDShowBaseVideoDecoder::FollowInputType(const CMediaType& input) {
    const CMediaType& current = m_pOutput->CurrentMediaType();
    if (vantor::OutputTypeSuits(input, current)) {
        CMediaType output(current);
        return m_pCurrentDecoder->SetMediaType(PINDIR_OUTPUT, &output);
    }
    CMediaTypeList proposals;
    HRESULT hr = vantor::BuildOutputProposals(proposals, &input, current);
    if (FAILED(hr))
        return hr;
    return RenegotiateOutput(input, proposals);
}

// Only while streaming, where the format change renegotiates the output: a
// stopped filter takes a new input type only with an output type that suits it.
bool CVantorDShowBaseVideoDecoder::CanRenegotiateFor(const CMediaType* input, const CMediaType* output) {
    if (m_State == State_Stopped || !input || !output || !m_pOutput || !m_pOutput->IsConnected() ||
        *output != m_pOutput->CurrentMediaType())
        return false;
    CMediaTypeList proposals;
    return SUCCEEDED(vantor::BuildOutputProposals(proposals, input, *output)) && !proposals.Empty();
}
