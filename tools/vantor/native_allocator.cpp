/*
 * Hands out media samples that share one block of memory and takes them back when their last
 * reference goes. SetProperties records the shape, Commit allocates the block and the sample
 * objects, and GetBuffer moves a sample from the free list to the caller. The sample's last
 * Release calls ReleaseBuffer, which puts it back and wakes a waiter. One mutex guards the lists,
 * the committed flag and the outstanding count, while the samples' own fields have no lock. The
 * block is freed once the allocator is decommitted and no sample is out.
 */
#include "native_allocator.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "codec/allocation.h"
#include "codec/media_type_functions.h"

namespace vantor::tool {

namespace {

// Sample buffers are held in one block; keep it well inside what a LONG-sized
// API can describe.
constexpr uint64_t kMaxAllocatorBytes = uint64_t{1} << 34;

// A power of two has a single bit set, so clearing its lowest bit leaves zero: 64 & 63 is 0, but
// 48 & 47 is 32. Zero and negative values fail the first test.
bool IsPowerOfTwo(LONG value) { return value > 0 && (value & (value - 1)) == 0; }

}  // namespace

// ---- MediaSample ------------------------------------------------------------

MediaSample::MediaSample(MemAllocator* allocator, BYTE* buffer, LONG size)
    : allocator_(allocator), buffer_(buffer), size_(size), actual_(size) {}

MediaSample::~MediaSample() { DeleteMediaType(mediaType_); }

// GetBuffer calls this before the sample reaches its new owner. start_, stop_ and the media times
// keep stale values, which the cleared flags mark as not set; actual_ is deliberately left alone.
void MediaSample::ClearForReuse() {
    timeValid_ = stopValid_ = false;
    mediaTimeValid_ = false;
    syncPoint_ = preroll_ = discontinuity_ = false;
    typeSpecificFlags_ = 0;
    streamId_ = 0;
    DeleteMediaType(mediaType_);
    mediaType_ = nullptr;
}

HRESULT MediaSample::QueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMediaSample) ||
        IsEqualGUID(riid, IID_IMediaSample2)) {
        *object = static_cast<IMediaSample2*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG MediaSample::AddRef() { return ++references_; }

// Reaching zero does not delete the sample. It returns to the allocator's free list and lives
// until FreeLocked.
ULONG MediaSample::Release() {
    const ULONG left = --references_;
    // The allocator may free this sample inside the call: touch nothing after it.
    if (left == 0)
        allocator_->ReleaseBuffer(this);
    return left;
}

HRESULT MediaSample::GetPointer(BYTE** buffer) {
    if (!buffer)
        return E_POINTER;
    *buffer = buffer_;
    return S_OK;
}

LONG MediaSample::GetSize() { return size_; }

// With a start but no stop time, the end is reported as start + 1 and the success code
// VFW_S_NO_STOP_TIME tells the caller that it is made up. Either pointer may be null.
HRESULT MediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
    if (!timeValid_)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    if (start)
        *start = start_;
    if (end)
        *end = stopValid_ ? stop_ : start_ + 1;
    return stopValid_ ? S_OK : VFW_S_NO_STOP_TIME;
}

// A null start clears both times, even if an end is given; a null end alone leaves a start without
// a stop.
HRESULT MediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
    timeValid_ = start != nullptr;
    stopValid_ = start != nullptr && end != nullptr;
    if (start)
        start_ = *start;
    if (stopValid_)
        stop_ = *end;
    return S_OK;
}

HRESULT MediaSample::IsSyncPoint() { return syncPoint_ ? S_OK : S_FALSE; }
HRESULT MediaSample::SetSyncPoint(BOOL syncPoint) {
    syncPoint_ = syncPoint != FALSE;
    return S_OK;
}
HRESULT MediaSample::IsPreroll() { return preroll_ ? S_OK : S_FALSE; }
HRESULT MediaSample::SetPreroll(BOOL preroll) {
    preroll_ = preroll != FALSE;
    return S_OK;
}
HRESULT MediaSample::IsDiscontinuity() { return discontinuity_ ? S_OK : S_FALSE; }
HRESULT MediaSample::SetDiscontinuity(BOOL discontinuity) {
    discontinuity_ = discontinuity != FALSE;
    return S_OK;
}

