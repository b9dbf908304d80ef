/*
 * Implements a reusable media sample: a fixed buffer plus the times, flags, type and lengths that
 * describe its contents. The allocator calls PrepareForUse as it hands a sample out, and the last
 * Release passes it to ReturnSample, which calls ClearAttachments before pooling it. The
 * single-value setters and the bulk SetProperties write the same fields, with flags_ telling which
 * times and type are valid. Only the reference count is updated atomically; the other fields have
 * no lock.
 */
#include "platform/dshow/pooled_sample.h"

#include <cstddef>
#include <cstring>

#include "codec/media_type_functions.h"
#include "platform/dshow/memory_allocator.h"

namespace {

constexpr DWORD kTimeFlags = AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
// What a user may set through IMediaSample2::SetProperties.
constexpr DWORD kSettableFlags = AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_PREROLL | AM_SAMPLE_DATADISCONTINUITY |
                                 AM_SAMPLE_TYPECHANGED | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID |
                                 AM_SAMPLE_TIMEDISCONTINUITY | AM_SAMPLE_FLUSH_ON_PAUSE | AM_SAMPLE_ENDOFSTREAM;

// Whether the leading `size` bytes of the record hold all of `field`.
#define COVERS(size, field) ((size) >= offsetof(AM_SAMPLE2_PROPERTIES, field) + sizeof(AM_SAMPLE2_PROPERTIES::field))

}  // namespace

// The actual length starts as the whole buffer. The reference count stays 0 until PrepareForUse.
CPooledSample::CPooledSample(CMemoryAllocator* allocator, BYTE* buffer, LONG size)
    : allocator_(allocator), buffer_(buffer), size_(size), actual_(size) {}

CPooledSample::~CPooledSample() = default;

void CPooledSample::PrepareForUse() {
    // A plain store is enough: the sample has left the free list and no user has it yet.
    references_ = 1;
    // Clearing the flags drops no type, since ClearAttachments already ran when the sample came
    // back. It also invalidates both times.
    flags_ = 0;
    start_ = stop_ = 0;
    typeSpecificFlags_ = 0;
    streamId_ = AM_STREAM_MEDIA;
    mediaTimeValid_ = false;
}

void CPooledSample::ClearAttachments() {
    // The flag records whether type_ holds anything, so samples without a type skip the reset.
    // ReturnSample calls this before taking the allocator's lock, which keeps that work outside
    // it.
    if (flags_ & AM_SAMPLE_TYPECHANGED)
        type_.InitMediaType();
    flags_ &= ~AM_SAMPLE_TYPECHANGED;
}

HRESULT CPooledSample::QueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMediaSample) || IsEqualIID(riid, IID_IMediaSample2)) {
        *object = static_cast<IMediaSample2*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CPooledSample::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG CPooledSample::Release() {
    // The count is kept in a local because ReturnSample may delete this sample, or let another
    // thread take it, before it returns. No member may be touched after that call.
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0)
        allocator_->ReturnSample(this);
    return static_cast<ULONG>(left);
}

HRESULT CPooledSample::GetPointer(BYTE** buffer) {
    if (!buffer)
        return E_POINTER;
    *buffer = buffer_;
    return S_OK;
}

long CPooledSample::GetSize() { return size_; }

HRESULT CPooledSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    if (!start || !stop)
        return E_POINTER;
    if (!(flags_ & AM_SAMPLE_TIMEVALID))
        return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = start_;
    // Without a stop time the sample is reported as one unit long: a start of 1000 gives a stop of
    // 1001 and VFW_S_NO_STOP_TIME, which is a success code.
    if (flags_ & AM_SAMPLE_STOPVALID) {
        *stop = stop_;
        return S_OK;
    }
    *stop = start_ + 1;
    return VFW_S_NO_STOP_TIME;
}

HRESULT CPooledSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    // Both flags go first, so a null start leaves the sample without times and a null stop doesn't
    // leave an earlier stop valid.
    flags_ &= ~kTimeFlags;
    if (!start)
        return S_OK;
    start_ = *start;
    flags_ |= AM_SAMPLE_TIMEVALID;
    if (stop) {
        stop_ = *stop;
        flags_ |= AM_SAMPLE_STOPVALID;
    }
    return S_OK;
}

HRESULT CPooledSample::SetFlag(DWORD flag, BOOL on) {
    if (on)
        flags_ |= flag;
    else
        flags_ &= ~flag;
    return S_OK;
}

