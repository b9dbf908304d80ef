/*
 * Copies RGB32 frames unchanged from input to output while recording what the base class calls and
 * which locks the calling thread holds. Types are checked and buffers sized during connection;
 * frames then pass through Transform, which may fail or drop them as configured. Streaming calls
 * arrive on other threads than the test's, so the record has its own lock, which is let go before
 * a call is passed on to the base class.
 */
#include "copy_transform.h"

#include <algorithm>
#include <cstring>

#include "support/indexed_frames.h"

namespace dshowtest {

using graphtest::IndexOfFrame;
using graphtest::kIndexedFrameBytes;

// {9C1F3D52-6A1B-4E8C-8B0A-3D5E7F1A2B4C}
const GUID kUnknownSubtype = {0x9c1f3d52, 0x6a1b, 0x4e8c, {0x8b, 0x0a, 0x3d, 0x5e, 0x7f, 0x1a, 0x2b, 0x4c}};

namespace {

const CLSID kTransformClsid = {0x1b5e7a41, 0x2c3d, 0x4e5f, {0x80, 0x91, 0xa2, 0xb3, 0xc4, 0xd5, 0xe6, 0xf7}};

// Raises the request to working minimums: one buffer of 0 bytes with alignment 0 becomes three of
// at least kIndexedFrameBytes with alignment 1. Larger requests stand.
HRESULT SetBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request, LONG bytes) {
    bytes = std::max<LONG>(bytes, kIndexedFrameBytes);
    ALLOCATOR_PROPERTIES wanted = *request;
    wanted.cBuffers = std::max<LONG>(wanted.cBuffers, 3);
    wanted.cbBuffer = std::max<LONG>(wanted.cbBuffer, bytes);
    wanted.cbAlign = std::max<LONG>(wanted.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(&wanted, &actual);
    if (FAILED(hr))
        return hr;
    // SetProperties can succeed and still grant less than was asked, so the granted size decides.
    return actual.cbBuffer >= bytes ? S_OK : E_FAIL;
}

// The size check matters as much as the GUIDs: a shorter format block could not be read as a
// VIDEOINFOHEADER.
bool IsFrameType(const CMediaType* type, const GUID& subtype) {
    return type && IsEqualGUID(type->majortype, MEDIATYPE_Video) && IsEqualGUID(type->subtype, subtype) &&
           IsEqualGUID(type->formattype, FORMAT_VideoInfo) && type->cbFormat >= sizeof(VIDEOINFOHEADER);
}

}  // namespace

// --- CopyTransform ---

CopyTransform::CopyTransform(const TransformConfig& config)
    : CTransformFilter(L"Copy transform", nullptr, kTransformClsid), config_(config) {}

// The base class makes its pins on demand, so GetPin fills m_pInput and m_pOutput before code here
// reads them directly. A new CUnknown object has no references; the one added belongs to the
// caller.
CopyTransform* CopyTransform::Create(const TransformConfig& config) {
    CopyTransform* transform = new CopyTransform(config);
    transform->GetPin(0);
    transform->NonDelegatingAddRef();
    return transform;
}

// The match is exact: a lock held needlessly counts as a fault just as a missing one does.
void CopyTransform::ExpectLocks(bool filterLock, bool receiveLock) {
    if (m_csFilter.IsHeldByCurrentThread() != filterLock || m_csReceive.IsHeldByCurrentThread() != receiveLock) {
        CAutoLock lock(&recordLock_);
        ++record_.lockFaults;
    }
}

TransformRecord CopyTransform::Record() {
    CAutoLock lock(&recordLock_);
    return record_;
}

HRESULT CopyTransform::Transform(IMediaSample* in, IMediaSample* out) {
    ExpectLocks(false, true);
    BYTE* source = nullptr;
    BYTE* target = nullptr;
    in->GetPointer(&source);
    out->GetPointer(&target);
    const LONG length = in->GetActualDataLength();
    const int index = length >= 4 ? IndexOfFrame(source) : -1;
    AM_MEDIA_TYPE* carried = nullptr;
    const bool typed = in->GetMediaType(&carried) == S_OK;
    DeleteMediaType(carried);
    {
        // Counted before the exits below, so failed and dropped frames are in the record too.
        CAutoLock lock(&recordLock_);
        ++record_.transforms;
        record_.typedInputs += typed ? 1 : 0;
    }
    if (index == config_.failAt)
        return config_.failWith;
    // With dropEvery at 3, frames 2, 5 and 8 are dropped: S_FALSE tells the base class to deliver
    // nothing, without an error. A frame that also matches failAt has already failed above.
    if (config_.dropEvery > 0 && index % config_.dropEvery == config_.dropEvery - 1)
        return S_FALSE;
    if (length > out->GetSize())
        return E_FAIL;
    memcpy(target, source, static_cast<size_t>(length));
    return out->SetActualDataLength(length);
}

HRESULT CopyTransform::CheckInputType(const CMediaType* in) {
    return IsFrameType(in, MEDIASUBTYPE_RGB32) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CopyTransform::CheckTransform(const CMediaType* in, const CMediaType* out) {
    if (!IsFrameType(in, MEDIASUBTYPE_RGB32))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return IsFrameType(out, MEDIASUBTYPE_RGB32) || IsFrameType(out, kUnknownSubtype) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CopyTransform::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    {
        CAutoLock lock(&recordLock_);
        record_.decidedAllocator = allocator;
        ++record_.decideBufferSize;
    }
    return SetBuffers(allocator, request, bufferBytes_);
}

HRESULT CopyTransform::GrowOutputBuffers(LONG bytes) {
    CAutoLock lock(&m_csFilter);
    // Stored before the pin is asked to grow, so a negotiation that reaches DecideBufferSize
    // already sees the new size.
    bufferBytes_ = bytes;
    return m_pOutput->GrowBuffers(bytes);
}

// Ours first under a subtype nobody takes, then the input's own: a peer that
// refuses the first must still get the second.
HRESULT CopyTransform::GetMediaType(int position, CMediaType* type) {
    if (position < 0)
        return E_INVALIDARG;
    if (position > 1)
        return VFW_S_NO_MORE_ITEMS;
    // Set makes a copy, so changing the subtype for position 0 leaves the input pin's own type
    // alone.
    HRESULT hr = type->Set(m_pInput->CurrentMediaType());
    if (SUCCEEDED(hr) && position == 0)
        type->SetSubtype(&kUnknownSubtype);
    return hr;
}

HRESULT CopyTransform::StartStreaming() {
    ExpectLocks(true, true);
    CAutoLock lock(&recordLock_);
    ++record_.startStreaming;
    return S_OK;
}

HRESULT CopyTransform::StopStreaming() {
    ExpectLocks(true, true);
    CAutoLock lock(&recordLock_);
    ++record_.stopStreaming;
    return S_OK;
}

HRESULT CopyTransform::EndOfStream() {
    ExpectLocks(false, true);
    {
        CAutoLock lock(&recordLock_);
        ++record_.endOfStream;
    }
    return CTransformFilter::EndOfStream();
}

// The filter lock is expected but not the receive lock, which a streaming thread may still hold
// while it is blocked in a delivery that the flush has to release.
HRESULT CopyTransform::BeginFlush() {
    ExpectLocks(true, false);
    {
        CAutoLock lock(&recordLock_);
        ++record_.beginFlush;
    }
    return CTransformFilter::BeginFlush();
}

HRESULT CopyTransform::EndFlush() {
    ExpectLocks(true, false);
    {
        CAutoLock lock(&recordLock_);
        ++record_.endFlush;
    }
    return CTransformFilter::EndFlush();
}

HRESULT CopyTransform::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    ExpectLocks(false, false);
    {
        CAutoLock lock(&recordLock_);
        record_.segmentStarts.push_back(start);
    }
    return CTransformFilter::NewSegment(start, stop, rate);
}

}  // namespace dshowtest
