/*
 * Sends closed captions downstream as two-byte samples timed to the pictures they came with. A
 * picture's pairs are first held, then delivered together, spread over the picture's duration.
 * Activation chooses between calling the consumer directly and going through a queue, and the
 * stream events fall back to the base class when the queue answers that it is in the wrong state.
 * A pair that finds no buffer is counted as dropped and leaves a gap mark, which later samples
 * carry as a discontinuity until one is accepted.
 */
#include "caption_output_pin.h"

#include "caption_types.h"

namespace {

// Two seconds of pictures at 60 a second: what a caption consumer may hold
// up (blocked in pause) before captions are dropped.
constexpr long kCaptionBuffers = 120;
constexpr long kPairBytes = 2;

}  // namespace

CCaptionOutputPin::CCaptionOutputPin(CBaseFilter* filter, CCritSec* lock, CBasePin* videoInput, HRESULT* result)
    : CBaseOutputPin(L"Closed-caption output pin", filter, lock, result, L"~CC"), videoInput_(videoInput) {}

// The name starts with a tilde so that graph builders leave the pin alone
// (Render of the video does not try to render captions); the id stays "CC".
HRESULT CCaptionOutputPin::QueryId(LPWSTR* id) { return AMGetWideString(L"CC", id); }

// Only the major type and subtype decide; the format type and sample size are not looked at.
HRESULT CCaptionOutputPin::CheckMediaType(const CMediaType* type) {
    if (!type)
        return E_POINTER;
    for (const AMOVIESETUP_MEDIATYPE& accepted : kCaptionOutputTypes)
        if (IsEqualGUID(type->majortype, *accepted.clsMajorType) && IsEqualGUID(type->subtype, *accepted.clsMinorType))
            return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CCaptionOutputPin::GetMediaType(int position, CMediaType* type) {
    if (!type)
        return E_POINTER;
    // Must precede the cast to size_t below, which would turn a negative position into a huge one
    // and report the end of the list instead of a bad argument.
    if (position < 0)
        return E_INVALIDARG;
    if (!videoInput_->IsConnected() || static_cast<size_t>(position) >= kCaptionOutputTypeCount)
        return VFW_S_NO_MORE_ITEMS;
    type->InitMediaType();
    type->majortype = *kCaptionOutputTypes[position].clsMajorType;
    type->subtype = *kCaptionOutputTypes[position].clsMinorType;
    type->formattype = FORMAT_None;
    type->bFixedSizeSamples = TRUE;
    type->bTemporalCompression = FALSE;
    type->lSampleSize = kPairBytes;
    return S_OK;
}

HRESULT CCaptionOutputPin::CheckConnect(IPin* pin) {
    if (!videoInput_->IsConnected())
        return E_UNEXPECTED;
    return CBaseOutputPin::CheckConnect(pin);
}

// Raises the request to the pin's minimums and keeps anything larger: 10 buffers of 1 byte with
// alignment 0 become 120 of 2 with alignment 1. The allocator may grant fewer than 120; one buffer
// that holds a pair is enough.
HRESULT CCaptionOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (!allocator || !request)
        return E_POINTER;
    if (request->cBuffers < kCaptionBuffers)
        request->cBuffers = kCaptionBuffers;
    if (request->cbBuffer < kPairBytes)
        request->cbBuffer = kPairBytes;
    if (request->cbAlign < 1)
        request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer < kPairBytes || actual.cBuffers < 1 ? E_FAIL : S_OK;
}

HRESULT CCaptionOutputPin::Active() {
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    // A consumer that says its Receive never blocks (a file writer) cannot
    // hold the video up: it is delivered to directly, and no caption is
    // dropped for want of a buffer.
    direct_ = m_pInputPin && m_pInputPin->ReceiveCanBlock() == S_FALSE;
    if (direct_)
        return S_OK;
    hr = queue_.Start(GetConnected(), m_pInputPin);
    // The base class is already active here, so its activation is undone before the failure is
    // returned.
    if (FAILED(hr))
        CBaseOutputPin::Inactive();
    return hr;
}

HRESULT CCaptionOutputPin::Inactive() {
    queue_.Stop();
    return CBaseOutputPin::Inactive();
}

HRESULT CCaptionOutputPin::DeliverEndOfStream() {
    const HRESULT hr = queue_.EndOfStream();
    // Only the wrong-state answer leads to the direct call; any other result, failures included,
    // is returned as it is. The flush and segment calls below follow the same rule.
    return hr == VFW_E_WRONG_STATE ? CBaseOutputPin::DeliverEndOfStream() : hr;
}

HRESULT CCaptionOutputPin::DeliverBeginFlush() {
    const HRESULT hr = queue_.BeginFlush();
    return hr == VFW_E_WRONG_STATE ? CBaseOutputPin::DeliverBeginFlush() : hr;
}