HRESULT CPooledSample::IsSyncPoint() { return (flags_ & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE; }
HRESULT CPooledSample::SetSyncPoint(BOOL syncPoint) { return SetFlag(AM_SAMPLE_SPLICEPOINT, syncPoint); }
HRESULT CPooledSample::IsPreroll() { return (flags_ & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE; }
HRESULT CPooledSample::SetPreroll(BOOL preroll) { return SetFlag(AM_SAMPLE_PREROLL, preroll); }
HRESULT CPooledSample::IsDiscontinuity() { return (flags_ & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE; }
HRESULT CPooledSample::SetDiscontinuity(BOOL discontinuity) {
    return SetFlag(AM_SAMPLE_DATADISCONTINUITY, discontinuity);
}

long CPooledSample::GetActualDataLength() { return actual_; }

HRESULT CPooledSample::SetActualDataLength(long length) {
    // Zero and the full size are both accepted: a 4096-byte buffer takes 4096 and refuses 4097,
    // keeping the old length.
    if (length < 0 || length > size_)
        return VFW_E_BUFFER_OVERFLOW;
    actual_ = length;
    return S_OK;
}

HRESULT CPooledSample::GetMediaType(AM_MEDIA_TYPE** type) {
    if (!type)
        return E_POINTER;
    *type = nullptr;
    if (!(flags_ & AM_SAMPLE_TYPECHANGED))
        return S_FALSE;
    *type = CreateMediaType(&type_);
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CPooledSample::AttachType(const AM_MEDIA_TYPE* type) {
    if (!type) {
        ClearAttachments();
        return S_OK;
    }
    // The record GetProperties gave points at our own type.
    if (type == &type_)
        return (flags_ & AM_SAMPLE_TYPECHANGED) ? S_OK : E_INVALIDARG;
    // The flag is set only after the copy succeeds, so a newly attached type is never announced
    // before type_ holds it.
    if (FAILED(type_.Set(*type)))
        return E_OUTOFMEMORY;
    flags_ |= AM_SAMPLE_TYPECHANGED;
    return S_OK;
}

HRESULT CPooledSample::SetMediaType(AM_MEDIA_TYPE* type) { return AttachType(type); }

HRESULT CPooledSample::GetMediaTime(LONGLONG* start, LONGLONG* stop) {
    if (!start || !stop)
        return E_POINTER;
    if (!mediaTimeValid_)
        return VFW_E_MEDIA_TIME_NOT_SET;
    *start = mediaStart_;
    *stop = mediaStop_;
    return S_OK;
}

HRESULT CPooledSample::SetMediaTime(LONGLONG* start, LONGLONG* stop) {
    // A null start clears the media times whatever stop is. With a start, stop is required, and it
    // is checked before anything is written.
    if (!start) {
        mediaTimeValid_ = false;
        return S_OK;
    }
    if (!stop)
        return E_POINTER;
    mediaStart_ = *start;
    mediaStop_ = *stop;
    mediaTimeValid_ = true;
    return S_OK;
}

HRESULT CPooledSample::GetProperties(DWORD size, BYTE* properties) {
    // A size of 0 succeeds even with a null pointer, here and in SetProperties.
    if (size == 0)
        return S_OK;
    if (!properties)
        return E_POINTER;
    AM_SAMPLE2_PROPERTIES record{};
    // A partial copy still tells the whole record's size, as the runtime's does.
    record.cbData = sizeof(record);
    record.dwTypeSpecificFlags = typeSpecificFlags_;
    record.dwSampleFlags = flags_;
    record.lActual = actual_;
    // The times are copied even when they aren't valid, so a reader must check the time flags in
    // dwSampleFlags. Media times have no place in this record.
    record.tStart = start_;
    record.tStop = stop_;
    record.dwStreamId = streamId_;
    record.pMediaType = (flags_ & AM_SAMPLE_TYPECHANGED) ? &type_ : nullptr;
    record.pbBuffer = buffer_;
    record.cbBuffer = size_;
    std::memcpy(properties, &record, size < sizeof(record) ? size : sizeof(record));
    return S_OK;
}

HRESULT CPooledSample::SetProperties(DWORD size, const BYTE* properties) {
    if (size == 0)
        return S_OK;
    if (!properties)
        return E_POINTER;
    if (size > sizeof(AM_SAMPLE2_PROPERTIES))
        return E_INVALIDARG;
    AM_SAMPLE2_PROPERTIES record{};
    // The size argument decides which fields count, not the record's cbData. With 16 bytes the
    // fields up to lActual are read; the rest stay zero and COVERS skips them.
    std::memcpy(&record, properties, size);
    // The buffer is the pool's: a record may name it but never move it.
    if (COVERS(size, pbBuffer) && record.pbBuffer && record.pbBuffer != buffer_)
        return E_INVALIDARG;
    // A zero size, like a null buffer pointer above, means the caller leaves it unspecified.
    if (COVERS(size, cbBuffer) && record.cbBuffer && record.cbBuffer != size_)
        return E_INVALIDARG;
    if (COVERS(size, lActual) && (record.lActual < 0 || record.lActual > size_))
        return E_INVALIDARG;
    if (COVERS(size, dwSampleFlags) && (record.dwSampleFlags & ~kSettableFlags))
        return E_INVALIDARG;
    if (COVERS(size, pMediaType)) {
        // All plain checks are done by now, and this is the last step that can fail, so it runs
        // before the other fields change. A record that reaches pMediaType without
        // AM_SAMPLE_TYPECHANGED detaches the current type.
        HRESULT hr = AttachType((record.dwSampleFlags & AM_SAMPLE_TYPECHANGED) ? record.pMediaType : nullptr);
        if (FAILED(hr))
            return hr;
    }
    if (COVERS(size, dwTypeSpecificFlags))
        typeSpecificFlags_ = record.dwTypeSpecificFlags;
    // The type bit keeps the value AttachType left, so it always follows type_ and not the record.
    // A 12-byte record ends after the flags: if it sets AM_SAMPLE_TYPECHANGED and
    // AM_SAMPLE_SPLICEPOINT, only the splice point is taken over.
    if (COVERS(size, dwSampleFlags))
        flags_ = (flags_ & AM_SAMPLE_TYPECHANGED) | (record.dwSampleFlags & ~AM_SAMPLE_TYPECHANGED);
    if (COVERS(size, lActual))
        actual_ = record.lActual;
    if (COVERS(size, tStart))
        start_ = record.tStart;
    if (COVERS(size, tStop))
        stop_ = record.tStop;
    if (COVERS(size, dwStreamId))
        streamId_ = record.dwStreamId;
    return S_OK;
}
