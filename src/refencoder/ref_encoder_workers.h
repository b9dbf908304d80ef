// A small pool of worker threads for the reference encoder's row loops
// (motion estimation, prediction, transforms). Rows are handed out one at a
// time to the workers and the calling thread; the work of a row never depends
// on another row, so the results do not depend on the number of threads.
#pragma once

#include <cstdint>
#include <utility>

namespace refenc {

class WorkerPool {
public:
    using RowFunc = void (*)(void* context, int32_t firstRow, int32_t endRow);

    // A pool of up to `threads` workers (fewer when threads cannot be
    // started); null when none could be started or memory is short.
    static WorkerPool* Create(int32_t threads);
    static void Destroy(WorkerPool* pool);

    // Calls fn(context, r, r + 1) for every row r in [0, rows), on the workers
    // and the calling thread, and returns when all are done.
    void Run(int32_t rows, RowFunc fn, void* context);

    struct Impl;

private:
    explicit WorkerPool(Impl* impl) : impl(impl) {}
    Impl* impl;
};

template <typename Body>
void RunRows(WorkerPool* pool, int32_t rows, Body& body) {
    pool->Run(
        rows, [](void* context, int32_t first, int32_t end) { (*static_cast<Body*>(context))(first, end); }, &body);
}

}  // namespace refenc