HRESULT CCaptionOutputPin::DeliverEndFlush() {
    const HRESULT hr = queue_.EndFlush();
    return hr == VFW_E_WRONG_STATE ? CBaseOutputPin::DeliverEndFlush() : hr;
}

HRESULT CCaptionOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    const HRESULT hr = queue_.NewSegment(start, stop, rate);
    return hr == VFW_E_WRONG_STATE ? CBaseOutputPin::DeliverNewSegment(start, stop, rate) : hr;
}

void CCaptionOutputPin::DiscardHeld() {
    heldCount_ = 0;
    gapPending_ = false;
}

// Replaces whatever was held, so a null or empty list clears it. Only field 1 pairs are kept, in
// their given order, and those beyond the capacity of held_ are ignored without being counted as
// dropped.
void CCaptionOutputPin::HoldPictureCaptions(const vantor::CaptionPair* pairs, size_t count) {
    heldCount_ = 0;
    for (size_t i = 0; pairs && i < count && heldCount_ < held_.size(); ++i) {
        if (pairs[i].field != 1)
            continue;
        held_[heldCount_][0] = pairs[i].bytes[0];
        held_[heldCount_][1] = pairs[i].bytes[1];
        ++heldCount_;
    }
}

void CCaptionOutputPin::DeliverHeld(REFERENCE_TIME start, REFERENCE_TIME stop, bool discontinuity) {
    const size_t count = heldCount_;
    // Cleared before any exit, so pairs are not sent again with a later picture, even when the pin
    // is unconnected or delivery fails.
    heldCount_ = 0;
    if (!IsConnected())
        return;
    // A picture without captions still yields one sample, a null pair covering its whole time.
    if (count == 0) {
        const uint8_t null[2] = {kNullByte, kNullByte};
        DeliverPair(null, start, stop, discontinuity);
        return;
    }
    const REFERENCE_TIME span = stop > start ? stop - start : 0;
    for (size_t i = 0; i < count; ++i) {
        // Multiplying before dividing makes neighbours share their boundary and the last pair end
        // exactly at stop. Two pairs over 0 to 333667 get 0 to 166833 and 166833 to 333667. With
        // stop not after start, the span is zero and each pair is stamped with start.
        const REFERENCE_TIME from = start + span * static_cast<REFERENCE_TIME>(i) / static_cast<REFERENCE_TIME>(count);
        const REFERENCE_TIME to =
            start + span * static_cast<REFERENCE_TIME>(i + 1) / static_cast<REFERENCE_TIME>(count);
        // Without a buffer now, the later pairs of the picture have none either.
        if (FAILED(DeliverPair(held_[i].data(), from, to, discontinuity && i == 0))) {
            // DeliverPair has counted the pair that got no buffer, so only those after it are
            // added: of three pairs failing at the first, it adds one and this adds two.
            dropped_ += count - i - 1;
            return;
        }
    }
}

HRESULT CCaptionOutputPin::DeliverPair(const uint8_t bytes[2], REFERENCE_TIME start, REFERENCE_TIME stop,
                                       bool discontinuity) {
    IMediaSample* sample = nullptr;
    // Through the queue never wait: every buffer out means the consumer is
    // blocked. A direct consumer returns its buffers as it goes.
    HRESULT hr = GetDeliveryBuffer(&sample, &start, &stop, direct_ ? 0 : AM_GBF_NOWAIT);
    if (FAILED(hr) || !sample) {
        ++dropped_;
        gapPending_ = true;
        return FAILED(hr) ? hr : E_UNEXPECTED;
    }
    BYTE* data = nullptr;
    hr = sample->GetPointer(&data);
    // Checked before the two bytes are written, as the buffer comes from an allocator that may
    // belong to the consumer.
    if (SUCCEEDED(hr) && sample->GetSize() < kPairBytes)
        hr = VFW_E_BUFFER_OVERFLOW;
    if (SUCCEEDED(hr)) {
        data[0] = bytes[0];
        data[1] = bytes[1];
        hr = sample->SetActualDataLength(kPairBytes);
    }
    if (SUCCEEDED(hr))
        hr = sample->SetTime(&start, &stop);
    if (SUCCEEDED(hr)) {
        sample->SetSyncPoint(TRUE);
        sample->SetPreroll(FALSE);
        sample->SetMediaTime(nullptr, nullptr);
        sample->SetDiscontinuity(discontinuity || gapPending_ ? TRUE : FALSE);
        hr = direct_ ? Deliver(sample) : queue_.Receive(sample);
        // S_FALSE is no failure but does not count as accepted either, so the gap mark stays for
        // the next sample.
        if (hr == S_OK)
            gapPending_ = false;
    }
    sample->Release();
    return hr;
}
