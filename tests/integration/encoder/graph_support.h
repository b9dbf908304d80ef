// The runtime's graph manager as the encoder graph tests drive it, the encoder
// and decoder filters made from the filter library (no registration needed),
// and the guards of the tests: leaked objects, deadlocks.
#pragma once

#include <control.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dshow/streams.h"

#include "support/com_ref.h"

namespace encodertest {

constexpr DWORD kTimeout = 60000;

using test::Query;
using test::Ref;

struct Graph {
    Ref<IGraphBuilder> builder;
    Ref<IMediaControl> control;
    Ref<IMediaEvent> events;
    Ref<IMediaSeeking> seeking;

    static Graph Make();
    // Waits for `code` (taking other events on the way); false on timeout or
    // when EC_ERRORABORT comes first (a failure of the test then).
    bool WaitForEvent(long code, DWORD timeoutMs = kTimeout);
    // Run, then wait for EC_COMPLETE. The graph's WaitForCompletion is stale
    // after the first run of a graph, its event queue is not.
    ::testing::AssertionResult RunToCompletion();
    HRESULT SeekTo(REFERENCE_TIME position);
    // Stop, then wait until the graph says it stopped.
    HRESULT StopAndWait();
};

Ref<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction);
bool IsConnected(IPin* pin);

// A new "Vantor Mpeg2 Encoder" / "Vantor Mpeg2 Decoder", as their class
// factories make them.
Ref<IBaseFilter> MakeEncoder();
Ref<IBaseFilter> MakeDecoder();

// Runs `action` on a thread of its own (in the multithreaded apartment); when
// it does not finish within `timeoutMs` the threads involved hold their locks
// for ever, so the program ends there with a failure.
void WithinTimeout(DWORD timeoutMs, const std::string& what, const std::function<void()>& action);

// Polls `condition` until it holds or `timeoutMs` passes.
template <typename Condition>
bool WaitUntil(Condition condition, DWORD timeoutMs = kTimeout) {
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(1);
    }
    return true;
}

// Fails the test when objects of our base classes outlive it.
class LeakCheckedTest : public ::testing::Test {
protected:
    void SetUp() override { baseline_ = CBaseObject::ObjectsActive(); }
    void TearDown() override;
    // Releases the graph and every filter the test holds; the fixture's
    // own references go in the derived class's override.
    virtual void ReleaseAll() {}

private:
    LONG baseline_ = 0;
};

}  // namespace encodertest
