/*
 * Runs one job at a time on a set of sleeping threads, so calls to Run must not overlap. Run
 * publishes the job under the lock, raises the generation and wakes the workers, then takes rows
 * itself; all of them draw row numbers from one atomic counter until it passes the row count. Run
 * returns once the last worker has counted itself out, and only then may the job fields be
 * overwritten.
 */
#include "refencoder/ref_encoder_workers.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "codec/allocation.h"

namespace refenc {

namespace {
constexpr int32_t kMaxWorkers = 63;
}

struct WorkerPool::Impl {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    std::thread threads[kMaxWorkers];
    int32_t threadCount = 0;
    uint64_t generation = 0;
    bool stopping = false;
    int32_t busy = 0;
    // The job in hand.
    RowFunc fn = nullptr;
    void* context = nullptr;
    int32_t rows = 0;
    std::atomic<int32_t> nextRow{0};

    void Work() {
        // Relaxed order is enough: the counter only has to hand out each row once, while the job
        // fields and the results are passed on through the lock.
        for (int32_t r; (r = nextRow.fetch_add(1, std::memory_order_relaxed)) < rows;)
            fn(context, r, r + 1);
    }

    void Loop() {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            // Comparing generations keeps a spurious wake-up or a quick worker from starting the
            // same job twice.
            wake.wait(guard, [&] { return stopping || generation != seen; });
            if (stopping)
                return;
            seen = generation;
            guard.unlock();
            Work();
            guard.lock();
            if (--busy == 0)
                done.notify_one();
        }
    }
};

WorkerPool* WorkerPool::Create(int32_t threads) {
    if (threads < 1)
        return nullptr;
    void* memory = vantor::AllocBytes(sizeof(Impl));
    void* shell = vantor::AllocBytes(sizeof(WorkerPool));
    if (!memory || !shell) {
        vantor::FreeBytes(memory);
        vantor::FreeBytes(shell);
        return nullptr;
    }
    Impl* impl = new (memory) Impl();
    const int32_t wanted = threads > kMaxWorkers ? kMaxWorkers : threads;
    for (int32_t i = 0; i < wanted; ++i) {
        try {
            impl->threads[i] = std::thread([impl] { impl->Loop(); });
        } catch (const std::exception&) {
            break;  // run with the workers that did start
        }
        ++impl->threadCount;
    }
    WorkerPool* pool = new (shell) WorkerPool(impl);
    if (impl->threadCount == 0) {
        Destroy(pool);
        return nullptr;
    }
    return pool;
}

void WorkerPool::Destroy(WorkerPool* pool) {
    if (!pool)
        return;
    Impl* impl = pool->impl;
    {
        std::lock_guard<std::mutex> guard(impl->lock);
        // Set under the lock so that a worker between its test and its sleep cannot miss it.
        impl->stopping = true;
    }
    impl->wake.notify_all();
    for (int32_t i = 0; i < impl->threadCount; ++i)
        impl->threads[i].join();
    impl->~Impl();
    vantor::FreeBytes(impl);
    pool->~WorkerPool();
    vantor::FreeBytes(pool);
}

void WorkerPool::Run(int32_t rows, RowFunc fn, void* context) {
    {
        std::lock_guard<std::mutex> guard(impl->lock);
        impl->fn = fn;
        impl->context = context;
        impl->rows = rows;
        impl->nextRow.store(0, std::memory_order_relaxed);
        // Counts every worker, even one that wakes after the rows have run out, so none is still
        // inside an old job when the next begins.
        impl->busy = impl->threadCount;
        ++impl->generation;
    }
    impl->wake.notify_all();
    impl->Work();
    std::unique_lock<std::mutex> guard(impl->lock);
    impl->done.wait(guard, [&] { return impl->busy == 0; });
}

}  // namespace refenc
