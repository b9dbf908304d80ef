#include "dshow_base_video_decoder.h"

#include <cwchar>
#include <new>

#include <evcode.h>

#include "codec/media_type_functions.h"
#include "disconnect.h"
#include "output_field_order.h"
#include "platform/dshow/output_pin.h"

namespace {

// Takes the media type a sample carries (a format change), or false when it
// carries none. The sample's copy is freed here.
bool TakeSampleType(IMediaSample* sample, CMediaType* type) {
    AM_MEDIA_TYPE* carried = nullptr;
    if (sample->GetMediaType(&carried) != S_OK || !carried)
        return false;
    type->Set(*carried);
    DeleteMediaType(carried);
    return true;
}

}  // namespace

CVantorDShowBaseVideoDecoder::CVantorDShowBaseVideoDecoder(const wchar_t* name, IUnknown* outer)
    : CTransformFilter(name, outer, CLSID_VantorMpeg2Decoder) {
    // Every pin exists as soon as the filter does.
    GetPin(0);
}

CVantorDShowBaseVideoDecoder::~CVantorDShowBaseVideoDecoder() {
    RemoveAllDecoders();
    delete captionPin_;
}

int CVantorDShowBaseVideoDecoder::GetPinCount() { return GetPin(0) && captionPin_ ? 3 : 2; }

CBasePin* CVantorDShowBaseVideoDecoder::GetPin(int n) {
    CBasePin* input = CTransformFilter::GetPin(0);
    if (input && !captionPin_) {
        HRESULT hr = S_OK;
        captionPin_ = new (std::nothrow) CCaptionOutputPin(this, &m_csFilter, input, &hr);
        if (captionPin_ && FAILED(hr)) {
            delete captionPin_;
            captionPin_ = nullptr;
        }
    }
    if (n == 2)
        return captionPin_;
    return CTransformFilter::GetPin(n);
}

HRESULT CVantorDShowBaseVideoDecoder::FindPin(LPCWSTR id, IPin** pin) {
    if (!pin || !id)
        return E_POINTER;
    *pin = nullptr;
    if (wcscmp(id, L"CC") == 0 && GetPin(2))
        return GetInterface(static_cast<IPin*>(captionPin_), reinterpret_cast<void**>(pin));
    return CTransformFilter::FindPin(id, pin);
}

HRESULT CVantorDShowBaseVideoDecoder::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IVantorOutputSamplesProvider))
        return GetInterface(static_cast<IUnknown*>(static_cast<IVantorOutputSamplesProvider*>(this)), object);
    return CTransformFilter::NonDelegatingQueryInterface(riid, object);
}

