/*
 * Hands items from the producer's calls to one worker thread: Push appends them under the lock,
 * and Work takes them from the front and calls downstream with no lock held. One condition
 * variable wakes both the idle worker and a waiting EndFlush, so each waiter tests its own
 * condition again. The peer pointers are set before the thread starts and released after it has
 * ended, which lets the worker read them without the lock.
 */
#include "platform/dshow/delivery_queue.h"

#include <new>

namespace {

// Slim locks are not recursive: a holder must not call a method that takes the same lock. Stop and
// BeginFlush therefore close their locked scope before DropQueued.
class CSrwLock {
public:
    explicit CSrwLock(SRWLOCK* lock) : lock_(lock) { AcquireSRWLockExclusive(lock_); }
    ~CSrwLock() { ReleaseSRWLockExclusive(lock_); }
    CSrwLock(const CSrwLock&) = delete;
    CSrwLock& operator=(const CSrwLock&) = delete;

private:
    SRWLOCK* lock_;
};

}  // namespace

CDeliveryQueue::CDeliveryQueue() {
    InitializeSRWLock(&lock_);
    InitializeConditionVariable(&changed_);
}

CDeliveryQueue::~CDeliveryQueue() { Stop(); }

HRESULT CDeliveryQueue::Start(IPin* peer, IMemInputPin* input) {
    if (!peer || !input)
        return VFW_E_NOT_CONNECTED;
    // Ends a previous run first, so its thread and references are not overwritten.
    Stop();
    peer_ = peer;
    peer_->AddRef();
    input_ = input;
    input_->AddRef();
    {
        CSrwLock lock(&lock_);
        running_ = true;
        // Stop left stopping_ true; without this reset before CreateThread the new worker would
        // return at once.
        stopping_ = flushing_ = delivering_ = false;
    }
    thread_ = CreateThread(nullptr, 0, ThreadEntry, this, 0, nullptr);
    if (thread_)
        return S_OK;
    // Read before Stop, whose own system calls may replace the last error.
    const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    Stop();
    return hr;
}

void CDeliveryQueue::Stop() {
    {
        CSrwLock lock(&lock_);
        // Cleared before the queue is emptied, so Push cannot add an item that nobody would
        // release.
        running_ = false;
        stopping_ = true;
        WakeAllConditionVariable(&changed_);
    }
    DropQueued();
    if (thread_) {
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    if (peer_)
        peer_->Release();
    if (input_)
        input_->Release();
    peer_ = nullptr;
    input_ = nullptr;
}

HRESULT CDeliveryQueue::Receive(IMediaSample* sample) {
    if (!sample)
        return E_POINTER;
    Item item;
    item.sample = sample;
    return Push(item);
}

HRESULT CDeliveryQueue::EndOfStream() {
    Item item;
    item.kind = Kind::EndOfStream;
    return Push(item);
}

HRESULT CDeliveryQueue::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    Item item;
    item.kind = Kind::Segment;
    item.start = start;
    item.stop = stop;
    item.rate = rate;
    return Push(item);
}

HRESULT CDeliveryQueue::Push(const Item& item) {
    CSrwLock lock(&lock_);
    if (!running_)
        return VFW_E_WRONG_STATE;
    if (flushing_)
        return S_FALSE;
    try {
        items_.push_back(item);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Taken only once the item is queued, so a failed push_back leaves no reference to undo, and
    // still under the lock, so the worker cannot release the sample first.
    if (item.sample)
        item.sample->AddRef();
    WakeAllConditionVariable(&changed_);
    return S_OK;
}

HRESULT CDeliveryQueue::BeginFlush() {
    {
        CSrwLock lock(&lock_);
        if (!running_)
            return VFW_E_WRONG_STATE;
        // Raised before the queue is emptied, so no new item slips in ahead of the downstream
        // flush.
        flushing_ = true;
    }
    DropQueued();
    return peer_->BeginFlush();
}

HRESULT CDeliveryQueue::EndFlush() {
    {
        CSrwLock lock(&lock_);
        if (!running_)
            return VFW_E_WRONG_STATE;
        // Downstream flushes, so the item the worker delivers comes back soon.
        while (delivering_ || !items_.empty())
            SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
    }
    // flushing_ stays set during this call, so items pushed meanwhile are dropped until downstream
    // has left its flush.
    const HRESULT hr = peer_->EndFlush();
    CSrwLock lock(&lock_);
    flushing_ = false;
    return hr;
}

// The samples go back to their allocator outside the lock.
void CDeliveryQueue::DropQueued() {
    std::deque<Item> dropped;
    {
        CSrwLock lock(&lock_);
        dropped.swap(items_);
        WakeAllConditionVariable(&changed_);
    }
    for (const Item& item : dropped)
        if (item.sample)
            item.sample->Release();
}

DWORD WINAPI CDeliveryQueue::ThreadEntry(void* self) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    static_cast<CDeliveryQueue*>(self)->Work();
    // S_FALSE also counts as success here and needs its matching CoUninitialize; a failed
    // initialisation must not be balanced.
    if (SUCCEEDED(com))
        CoUninitialize();
    return 0;
}

void CDeliveryQueue::Work() {
    for (;;) {
        Item item;
        {
            CSrwLock lock(&lock_);
            while (!stopping_ && items_.empty())
                SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
            if (stopping_)
                return;
            item = items_.front();
            items_.pop_front();
            // Set in the same locked section as the pop; otherwise EndFlush could see an empty
            // queue while an item is still on its way downstream.
            delivering_ = true;
        }
        DeliverItem(item);
        if (item.sample)
            item.sample->Release();
        CSrwLock lock(&lock_);
        delivering_ = false;
        WakeAllConditionVariable(&changed_);
    }
}

// Downstream's answers change nothing here: a consumer that refuses a sample
// is its own business, and the producer must not wait to hear of it.
void CDeliveryQueue::DeliverItem(const Item& item) {
    switch (item.kind) {
        case Kind::Sample:
            input_->Receive(item.sample);
            break;
        case Kind::EndOfStream:
            peer_->EndOfStream();
            break;
        case Kind::Segment:
            peer_->NewSegment(item.start, item.stop, item.rate);
            break;
    }
}
