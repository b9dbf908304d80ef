// The runtime's graph manager and filters as the decoder tests use them, the
// decoder made from the module beside the test program, and the guards of the
// long tests (a deadlock watchdog, the process's memory and handles).
#pragma once

#include <control.h>
#include <qedit.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "pictures.h"

EXTERN_C const CLSID CLSID_SampleGrabber;
EXTERN_C const CLSID CLSID_NullRenderer;

#include "support/com_ref.h"

#include "support/process_usage.h"

namespace decodertest {

constexpr DWORD kTimeout = 20000;

using test::Query;
using test::Ref;

struct GraphEvent {
    long code;
    LONG_PTR param1;
};

struct Graph {
    Ref<IGraphBuilder> builder;
    Ref<IMediaControl> control;
    Ref<IMediaEvent> events;
    Ref<IMediaSeeking> seeking;

    static Graph Make();
    // Waits for `code`, keeping every event taken in `seen`; false on timeout
    // or when EC_ERRORABORT comes first.
    bool WaitForEvent(long code, DWORD timeoutMs = kTimeout, std::vector<GraphEvent>* seen = nullptr);
    std::vector<GraphEvent> DrainEvents();
    HRESULT SeekTo(REFERENCE_TIME position);
    // Stop, then wait until the graph says it stopped.
    HRESULT StopAndWait();
};

Ref<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction);
// The filter behind the pin connected to `pin`; empty when unconnected.
Ref<IBaseFilter> PeerFilter(IPin* pin);
CLSID ClassOf(IBaseFilter* filter);

// A Sample Grabber that takes only Video/`format`, reporting to `callback`.
Ref<IBaseFilter> MakeSampleGrabber(Format format, ISampleGrabberCB* callback);
Ref<IBaseFilter> MakeNullRenderer();

// A new decoder filter from VantorMpeg2Codec.ax beside the test program.
Ref<IBaseFilter> MakeDecoder();
// Registers that module in the (test's own) prefix; idempotent.
HRESULT RegisterModule();
// The module's DllCanUnloadNow: S_OK once none of its objects is alive.
HRESULT ModuleCanUnload();

// Runs `action` on a thread of its own; a step that does not finish within
// `timeoutMs` is a deadlock, and the program ends there (with a failure).
void WithinTimeout(DWORD timeoutMs, const std::string& what, const std::function<void()>& action);

using test::CurrentUsage;
using test::ProcessUsage;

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

}  // namespace decodertest
