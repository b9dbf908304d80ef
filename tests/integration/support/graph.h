// The runtime's graph manager as every graph test drives it: made, connected,
// run, waited for (by the quiet-period rule of progress.h: an event, a state
// or a completion is waited for as long as something moves), sought, stopped
// and torn down with every filter in it stopped.
#pragma once

#include <control.h>
#include <qedit.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/dshow/streams.h"
#include "support/progress.h"

EXTERN_C const CLSID CLSID_SampleGrabber;
EXTERN_C const CLSID CLSID_NullRenderer;

#include "support/com_ref.h"

namespace graphtest {

using test::Query;
using test::Ref;

// --- the graph ---

struct GraphEvent {
    long code;
    LONG_PTR param1;
};

// The events of `events` with `code`, in order.
std::vector<GraphEvent> EventsWithCode(const std::vector<GraphEvent>& events, long code);

// What WaitForEvent makes of an EC_ERRORABORT that comes before the event it waits for.
enum class OnAbort {
    Fail,      // a failure of the test, and the wait ends (false)
    Continue,  // one more event on the way
};

struct Graph {
    Ref<IGraphBuilder> builder;
    Ref<IMediaControl> control;
    Ref<IMediaEvent> events;
    Ref<IMediaSeeking> seeking;

    // A new filter graph manager (CLSID_FilterGraph) with its control interfaces.
    static Graph Make();
    HRESULT Add(IBaseFilter* filter, const wchar_t* name);
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type = nullptr);

    // Waits for `code`, taking the events on the way; `param1` gets its first
    // parameter, `seen` collects every event taken, `code`'s included. False
    // when no event came and nothing moved for the quiet period.
    bool WaitForEvent(long code, LONG_PTR* param1 = nullptr, std::vector<GraphEvent>* seen = nullptr,
                      OnAbort onAbort = OnAbort::Fail);
    // The events queued now.
    std::vector<GraphEvent> DrainEvents();
    // Takes the events queued now; true when `code` was among them.
    bool TakeEvent(long code);

    // GetState until the graph answers other than VFW_S_STATE_INTERMEDIATE; that
    // answer. VFW_S_STATE_INTERMEDIATE when nothing moved for the quiet period.
    HRESULT SettledState(OAFilterState* state);
    // The graph settles in `state`.
    ::testing::AssertionResult ReachesState(OAFilterState state);
    // Run (or Stop), then S_OK once the graph says it runs (is stopped).
    HRESULT RunAndWait();
    HRESULT StopAndWait();
    // Run, then wait for EC_COMPLETE. The graph's WaitForCompletion is stale
    // after the first run of a graph, its event queue is not.
    ::testing::AssertionResult RunToCompletion();
    HRESULT SeekTo(REFERENCE_TIME position);
    // Stops each filter of the graph itself, the first failure its answer: after
    // a Run that failed the graph thinks itself stopped and leaves the filters
    // that did pause as they are (their pins then refuse to disconnect, and the
    // graph's release would retry for ever).
    HRESULT StopEveryFilter();
    // Stop, stop every filter, release the graph.
    void Teardown();
};

// The first pin of `filter` in `direction`.
Ref<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction);
// The filter behind the pin connected to `pin`; empty when unconnected.
Ref<IBaseFilter> PeerFilter(IPin* pin);
CLSID ClassOf(IBaseFilter* filter);
bool IsConnected(IPin* pin);

// The runtime's Sample Grabber, taking only Video/`subtype` and calling
// `callback` (if any) per sample; and its Null Renderer.
Ref<IBaseFilter> MakeSampleGrabber(const GUID& subtype, ISampleGrabberCB* callback);
Ref<IBaseFilter> MakeNullRenderer();

}  // namespace graphtest
