// Movement, and the rule every graph test waits by: a wait fails only when
// nothing has moved for a long quiet period (no sample through one of the
// tests' filters, no event of a graph), never because a budget of time for the
// whole step ran out. A run takes as long as the machine makes it take (under
// Wine every sample costs wineserver round trips, slow when threads wake each
// other across idle cores, and a loaded machine is slower still); a hang is
// what stands still.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/sdk.h"

namespace graphtest {

// How long nothing may move before a wait gives up on a graph.
constexpr DWORD kQuietPeriodMs = 60000;
// The deadlock watchdog waits twice as long, so that a wait inside a watched
// step reports its own failure first.
constexpr DWORD kWatchdogQuietPeriodMs = 2 * kQuietPeriodMs;

// Everything the tests' filters and graph waits have seen move, counted:
// samples a test source filled or pushed, samples, flushes, new segments and
// ends of stream a recorder took, events taken from a graph (graph.h).
uint64_t Activity();
void NoteActivity();

// A counter of movement; Activity unless the test has a better one.
using Progress = std::function<uint64_t()>;

// A counter watched for standing still.
class QuietWatch {
public:
    explicit QuietWatch(Progress progress = Activity, DWORD quietMs = kQuietPeriodMs);
    // Reads the counter: true once it has not changed for the quiet period.
    bool Stalled();
    // Milliseconds since the counter last changed.
    uint64_t QuietMs() const;

private:
    Progress progress_;
    DWORD quietMs_;
    uint64_t last_;
    uint64_t since_;
};

// Polls `condition` until it holds; false when `progress` stood still for the
// quiet period first.
template <typename Condition>
bool WaitUntil(Condition condition, Progress progress = Activity) {
    QuietWatch watch(std::move(progress));
    while (!condition()) {
        if (watch.Stalled())
            return false;
        Sleep(1);
    }
    return true;
}

// Runs `action` on a thread of its own (in the multithreaded apartment) and
// waits for it however long it takes while `progress` moves. A step that hangs
// holds its locks for ever: when `progress` stands still for
// kWatchdogQuietPeriodMs while the action runs, the program ends there with a
// failure (exit code 3), since nothing after it could run.
void WithoutStalling(const std::string& what, const std::function<void()>& action, Progress progress = Activity);
// The same for a thread the test started itself (the handle stays the caller's).
void JoinWithoutStalling(HANDLE thread, const std::string& what, Progress progress = Activity);

}  // namespace graphtest