LONG MediaSample::GetActualDataLength() { return actual_; }

HRESULT MediaSample::SetActualDataLength(LONG length) {
    // The full buffer size is allowed. A refused length leaves the old one in place.
    if (length < 0 || length > size_)
        return VFW_E_BUFFER_OVERFLOW;
    actual_ = length;
    return S_OK;
}

HRESULT MediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
    if (!type)
        return E_POINTER;
    *type = nullptr;
    if (!mediaType_)
        return S_FALSE;
    *type = CreateMediaType(mediaType_);
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT MediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
    AM_MEDIA_TYPE* copy = nullptr;
    if (type) {
        // The copy is made before the old type is deleted. Running out of memory therefore keeps
        // the old type, and a caller may pass back the very pointer that GetProperties gave it.
        copy = CreateMediaType(type);
        if (!copy)
            return E_OUTOFMEMORY;
    }
    DeleteMediaType(mediaType_);
    mediaType_ = copy;
    return S_OK;
}

HRESULT MediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
    if (!mediaTimeValid_)
        return VFW_E_MEDIA_TIME_NOT_SET;
    if (start)
        *start = mediaStart_;
    if (end)
        *end = mediaStop_;
    return S_OK;
}

HRESULT MediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
    if (!start) {
        mediaTimeValid_ = false;
        return S_OK;
    }
    // Unlike SetTime, a start without an end is an error here, and the earlier media times stay as
    // they were.
    if (!end)
        return E_POINTER;
    mediaStart_ = *start;
    mediaStop_ = *end;
    mediaTimeValid_ = true;
    return S_OK;
}

HRESULT MediaSample::GetProperties(DWORD size, BYTE* properties) {
    if (size == 0)
        return S_OK;
    if (!properties)
        return E_POINTER;
    AM_SAMPLE2_PROPERTIES p{};
    // A caller with a shorter structure gets just the leading fields that fit, and cbData tells it
    // how many bytes were written.
    p.cbData = std::min<DWORD>(size, sizeof p);
    p.dwTypeSpecificFlags = typeSpecificFlags_;
    p.dwSampleFlags = (syncPoint_ ? AM_SAMPLE_SPLICEPOINT : 0) | (preroll_ ? AM_SAMPLE_PREROLL : 0) |
                      (discontinuity_ ? AM_SAMPLE_DATADISCONTINUITY : 0) | (mediaType_ ? AM_SAMPLE_TYPECHANGED : 0) |
                      (timeValid_ ? AM_SAMPLE_TIMEVALID : 0) | (stopValid_ ? AM_SAMPLE_STOPVALID : 0);
    p.lActual = actual_;
    p.tStart = start_;
    p.tStop = stop_;
    p.dwStreamId = streamId_;
    p.pMediaType = mediaType_;
    p.pbBuffer = buffer_;
    p.cbBuffer = size_;
    std::memcpy(properties, &p, p.cbData);
    return S_OK;
}

