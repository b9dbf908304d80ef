/*
 * Counts movement in one process-wide atomic and turns a counter that stands still into a verdict.
 * A watch keeps the last value and the time at which it saw that value change; the join loop waits
 * on the thread in short slices and asks the watch after each timeout. Running the action on a
 * second thread leaves the waiting one free to notice a hang and end the process.
 */
#include "support/progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace graphtest {

namespace {

// Relaxed order is enough because readers only ask whether the count changed and use it to guard
// no other data.
std::atomic<uint64_t> g_activity{0};

struct WatchedAction {
    const std::function<void()>* action;
};

DWORD WINAPI RunWatchedAction(void* context) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    (*static_cast<WatchedAction*>(context)->action)();
    CoUninitialize();
    return 0;
}

}  // namespace

uint64_t Activity() { return g_activity.load(std::memory_order_relaxed); }

void NoteActivity() { g_activity.fetch_add(1, std::memory_order_relaxed); }

QuietWatch::QuietWatch(Progress progress, DWORD quietMs)
    : progress_(std::move(progress)), quietMs_(quietMs), last_(progress_()), since_(GetTickCount64()) {}

bool QuietWatch::Stalled() {
    const uint64_t now = GetTickCount64();
    const uint64_t value = progress_();
    if (value != last_) {
        last_ = value;
        since_ = now;
        return false;
    }
    // With a limit of 60000 ms, a change noticed at tick 5000 makes this true from tick 65000 on.
    return now - since_ >= quietMs_;
}

uint64_t QuietWatch::QuietMs() const { return GetTickCount64() - since_; }

void JoinWithoutStalling(HANDLE thread, const std::string& what, Progress progress) {
    QuietWatch watch(std::move(progress), kWatchdogQuietPeriodMs);
    for (;;) {
        // A finished thread ends the wait at once; the 100 ms only sets how often the counter is
        // checked.
        const DWORD waited = WaitForSingleObject(thread, 100);
        if (waited == WAIT_OBJECT_0)
            return;
        if (waited != WAIT_TIMEOUT) {
            ADD_FAILURE() << "cannot wait for " << what << " (error " << GetLastError() << ")";
            return;
        }
        if (watch.Stalled()) {
            // The threads involved hold their locks for ever: nothing after this can run.
            std::fprintf(stderr, "FATAL: %s: nothing moved for %llu ms while it ran (deadlock)\n", what.c_str(),
                         static_cast<unsigned long long>(watch.QuietMs()));
            std::fflush(stderr);
            // Ends the process without running destructors, which could block on the same locks.
            TerminateProcess(GetCurrentProcess(), 3);
        }
    }
}

void WithoutStalling(const std::string& what, const std::function<void()>& action, Progress progress) {
    WatchedAction context{&action};
    HANDLE thread = CreateThread(nullptr, 0, RunWatchedAction, &context, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    JoinWithoutStalling(thread, what, std::move(progress));
    CloseHandle(thread);
}

}  // namespace graphtest
