// GetBuffer waiting on one thread, samples released on others, Decommit from
// a third: no waiter may sleep on while a buffer is free or the pool is gone.
// Each verdict is what the threads end with; a watchdog only turns a hang
// into a failure (nothing moving for a long quiet period).
#include <atomic>
#include <deque>
#include <thread>
#include <vector>

#include "allocator_kinds.h"

namespace allocatortest {
namespace {

constexpr DWORD kQuietPeriodMs = 60000;

// Joins `threads`. When `progress` stands still for the quiet period, fails
// and frees what waits: commits and cycles one sample, whose return wakes a
// waiter, whose own return wakes the next.
void JoinWatched(std::vector<std::thread>& threads, const std::atomic<long>& progress, IMemAllocator* allocator) {
    std::atomic<bool> done{false};
    std::thread joiner([&] {
        for (auto& t : threads)
            t.join();
        done = true;
    });
    long seen = progress.load();
    DWORD still = GetTickCount();
    while (!done) {
        Sleep(10);
        const long now = progress.load();
        if (now != seen) {
            seen = now;
            still = GetTickCount();
        } else if (GetTickCount() - still > kQuietPeriodMs) {
            ADD_FAILURE() << "no thread moved for " << kQuietPeriodMs << " ms (progress " << now
                          << "): a waiter was not woken";
            allocator->Commit();
            IMediaSample* sample = nullptr;
            if (allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT) == S_OK)
                sample->Release();
            still = GetTickCount();
        }
    }
    joiner.join();
}

TEST_P(AllocatorTest, ReleasesWakeEveryWaiter) {
    // Fewer buffers than threads, so that most GetBuffer calls wait.
    ASSERT_NO_FATAL_FAILURE(ConfigureAndCommit(2, 64));
    constexpr int kThreads = 6, kRounds = 3000;
    std::atomic<long> progress{0}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                IMediaSample* sample = nullptr;
                if (allocator_->GetBuffer(&sample, nullptr, nullptr, 0) != S_OK) {
                    ++failures;
                    return;
                }
                BYTE* data = nullptr;
                sample->GetPointer(&data);
                data[0] = static_cast<BYTE>(t);
                sample->Release();
                ++progress;
            }
        });
    JoinWatched(threads, progress, allocator_.Get());
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(progress.load(), long(kThreads) * kRounds);
    // Every sample came back.
    auto a = Take(), b = Take();
    EXPECT_TRUE(a && b);
}

// `count` threads that each call GetBuffer once, and what each got.
class Waiters {
public:
    Waiters(IMemAllocator* allocator, int count) : results_(count, S_OK) {
        for (int t = 0; t < count; ++t)
            threads_.emplace_back([this, allocator, t] {
                ++progress_;
                IMediaSample* sample = nullptr;
                results_[t] = allocator->GetBuffer(&sample, nullptr, nullptr, 0);
                if (sample)
                    sample->Release();
                ++progress_;
            });
        // Whether a thread is asleep in GetBuffer when the test goes on or
        // calls it later, its answer must be the same; the pause only makes
        // the first more likely.
        while (progress_.load() < count)
            Sleep(1);
        Sleep(20);
    }
    void Join(IMemAllocator* allocator) { JoinWatched(threads_, progress_, allocator); }
    const std::vector<HRESULT>& Results() const { return results_; }

private:
    std::atomic<long> progress_{0};
    std::vector<HRESULT> results_;
    std::vector<std::thread> threads_;
};

// Measured: under Wine the runtime's allocator leaves a thread that waits in
// GetBuffer at Decommit asleep for good, even once the lent sample is back and
// the allocator is committed again (none of 4 woke in 60 s). Ours follows the
// documented contract: a Decommit ends every wait.
void SkipWhereDecommitStrandsWaiters(AllocatorKind kind) {
    if (kind == AllocatorKind::Runtime)
        GTEST_SKIP() << "the runtime under Wine never wakes a GetBuffer that waits at Decommit";
}

TEST_P(AllocatorTest, DecommitWakesEveryWaiter) {
    SkipWhereDecommitStrandsWaiters(GetParam());
    if (IsSkipped())
        return;
    for (bool returnedFirst : {false, true}) {
        SCOPED_TRACE(returnedFirst ? "lent sample back before the waiters end" : "lent sample still out");
        ASSERT_NO_FATAL_FAILURE(ConfigureAndCommit(1, 64));
        auto held = Take();
        Waiters waiters(allocator_.Get(), 4);
        EXPECT_EQ(allocator_->Decommit(), S_OK);
        if (returnedFirst)
            held.Reset();
        waiters.Join(allocator_.Get());
        for (HRESULT result : waiters.Results())
            EXPECT_EQ(result, VFW_E_NOT_COMMITTED);
        held.Reset();
        EXPECT_EQ(allocator_->Commit(), S_OK);
        EXPECT_TRUE(Take());
        EXPECT_EQ(allocator_->Decommit(), S_OK);
    }
}

// A producer takes samples and queues them; consumers release them; a third
// thread decommits halfway. The producer must end (woken if it waits) and,
// once all are back, every buffer must be free again.
TEST_P(AllocatorTest, DecommitAmidGetAndReleaseOnOtherThreads) {
    SkipWhereDecommitStrandsWaiters(GetParam());
    if (IsSkipped())
        return;
    constexpr long kBuffers = 3;
    ASSERT_NO_FATAL_FAILURE(ConfigureAndCommit(kBuffers, 64));
    std::atomic<long> progress{0};
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE queued = CONDITION_VARIABLE_INIT;
    std::deque<IMediaSample*> queue;
    bool producing = true;
    HRESULT producerEnd = S_OK;
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        HRESULT hr = S_OK;
        for (;;) {
            IMediaSample* sample = nullptr;
            hr = allocator_->GetBuffer(&sample, nullptr, nullptr, 0);
            if (hr != S_OK)
                break;
            AcquireSRWLockExclusive(&lock);
            queue.push_back(sample);
            ReleaseSRWLockExclusive(&lock);
            WakeAllConditionVariable(&queued);
            ++progress;
        }
        producerEnd = hr;
        AcquireSRWLockExclusive(&lock);
        producing = false;
        ReleaseSRWLockExclusive(&lock);
        WakeAllConditionVariable(&queued);
    });
    for (int c = 0; c < 2; ++c)
        threads.emplace_back([&] {
            AcquireSRWLockExclusive(&lock);
            for (;;) {
                while (queue.empty() && producing)
                    SleepConditionVariableSRW(&queued, &lock, INFINITE, 0);
                if (queue.empty())
                    break;
                IMediaSample* sample = queue.front();
                queue.pop_front();
                ReleaseSRWLockExclusive(&lock);
                sample->Release();
                ++progress;
                AcquireSRWLockExclusive(&lock);
            }
            ReleaseSRWLockExclusive(&lock);
        });
    threads.emplace_back([&] {
        while (progress.load() < 20000)
            Sleep(0);
        allocator_->Decommit();
        ++progress;
    });
    JoinWatched(threads, progress, allocator_.Get());
    EXPECT_EQ(producerEnd, VFW_E_NOT_COMMITTED);
    ASSERT_EQ(allocator_->Commit(), S_OK);
    std::vector<test::Ref<IMediaSample>> all;
    for (long i = 0; i < kBuffers; ++i)
        all.push_back(Take());
    for (auto& sample : all)
        EXPECT_TRUE(sample);
}

}  // namespace
}  // namespace allocatortest
