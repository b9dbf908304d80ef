// CMemoryAllocator: a pool of memory samples with the runtime memory
// allocator's contract, whose GetBuffer and sample Release wait on the kernel
// only when no buffer is free. The runtime's one waits on and releases a
// semaphore for every sample: a wineserver round trip each under Wine.
#pragma once

#include <vector>

#include "platform/dshow/unknown.h"
#include "platform/sdk.h"

class CPooledSample;

class CMemoryAllocator : public CUnknown, public IMemAllocator {
public:
    // A new allocator with one reference, through `allocator`; E_OUTOFMEMORY.
    static HRESULT Create(IMemAllocator** allocator);

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    // IMemAllocator
    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT STDMETHODCALLTYPE Commit() override;
    // Answers at once; the memory goes when the last sample out comes back.
    HRESULT STDMETHODCALLTYPE Decommit() override;
    // Waits while every buffer is out, unless AM_GBF_NOWAIT (VFW_E_TIMEOUT);
    // a Decommit ends the wait (VFW_E_NOT_COMMITTED). The times are ignored.
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                        DWORD flags) override;
    // The samples return here by themselves on their last Release.
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override;

    // Called by a sample of this pool whose last reference went.
    void ReturnSample(CPooledSample* sample);

private:
    CMemoryAllocator();
    ~CMemoryAllocator() override;

    HRESULT AllocatePool();
    // Takes the pool out under the lock; the caller frees it outside.
    void DetachPool(std::vector<CPooledSample*>* samples, BYTE** memory);
    static void FreePool(std::vector<CPooledSample*>* samples, BYTE* memory);

    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE returned_ = CONDITION_VARIABLE_INIT;  // a sample came back, or the pool was decommitted
    ALLOCATOR_PROPERTIES properties_{};
    bool committed_ = false;
    BYTE* memory_ = nullptr;               // every buffer of the pool, while it exists
    std::vector<CPooledSample*> samples_;  // all of the pool's samples
    std::vector<CPooledSample*> free_;     // those not out; the last returned is handed out first
    LONG outstanding_ = 0;
    LONG waiters_ = 0;  // threads asleep in GetBuffer
};