// Only the fields inside `size` change; the buffer fields cannot.
HRESULT MediaSample::SetProperties(DWORD size, const BYTE* properties) {
    if (!properties)
        return E_POINTER;
    // The fields before lActual, among them both flag words, are the least a caller may pass. The
    // upper limit keeps the memcpy below inside p.
    if (size < offsetof(AM_SAMPLE2_PROPERTIES, lActual) || size > sizeof(AM_SAMPLE2_PROPERTIES))
        return E_INVALIDARG;
    AM_SAMPLE2_PROPERTIES p{};
    std::memcpy(&p, properties, size);
    // A field counts only if it lies wholly inside `size`. With size 16, lActual (bytes 12 to 15)
    // is taken, while tStop (bytes 24 to 31) is not, so the times stay unchanged.
    auto covers = [size](size_t offset, size_t bytes) { return offset + bytes <= size; };
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer), sizeof p.pbBuffer) && p.pbBuffer != buffer_)
        return E_INVALIDARG;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, cbBuffer), sizeof p.cbBuffer) && p.cbBuffer != size_)
        return E_INVALIDARG;
    const bool hasActual = covers(offsetof(AM_SAMPLE2_PROPERTIES, lActual), sizeof p.lActual);
    if (hasActual && (p.lActual < 0 || p.lActual > size_))
        return VFW_E_BUFFER_OVERFLOW;
    const bool hasType = covers(offsetof(AM_SAMPLE2_PROPERTIES, pMediaType), sizeof p.pMediaType);
    if (hasType && (p.dwSampleFlags & AM_SAMPLE_TYPECHANGED)) {
        // This is the last step that can fail, and it comes before the plain assignments, so an
        // error leaves the sample unchanged. Without the TYPECHANGED flag the current type is
        // kept; with the flag and a null pointer it is cleared.
        if (HRESULT hr = SetMediaType(p.pMediaType); FAILED(hr))
            return hr;
    }
    typeSpecificFlags_ = p.dwTypeSpecificFlags;
    syncPoint_ = (p.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0;
    preroll_ = (p.dwSampleFlags & AM_SAMPLE_PREROLL) != 0;
    discontinuity_ = (p.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0;
    if (hasActual)
        actual_ = p.lActual;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, tStop), sizeof p.tStop)) {
        timeValid_ = (p.dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
        // A stop time never counts without a start time, the same rule as in SetTime.
        stopValid_ = timeValid_ && (p.dwSampleFlags & AM_SAMPLE_STOPVALID) != 0;
        start_ = p.tStart;
        stop_ = p.tStop;
    }
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId), sizeof p.dwStreamId))
        streamId_ = p.dwStreamId;
    return S_OK;
}

// ---- MemAllocator -----------------------------------------------------------

MemAllocator* MemAllocator::Create() { return new (std::nothrow) MemAllocator(); }

MemAllocator::~MemAllocator() { FreeLocked(); }

HRESULT MemAllocator::QueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMemAllocator)) {
        *object = static_cast<IMemAllocator*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG MemAllocator::AddRef() { return ++references_; }

ULONG MemAllocator::Release() {
    const ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT MemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    if (!request || !actual)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    // The shape may change only while no sample is out, because FreeLocked below deletes every
    // sample and the memory under it.
    if (committed_)
        return VFW_E_ALREADY_COMMITTED;
    if (outstanding_ > 0)
        return VFW_E_BUFFERS_OUTSTANDING;
    if (!IsPowerOfTwo(request->cbAlign))
        return VFW_E_BADALIGN;
    if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0)
        return E_INVALIDARG;
    // Buffers kept from before a Decommit have the old shape.
    FreeLocked();
    properties_ = *request;
    *actual = properties_;
    return S_OK;
}

HRESULT MemAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
    if (!properties)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *properties = properties_;
    return S_OK;
}

HRESULT MemAllocator::Commit() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (committed_)
        return S_OK;
    // cbAlign is zero only until the first successful SetProperties, which refuses zero, so this
    // detects a missing call. It also keeps AllocateLocked from dividing by zero.
    if (properties_.cbAlign == 0)
        return VFW_E_BADALIGN;
    if (properties_.cBuffers <= 0 || properties_.cbBuffer <= 0)
        return VFW_E_SIZENOTSET;
    // The block is still there if samples were out at Decommit and have not all come back. It is
    // then used again, and those samples rejoin the free list as usual.
    if (!memory_) {
        if (HRESULT hr = AllocateLocked(); FAILED(hr))
            return hr;
    }
    committed_ = true;
    return S_OK;
}

HRESULT MemAllocator::Decommit() {
    std::lock_guard<std::mutex> lock(mutex_);
    committed_ = false;
    // Samples still out come back through ReleaseBuffer, which frees the rest.
    if (outstanding_ == 0)
        FreeLocked();
    // Every waiter must wake, not just one, since each has to see committed_ false and return
    // VFW_E_NOT_COMMITTED.
    sampleReturned_.notify_all();
    return S_OK;
}