HRESULT CVantorDShowBaseVideoDecoder::AddDecoder(CVantorBaseVideoDecoder* decoder) {
    CAutoLock lock(&m_csFilter);
    if (!decoder)
        return E_POINTER;
    try {
        m_decoders.push_back(decoder);
    } catch (const std::bad_alloc&) {
        delete decoder;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CVantorDShowBaseVideoDecoder::RemoveAllDecoders() {
    CAutoLock lock(&m_csFilter);
    for (CVantorBaseVideoDecoder* decoder : m_decoders)
        delete decoder;
    m_decoders.clear();
    m_pCurrentDecoder = nullptr;
}

HRESULT CVantorDShowBaseVideoDecoder::SelectDecoder(REFGUID codecId) {
    CAutoLock lock(&m_csFilter);
    m_pCurrentDecoder = nullptr;
    for (CVantorBaseVideoDecoder* decoder : m_decoders) {
        if (decoder && IsEqualGUID(decoder->CodecId(), codecId)) {
            m_pCurrentDecoder = decoder;
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT CVantorDShowBaseVideoDecoder::CheckInputType(const CMediaType* type) {
    CAutoLock lock(&m_csFilter);
    if (!m_pCurrentDecoder)
        return E_FAIL;
    if (!type)
        return E_POINTER;
    HRESULT hr = m_pCurrentDecoder->CheckInputType(type);
    if (hr >= 0)
        return hr;
    // Another codec object may take the type; but the streaming thread uses the
    // current one without the filter lock, so it only changes while stopped.
    if (m_State != State_Stopped)
        return VFW_E_TYPE_NOT_ACCEPTED;
    for (CVantorBaseVideoDecoder* decoder : m_decoders) {
        if (!decoder || decoder == m_pCurrentDecoder)
            continue;
        if (decoder->CheckInputType(type) >= 0) {
            m_pCurrentDecoder = decoder;
            return S_OK;
        }
    }
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVantorDShowBaseVideoDecoder::CheckTransform(const CMediaType* input, const CMediaType* output) {
    CAutoLock lock(&m_csFilter);
    if (CheckInputType(input) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (!m_pCurrentDecoder)
        return E_FAIL;
    HRESULT hr = m_pCurrentDecoder->CheckTransform(input, output);
    // A sample-borne type of another size or aspect renegotiates the output.
    return hr != S_OK && CanRenegotiateFor(input, output) ? S_OK : hr;
}

HRESULT CVantorDShowBaseVideoDecoder::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
    CAutoLock lock(&m_csFilter);
    if (!m_pCurrentDecoder)
        return E_FAIL;
    if (!m_pInput)
        return E_POINTER;
    if (!m_pInput->IsConnected())
        return E_UNEXPECTED;
    return m_pCurrentDecoder->DecideBufferSize(allocator, properties);
}

HRESULT CVantorDShowBaseVideoDecoder::GetMediaType(int position, CMediaType* type) {
    CAutoLock lock(&m_csFilter);
    if (!m_pCurrentDecoder)
        return E_FAIL;
    if (!type)
        return E_POINTER;
    // The codec object overwrites what it is given: hand it an empty type.
    type->InitMediaType();
    return m_pCurrentDecoder->GetMediaType(position, type);
}

HRESULT CVantorDShowBaseVideoDecoder::SetMediaType(PIN_DIRECTION direction, const CMediaType* type) {
    CAutoLock lock(&m_csFilter);
    if (!m_pCurrentDecoder)
        return E_FAIL;
    HRESULT hr = m_pCurrentDecoder->SetMediaType(direction, type);
    if (hr >= 0 && direction == PINDIR_INPUT)
        m_timeStamps.SetInputType(type);
    return hr;
}

HRESULT CVantorDShowBaseVideoDecoder::StartStreaming() {
    CAutoLock lock(&m_csFilter);
    if (!m_pCurrentDecoder)
        return E_FAIL;
    m_timeStamps.Restart();
    if (captionPin_)
        captionPin_->DiscardHeld();
    m_bDiscontinuityPending = true;
    fieldOrderUnsettled_ = true;
    outputRefused_ = false;
    return m_pCurrentDecoder->StartStreaming();
}

HRESULT CVantorDShowBaseVideoDecoder::StopStreaming() {
    CAutoLock lock(&m_csFilter);
    if (!m_pCurrentDecoder)
        return E_FAIL;
    return m_pCurrentDecoder->StopStreaming();
}

HRESULT CVantorDShowBaseVideoDecoder::AlterQuality(Quality) { return S_OK; }

HRESULT CVantorDShowBaseVideoDecoder::BreakConnect(PIN_DIRECTION direction) {
    if (direction == PINDIR_INPUT) {
        DisconnectOutputWithInput(m_pGraph, m_pOutput);
        DisconnectOutputWithInput(m_pGraph, captionPin_);
    }
    return S_OK;
}

// The codec object delivers the pictures it still holds before end of stream
// goes downstream; none after downstream refused their format. A drain that
// cannot deliver loses pictures: the filter says why (EC_ERRORABORT, once) and
// still ends the stream downstream, so a renderer there does not wait for
// ever. A stop under way is no fault and reports nothing.
HRESULT CVantorDShowBaseVideoDecoder::EndOfStream() {
    HRESULT drained = S_OK;
    if (m_pCurrentDecoder && !outputRefused_)
        drained = m_pCurrentDecoder->EndOfStream();
    if (FAILED(drained) && !IsQuietDeliveryFailure(drained))
        NotifyEvent(EC_ERRORABORT, drained, 0);
    NameLayoutIfUnnamed();
    const HRESULT ended = m_pOutput ? m_pOutput->DeliverEndOfStream() : S_OK;
    if (captionPin_ && captionPin_->IsConnected())
        captionPin_->DeliverEndOfStream();
    return FAILED(drained) ? drained : ended;
}

HRESULT CVantorDShowBaseVideoDecoder::BeginFlush() {
    flushing_ = true;
    HRESULT hr = m_pOutput ? m_pOutput->DeliverBeginFlush() : S_OK;
    if (captionPin_ && captionPin_->IsConnected())
        captionPin_->DeliverBeginFlush();
    if (m_pCurrentDecoder)
        m_pCurrentDecoder->BeginFlush();
    return hr;
}

HRESULT CVantorDShowBaseVideoDecoder::EndFlush() {
    {
        // The streaming thread has left Receive once it gives the receive lock
        // up (downstream is flushing, so nothing blocks it): only then is the
        // codec object ours to reset.
        CAutoLock receive(&m_csReceive);
        if (m_pCurrentDecoder)
            m_pCurrentDecoder->EndFlush();
        m_timeStamps.Flush();
        // Captions of a picture that never left belong to the flushed data.
        if (captionPin_)
            captionPin_->DiscardHeld();
        m_bDiscontinuityPending = true;
        outputRefused_ = false;
    }
    flushing_ = false;
    if (captionPin_ && captionPin_->IsConnected())
        captionPin_->DeliverEndFlush();
    return m_pOutput ? m_pOutput->DeliverEndFlush() : S_OK;
}

HRESULT CVantorDShowBaseVideoDecoder::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    m_timeStamps.NewSegment();
    if (m_pCurrentDecoder)
        m_pCurrentDecoder->NewSegment(start, stop, rate);
    if (captionPin_ && captionPin_->IsConnected())
        captionPin_->DeliverNewSegment(start, stop, rate);
    return m_pOutput ? m_pOutput->DeliverNewSegment(start, stop, rate) : S_OK;
}

HRESULT CVantorDShowBaseVideoDecoder::Stop() {
    stopping_ = true;
    HRESULT hr = S_OK;
    {
        CAutoLock lock(&m_csFilter);
        if (m_State != State_Stopped && captionPin_ && captionPin_->IsConnected())
            captionPin_->Inactive();
        hr = CTransformFilter::Stop();
    }
    stopping_ = false;
    return hr;
}

// An input that will never stream ends the caption stream too, once, as the
// base ends the video stream.
HRESULT CVantorDShowBaseVideoDecoder::Pause() {
    CAutoLock lock(&m_csFilter);
    const BOOL ended = m_bEOSDelivered;
    HRESULT hr = CTransformFilter::Pause();
    if (!ended && m_bEOSDelivered && captionPin_ && captionPin_->IsConnected())
        captionPin_->DeliverEndOfStream();
    return hr;
}

void CVantorDShowBaseVideoDecoder::TakePictureCaptions(const vantor::CaptionPair* pairs, size_t count) {
    if (captionPin_)
        captionPin_->HoldPictureCaptions(pairs, count);
}

bool CVantorDShowBaseVideoDecoder::TryFilterLock() {
    for (;;) {
        if (m_csFilter.TryLock())
            return true;
        // Stop holds the filter lock and waits for this thread to leave
        // Receive; a flush waits the same way in EndFlush.
        if (stopping_ || flushing_)
            return false;
        Sleep(1);
    }
}

// A type change carried by an input sample: the pictures the codec object still
// holds belong to the old format and are delivered first; the codec object
// takes the new type; the output time line goes on (only the frame duration may
// change) and the next picture is marked discontinuous.
HRESULT CVantorDShowBaseVideoDecoder::ChangeInputFormat(const AM_MEDIA_TYPE& type) {
    // Delivering may block (a paused renderer holds its sample until it runs),
    // and the application pauses every filter before it stops them: the held
    // pictures leave before the filter lock is taken, never under it.
    m_pCurrentDecoder->EndOfStream();
    if (!TryFilterLock())
        return S_FALSE;  // a stop or a flush is under way: this sample is dropped anyway
    HRESULT hr = S_OK;
    CMediaType input(type);
    m_pCurrentDecoder->StopStreaming();
    // The codec object takes the type before the pin does: a type it refuses
    // must not replace the one the stream goes on with, or the filter could
    // never start streaming again.
    hr = m_pCurrentDecoder->SetMediaType(PINDIR_INPUT, &input);
    if (SUCCEEDED(hr))
        hr = m_pInput->CBasePin::SetMediaType(&input);
    const HRESULT taken = hr;
    if (SUCCEEDED(hr)) {
        m_timeStamps.ChangeInputType(&input);
        fieldOrderUnsettled_ = true;
    } else {
        CMediaType previous(m_pInput->CurrentMediaType());
        hr = m_pCurrentDecoder->SetMediaType(PINDIR_INPUT, &previous);
    }
    if (SUCCEEDED(hr))
        hr = FollowInputType(m_pInput->CurrentMediaType());
    if (hr == S_OK)
        hr = m_pCurrentDecoder->StartStreaming();
    m_bDiscontinuityPending = true;
    m_csFilter.Unlock();
    if (FAILED(taken))
        return taken;
    return FAILED(hr) ? hr : S_OK;
}

// The codec object and the output pin take a layout that downstream asked for.
HRESULT CVantorDShowBaseVideoDecoder::ChangeOutputFormat(const AM_MEDIA_TYPE& type) {
    if (!TryFilterLock())
        return S_FALSE;
    CMediaType output(type);
    HRESULT hr = m_pCurrentDecoder->SetMediaType(PINDIR_OUTPUT, &output);
    if (SUCCEEDED(hr))
        hr = m_pOutput->CBasePin::SetMediaType(&output);
    m_csFilter.Unlock();
    return FAILED(hr) ? hr : S_OK;
}

// Downstream asks for another layout (a new stride) on a buffer it hands out:
// the picture laid into that buffer is the first in it. The type stays on the
// sample, which names it downstream.
HRESULT CVantorDShowBaseVideoDecoder::TakeRequestedLayout(IMediaSample* sample) {
    CMediaType requested;
    if (!TakeSampleType(sample, &requested))
        return S_OK;
    HRESULT hr = ChangeOutputFormat(requested);
    if (hr == S_OK)
        layoutUnnamed_ = true;
    return hr;
}

// The buffer that asked for a layout went undelivered (its picture failed):
// the next picture, laid out in that layout, names it.
void CVantorDShowBaseVideoDecoder::NameLayoutIfUnnamed() {
    if (layoutUnnamed_)
        announceOutputType_ = true;
    layoutUnnamed_ = false;
}

HRESULT CVantorDShowBaseVideoDecoder::Receive(IMediaSample* sample) {
    if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA)
        return CTransformFilter::Receive(sample);
    picturesDelivered_ = 0;
    downstreamDeclined_ = false;
    HRESULT hr = Transform(sample, nullptr);
    NameLayoutIfUnnamed();
    if (FAILED(hr))
        return hr;
    if (picturesDelivered_ == 0)
        return SampleSkipped();
    return downstreamDeclined_ ? S_FALSE : S_OK;
}

HRESULT CVantorDShowBaseVideoDecoder::Transform(IMediaSample* input, IMediaSample* output) {
    if (!m_pCurrentDecoder)
        return E_FAIL;
    if (outputRefused_)
        return VFW_E_CHANGING_FORMAT;
    CMediaType carried;
    if (TakeSampleType(input, &carried)) {
        HRESULT hr = ChangeInputFormat(carried);
        if (hr != S_OK)
            return hr;
    }
    if (output) {
        HRESULT hr = TakeRequestedLayout(output);
        if (hr != S_OK)
            return hr;
        // Only a mark of the codec object's may reach PrepareOutputSample.
        output->SetDiscontinuity(FALSE);
    }

    // Samples after a discontinuity reach the codec object even without the
    // sync-point flag: it finds the stream's next clean picture itself.
    if (input->IsDiscontinuity() == S_OK)
        m_bDiscontinuityPending = true;
    HRESULT hr = m_timeStamps.OnInputSample(input);
    if (FAILED(hr))
        return hr;
    hr = m_pCurrentDecoder->Transform(input, output);
    if (hr != S_OK || !output)
        return hr;
    return PrepareOutputSample(output);
}

HRESULT CVantorDShowBaseVideoDecoder::PrepareOutputSample(IMediaSample* sample) {
    HRESULT hr = StampOutputSample(sample);
    if (!captionPin_)
        return hr;
    REFERENCE_TIME start = 0, stop = 0;
    if (FAILED(hr) || FAILED(sample->GetTime(&start, &stop))) {
        captionPin_->DiscardHeld();
        return hr;
    }
    captionPin_->DeliverHeld(start, stop, sample->IsDiscontinuity() == S_OK);
    return hr;
}

HRESULT CVantorDShowBaseVideoDecoder::StampOutputSample(IMediaSample* sample) {
    if (!sample)
        return E_POINTER;
    // The codec object wrote the picture's video flags; a picture flagged to
    // repeat its first field is shown for three field periods.
    DWORD flags = 0;
    const bool flagged = SampleTypeSpecificFlags(sample, &flags);
    const bool repeatsField = flagged && (flags & AM_VIDEO_FLAG_REPEAT_FIELD) != 0;
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT hr = m_timeStamps.NextOutputTimes(&start, &stop, repeatsField ? 3 : 2);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = sample->SetTime(&start, &stop)))
        return hr;
    if (FAILED(hr = sample->SetPreroll(FALSE)))
        return hr;
    if (FAILED(hr = sample->SetSyncPoint(TRUE)))
        return hr;
    // Allocators hand samples out again as their last user left them.
    sample->SetMediaTime(nullptr, nullptr);
    // A picture the codec object marked itself follows lost input bytes.
    const bool marked = sample->IsDiscontinuity() == S_OK;
    sample->SetDiscontinuity(m_bDiscontinuityPending || marked ? TRUE : FALSE);
    m_bDiscontinuityPending = false;
    if (layoutUnnamed_ || announceOutputType_) {
        // Pictures laid out before the request leave first, untyped.
        AM_MEDIA_TYPE* carried = nullptr;
        const bool typed = sample->GetMediaType(&carried) == S_OK && carried;
        if (carried)
            DeleteMediaType(carried);
        if (!typed && announceOutputType_ && FAILED(hr = sample->SetMediaType(&m_pOutput->CurrentMediaType())))
            return hr;
        if (typed || announceOutputType_)
            layoutUnnamed_ = announceOutputType_ = false;
    }
    if (fieldOrderUnsettled_) {
        fieldOrderUnsettled_ = false;
        return flagged ? SettleFieldOrder(sample, flags) : S_OK;
    }
    return S_OK;
}

// Downstream may refuse the corrected type (a type it cannot change to while
// streaming): the stream then goes on in the type it has, as before.
HRESULT CVantorDShowBaseVideoDecoder::SettleFieldOrder(IMediaSample* sample, DWORD sampleFlags) {
    CMediaType corrected;
    if (!CorrectFieldOrder(m_pOutput->CurrentMediaType(), sampleFlags, &corrected))
        return S_OK;
    IPin* peer = m_pOutput->GetConnected();
    if (!peer || peer->QueryAccept(&corrected) != S_OK)
        return S_OK;
    // The pin's type is read under the filter lock; a stop or a flush under
    // way drops this sample anyway.
    if (!TryFilterLock())
        return S_OK;
    HRESULT hr = sample->SetMediaType(&corrected);
    if (SUCCEEDED(hr))
        hr = m_pOutput->CBasePin::SetMediaType(&corrected);
    m_csFilter.Unlock();
    return hr;
}

bool CVantorDShowBaseVideoDecoder::HasOutputPin() { return m_pOutput != nullptr; }

HRESULT CVantorDShowBaseVideoDecoder::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                                        REFERENCE_TIME* stop, DWORD flags) {
    if (!m_pOutput)
        return E_POINTER;
    if (m_bSampleSkipped)
        flags |= AM_GBF_PREVFRAMESKIPPED;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(sample, start, stop, flags);
    if (FAILED(hr) || !*sample)
        return hr;
    (*sample)->SetDiscontinuity(FALSE);
    hr = TakeRequestedLayout(*sample);
    if (hr == S_OK)
        return S_OK;
    // A layout we cannot take, or a stop under way: the picture goes nowhere.
    (*sample)->Release();
    *sample = nullptr;
    return FAILED(hr) ? hr : VFW_E_WRONG_STATE;
}

HRESULT CVantorDShowBaseVideoDecoder::Deliver(IMediaSample* sample) {
    if (!m_pOutput)
        return E_POINTER;
    HRESULT hr = m_pOutput->Deliver(sample);
    m_bSampleSkipped = FALSE;
    ++picturesDelivered_;
    if (hr == S_FALSE)
        downstreamDeclined_ = true;
    return hr;
}

HRESULT CVantorDShowBaseVideoDecoder::QueryOutputSamplesProvider(IVantorOutputSamplesProvider** provider) {
    // Asked of our own object, not of an aggregating outer one, which need not
    // answer for an interface that is only ours.
    return NonDelegatingQueryInterface(IID_IVantorOutputSamplesProvider, reinterpret_cast<void**>(provider));
}
