#include "platform/dshow/memory_allocator.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/dshow/pooled_sample.h"

namespace {

bool IsPowerOfTwo(long value) { return value > 0 && (value & (value - 1)) == 0; }

// The distance between two buffers of the pool: the prefix and the buffer,
// rounded up to the alignment. The runtime's allocator aligns where each
// prefix starts, not the buffer after it, and so do we. -1 when it does not
// fit a long.
long BufferStride(const ALLOCATOR_PROPERTIES& p) {
    const int64_t bytes = static_cast<int64_t>(p.cbPrefix) + p.cbBuffer;
    const int64_t stride = (bytes + p.cbAlign - 1) / p.cbAlign * p.cbAlign;
    return stride <= LONG_MAX ? static_cast<long>(stride) : -1;
}

}  // namespace

CMemoryAllocator::CMemoryAllocator() : CUnknown(L"memory allocator", nullptr) {}

CMemoryAllocator::~CMemoryAllocator() { FreePool(&samples_, memory_); }

HRESULT CMemoryAllocator::Create(IMemAllocator** allocator) {
    if (!allocator)
        return E_POINTER;
    auto* created = new (std::nothrow) CMemoryAllocator();
    *allocator = created;
    if (!created)
        return E_OUTOFMEMORY;
    created->NonDelegatingAddRef();
    return S_OK;
}

HRESULT CMemoryAllocator::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IMemAllocator))
        return GetInterface(static_cast<IMemAllocator*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT CMemoryAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    if (!request || !actual)
        return E_POINTER;
    AcquireSRWLockExclusive(&lock_);
    HRESULT hr = S_OK;
    if (committed_)
        hr = VFW_E_ALREADY_COMMITTED;
    else if (outstanding_ > 0)
        hr = VFW_E_BUFFERS_OUTSTANDING;
    else if (!IsPowerOfTwo(request->cbAlign))
        hr = VFW_E_BADALIGN;
    else if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0 || BufferStride(*request) < 0)
        hr = E_INVALIDARG;
    if (SUCCEEDED(hr)) {
        properties_ = *request;
        *actual = properties_;
    }
    ReleaseSRWLockExclusive(&lock_);
    return hr;
}

HRESULT CMemoryAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
    if (!properties)
        return E_POINTER;
    AcquireSRWLockShared(&lock_);
    *properties = properties_;
    ReleaseSRWLockShared(&lock_);
    return S_OK;
}

HRESULT CMemoryAllocator::AllocatePool() {
    const long stride = BufferStride(properties_);
    // With room to move the first buffer to its alignment; a 32-bit build
    // cannot hold every size a request may name.
    const uint64_t bytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(properties_.cBuffers) +
                           static_cast<uint64_t>(properties_.cbAlign);
    if (bytes > SIZE_MAX)
        return E_OUTOFMEMORY;
    auto* memory = static_cast<BYTE*>(std::malloc(static_cast<size_t>(bytes)));
    if (!memory)
        return E_OUTOFMEMORY;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(memory) + properties_.cbAlign - 1) &
                              ~static_cast<uintptr_t>(properties_.cbAlign - 1);
    BYTE* buffer = reinterpret_cast<BYTE*>(aligned) + properties_.cbPrefix;
    std::vector<CPooledSample*> samples;
    try {
        // The free list never grows past the pool: a sample's return allocates nothing.
        free_.reserve(static_cast<size_t>(properties_.cBuffers));
        for (long i = 0; i < properties_.cBuffers; ++i, buffer += stride)
            samples.push_back(new CPooledSample(this, buffer, properties_.cbBuffer));
    } catch (const std::bad_alloc&) {
        FreePool(&samples, memory);
        return E_OUTOFMEMORY;
    }
    memory_ = memory;
    samples_.swap(samples);
    free_.assign(samples_.rbegin(), samples_.rend());
    return S_OK;
}

HRESULT CMemoryAllocator::Commit() {
    AcquireSRWLockExclusive(&lock_);
    HRESULT hr = S_OK;
    if (committed_)
        hr = S_OK;
    else if (!IsPowerOfTwo(properties_.cbAlign))
        hr = VFW_E_BADALIGN;
    else if (!memory_)  // else samples of the last commit are still out: the pool lives on
        hr = AllocatePool();
    if (SUCCEEDED(hr))
        committed_ = true;
    ReleaseSRWLockExclusive(&lock_);
    return hr;
}

void CMemoryAllocator::DetachPool(std::vector<CPooledSample*>* samples, BYTE** memory) {
    samples->swap(samples_);
    free_.clear();
    *memory = memory_;
    memory_ = nullptr;
}

void CMemoryAllocator::FreePool(std::vector<CPooledSample*>* samples, BYTE* memory) {
    for (CPooledSample* sample : *samples) {
        sample->ClearAttachments();
        delete sample;
    }
    samples->clear();
    std::free(memory);
}

HRESULT CMemoryAllocator::Decommit() {
    std::vector<CPooledSample*> samples;
    BYTE* memory = nullptr;
    AcquireSRWLockExclusive(&lock_);
    committed_ = false;
    if (outstanding_ == 0)
        DetachPool(&samples, &memory);
    const bool wake = waiters_ > 0;
    ReleaseSRWLockExclusive(&lock_);
    if (wake)
        WakeAllConditionVariable(&returned_);
    FreePool(&samples, memory);
    return S_OK;
}

HRESULT CMemoryAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags) {
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    CPooledSample* taken = nullptr;
    HRESULT hr = S_OK;
    AcquireSRWLockExclusive(&lock_);
    for (;;) {
        if (!committed_) {
            hr = VFW_E_NOT_COMMITTED;
            break;
        }
        if (!free_.empty()) {
            taken = free_.back();
            free_.pop_back();
            ++outstanding_;
            break;
        }
        if (flags & AM_GBF_NOWAIT) {
            hr = VFW_E_TIMEOUT;
            break;
        }
        ++waiters_;
        SleepConditionVariableSRW(&returned_, &lock_, INFINITE, 0);
        --waiters_;
    }
    ReleaseSRWLockExclusive(&lock_);
    if (!taken)
        return hr;
    // Each sample out keeps the allocator alive (ReturnSample lets go).
    NonDelegatingAddRef();
    taken->PrepareForUse();
    *sample = taken;
    return S_OK;
}

HRESULT CMemoryAllocator::ReleaseBuffer(IMediaSample* sample) {
    // A pooled sample comes back through its own Release; nothing else is ours.
    return sample ? E_INVALIDARG : E_POINTER;
}

void CMemoryAllocator::ReturnSample(CPooledSample* sample) {
    sample->ClearAttachments();
    std::vector<CPooledSample*> samples;
    BYTE* memory = nullptr;
    AcquireSRWLockExclusive(&lock_);
    free_.push_back(sample);
    --outstanding_;
    if (!committed_ && outstanding_ == 0)
        DetachPool(&samples, &memory);
    // Waking no one still costs a system call under Wine: only when someone waits.
    const bool wake = waiters_ > 0;
    ReleaseSRWLockExclusive(&lock_);
    if (wake)
        WakeConditionVariable(&returned_);
    FreePool(&samples, memory);
    NonDelegatingRelease();
}