HRESULT MemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags) {
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    std::unique_lock<std::mutex> lock(mutex_);
    // Both conditions are tested again after each wake-up: another thread may have taken the
    // sample, Decommit may have run, or the wake-up may be spurious.
    for (;;) {
        if (!committed_)
            return VFW_E_NOT_COMMITTED;
        if (!free_.empty())
            break;
        if (flags & AM_GBF_NOWAIT)
            return VFW_E_TIMEOUT;
        sampleReturned_.wait(lock);
    }
    MediaSample* taken = free_.back();
    free_.pop_back();
    taken->ClearForReuse();
    // The count is set, not incremented: a sample on the free list has none, and this one belongs
    // to the caller.
    taken->references_ = 1;
    ++outstanding_;
    // Paired with the Release at the end of ReleaseBuffer; it keeps the allocator alive while the
    // sample is out.
    AddRef();
    *sample = taken;
    return S_OK;
}

HRESULT MemAllocator::ReleaseBuffer(IMediaSample* sample) {
    if (!sample)
        return E_POINTER;
    {
        // The lock has its own scope because the Release after it may delete the allocator, and
        // the mutex must be unlocked by then.
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find(samples_.begin(), samples_.end(), sample);
        // Refuses a foreign sample and one that is already free, which would otherwise be listed
        // twice and upset the outstanding count.
        if (it == samples_.end() || std::find(free_.begin(), free_.end(), *it) != free_.end())
            return E_INVALIDARG;
        free_.push_back(*it);
        --outstanding_;
        if (!committed_ && outstanding_ == 0)
            FreeLocked();
        sampleReturned_.notify_one();
    }
    // The reference this sample held since GetBuffer; may delete the allocator.
    Release();
    return S_OK;
}

// Call with the mutex held, no block allocated and the properties checked by Commit. On failure
// nothing stays allocated.
HRESULT MemAllocator::AllocateLocked() {
    const uint64_t align = static_cast<uint64_t>(properties_.cbAlign);
    // The stride rounds prefix plus buffer up to the alignment, so each buffer is aligned if the
    // first one is. With prefix 8, buffer 1000 and alignment 16 it is 1023 / 16 * 16 = 1008; three
    // buffers then need 3024 + 16 + 8 = 3048 bytes.
    const uint64_t stride =
        (static_cast<uint64_t>(properties_.cbPrefix) + properties_.cbBuffer + align - 1) / align * align;
    const uint64_t total = stride * static_cast<uint64_t>(properties_.cBuffers) + align + properties_.cbPrefix;
    if (total > kMaxAllocatorBytes || total > SIZE_MAX)
        return E_OUTOFMEMORY;
    memory_ = static_cast<BYTE*>(vantor::AllocBytes(static_cast<size_t>(total)));
    if (!memory_)
        return E_OUTOFMEMORY;
    // Each buffer (after its prefix) starts on the alignment.
    const uintptr_t base = reinterpret_cast<uintptr_t>(memory_) + static_cast<uintptr_t>(properties_.cbPrefix);
    // Rounding up past the first prefix leaves room for it in front. Later prefixes lie at the end
    // of the stride before them.
    const uintptr_t first = (base + align - 1) / align * align;
    BYTE* data = memory_ + (first - reinterpret_cast<uintptr_t>(memory_));
    try {
        // With the room reserved, push_back cannot throw, so a new sample is always recorded in
        // samples_ before anything else can fail, and FreeLocked finds it.
        samples_.reserve(static_cast<size_t>(properties_.cBuffers));
        free_.reserve(static_cast<size_t>(properties_.cBuffers));
        for (LONG i = 0; i < properties_.cBuffers; ++i) {
            samples_.push_back(new MediaSample(this, data + i * stride, properties_.cbBuffer));
            free_.push_back(samples_.back());
        }
    } catch (const std::bad_alloc&) {
        FreeLocked();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Needs the mutex, except in the destructor, and no sample out, since it deletes them all whoever
// holds them.
void MemAllocator::FreeLocked() {
    for (MediaSample* s : samples_)
        delete s;
    samples_.clear();
    free_.clear();
    vantor::FreeBytes(memory_);
    memory_ = nullptr;
}

}  // namespace vantor::tool
