/*
 * Feeds the frames of an EncodeSource into a DirectShow graph through a filter with one output
 * pin. Create makes the filter and then the pin, whose constructor opens the input, so a source
 * that exists has a known type and frame size. While streaming, FillBuffer reads one frame per
 * sample and stamps it relative to the segment start that OnSeek stored. Counters are atomic and
 * the error text has its own lock, because other threads read them while the worker runs.
 */
#include "raw_video_source.h"

#include <algorithm>
#include <new>

namespace vantor::tool {

namespace {

// {6F1E0C9A-3B2D-4E71-9A54-2C8D7B1F0E03}
const CLSID kRawVideoSourceClsid = {0x6f1e0c9a, 0x3b2d, 0x4e71, {0x9a, 0x54, 0x2c, 0x8d, 0x7b, 0x1f, 0x0e, 0x03}};

// One frame for the encoder, one being filled, and one spare.
constexpr LONG kBuffers = 3;

}  // namespace

CRawVideoSourcePin::CRawVideoSourcePin(CSource* filter, HRESULT* result, const EncodeOptions& options,
                                       std::string* error)
    : CSourceStream(L"Raw video source pin", result, filter, L"Out") {
    // Caught here so that running out of memory reaches Create as an HRESULT and a message, like
    // any other failure to open.
    try {
        if (!source_.Open(options, error)) {
            *result = E_FAIL;
            return;
        }
    } catch (const std::bad_alloc&) {
        *error = "out of memory";
        *result = E_OUTOFMEMORY;
        return;
    }
    // A count of 0 leaves the duration unset. 100 frames of 400000 units give 40000000, four
    // seconds.
    if (const uint64_t frames = source_.FramesBySize(); frames > 0)
        SetDuration(static_cast<REFERENCE_TIME>(frames) * source_.FrameDuration());
}

HRESULT CRawVideoSourcePin::GetMediaType(CMediaType* type) {
    if (!type)
        return E_POINTER;
    return type->Set(source_.MediaType());
}

HRESULT CRawVideoSourcePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    const LONG frameBytes = static_cast<LONG>(source_.SampleBytes());
    // The request is only ever raised, so larger wishes from downstream survive.
    ALLOCATOR_PROPERTIES wanted = *request;
    wanted.cBuffers = std::max<LONG>(wanted.cBuffers, kBuffers);
    wanted.cbBuffer = std::max<LONG>(wanted.cbBuffer, frameBytes);
    wanted.cbAlign = std::max<LONG>(wanted.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(&wanted, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may grant less than was asked. Fewer buffers than wanted still work, but one
    // smaller than a frame would make each FillBuffer fail.
    return actual.cbBuffer >= frameBytes && actual.cBuffers >= 1 ? S_OK : E_FAIL;
}

std::string CRawVideoSourcePin::ReadError() {
    CAutoLock lock(&errorLock_);
    return readError_;
}

void CRawVideoSourcePin::SetReadError(const std::string& message) {
    CAutoLock lock(&errorLock_);
    // The first message stays; later errors do not replace it.
    if (readError_.empty())
        readError_ = message;
}

HRESULT CRawVideoSourcePin::OnSeek(REFERENCE_TIME start) {
    const REFERENCE_TIME duration = source_.FrameDuration();
    // Rounds down to the frame under way at `start`: 1000000 at 400000 a frame gives frame 2.
    const uint64_t frame = start > 0 ? static_cast<uint64_t>(start / duration) : 0;
    std::string error;
    if (!source_.SeekToFrame(frame, &error)) {
        SetReadError(error);
        return E_FAIL;
    }
    // Set only after the seek has worked, so a failed one leaves the old segment's start in place.
    segmentStart_ = start;
    firstOfSegment_ = true;
    return S_OK;
}

// The encoder reads the field order from the sample's properties, so they
// are set after everything else that touches them.
HRESULT CRawVideoSourcePin::SetFieldFlags(IMediaSample* sample) {
    IMediaSample2* sample2 = nullptr;
    HRESULT hr = sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2));
    if (FAILED(hr) || !sample2)
        return S_OK;  // a plain sample: the type's Field1First gives the order
    AM_SAMPLE2_PROPERTIES properties{};
    hr = sample2->GetProperties(sizeof properties, reinterpret_cast<BYTE*>(&properties));
    if (SUCCEEDED(hr)) {
        // Only these flags change. The rest goes back as it was read, which keeps the times and
        // marks that FillBuffer has already set.
        properties.dwTypeSpecificFlags = source_.FieldFlags();
        hr = sample2->SetProperties(sizeof properties, reinterpret_cast<const BYTE*>(&properties));
    }
    sample2->Release();
    return hr;
}

HRESULT CRawVideoSourcePin::FillBuffer(IMediaSample* sample) {
    BYTE* buffer = nullptr;
    if (FAILED(sample->GetPointer(&buffer)) || !buffer)
        return E_POINTER;
    // Next is given no buffer size, so the room for a whole frame has to be checked before the
    // call.
    if (sample->GetSize() < static_cast<LONG>(source_.SampleBytes()))
        return E_FAIL;
    std::string error;
    if (!source_.Next(buffer, &error)) {
        // Next returns false both at the end of the file and on failure; only the message tells
        // them apart.
        if (error.empty())
            return S_FALSE;
        SetReadError(error);
        return E_FAIL;
    }
    HRESULT hr = sample->SetActualDataLength(static_cast<LONG>(source_.SampleBytes()));
    if (FAILED(hr))
        return hr;
    const REFERENCE_TIME duration = source_.FrameDuration();
    // Next has already counted this frame, hence the - 1. With 3 frames read, 400000 a frame and a
    // segment start of 1000000, the sample runs from -200000 to 200000: a frame under way at the
    // seek point starts before zero.
    REFERENCE_TIME start = static_cast<REFERENCE_TIME>(source_.FramesRead() - 1) * duration - segmentStart_;
    REFERENCE_TIME stop = start + duration;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(firstOfSegment_ ? TRUE : FALSE);
    sample->SetPreroll(FALSE);
    firstOfSegment_ = false;
    if (source_.Fields() != FieldOrder::Progressive && FAILED(hr = SetFieldFlags(sample)))
        return hr;
    // Reached only when the sample is complete, so a failure above leaves both counters as they
    // were.
    ++framesDelivered_;
    bytesRead_ = source_.BytesRead();
    return S_OK;
}

CRawVideoSource::CRawVideoSource() : CSource(L"vantor raw video source", nullptr, kRawVideoSourceClsid) {}

CRawVideoSource* CRawVideoSource::Create(const EncodeOptions& options, std::string* error) {
    CRawVideoSource* source = new (std::nothrow) CRawVideoSource;
    if (!source) {
        *error = "out of memory";
        return nullptr;
    }
    // This is the reference the caller receives. Taken before the pin is made, it also keeps
    // passing AddRef and Release pairs from destroying the filter during construction.
    source->NonDelegatingAddRef();
    HRESULT hr = S_OK;
    source->pin_ = new (std::nothrow) CRawVideoSourcePin(source, &hr, options, error);
    if (!source->pin_ || FAILED(hr)) {
        if (!source->pin_)
            *error = "out of memory";
        // The pin, when it was made, goes with its filter.
        source->NonDelegatingRelease();
        return nullptr;
    }
    return source;
}

}  // namespace vantor::tool
