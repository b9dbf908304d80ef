/*
 * Drives a DirectShow filter graph for the tests and turns its asynchronous answers into plain
 * results. State changes and events are polled in short waits that give up when nothing has moved
 * for a while, not after a fixed total time, so a slow run that keeps making progress is not cut
 * off. The event functions all take from the one queue of the graph, so an event read by one is
 * gone for the others. The free functions at the end find pins and neighbouring filters and create
 * the runtime filters the graphs need.
 */
#include "support/graph.h"

#include <evcode.h>

#include <cstdio>

namespace graphtest {

namespace {

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

}  // namespace

// --- Graph ---

Graph Graph::Make() {
    Graph graph;
    HRESULT hr =
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.builder.OutVoid());
    EXPECT_EQ(hr, S_OK) << "no filter graph manager";
    // If creation fails, the test is marked as failed and the graph comes back with all its
    // interfaces empty.
    if (SUCCEEDED(hr)) {
        graph.control = Query<IMediaControl>(graph.builder.Get(), IID_IMediaControl);
        graph.events = Query<IMediaEvent>(graph.builder.Get(), IID_IMediaEvent);
        graph.seeking = Query<IMediaSeeking>(graph.builder.Get(), IID_IMediaSeeking);
    }
    return graph;
}

HRESULT Graph::Add(IBaseFilter* filter, const wchar_t* name) { return builder->AddFilter(filter, name); }

HRESULT Graph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) {
    return builder->ConnectDirect(out, in, type);
}

// Takes events off the queue until the wanted one comes. The ones before it are lost unless the
// caller passes `seen`, which also receives the wanted event.
bool Graph::WaitForEvent(long code, LONG_PTR* param1, std::vector<GraphEvent>* seen, OnAbort onAbort) {
    QuietWatch watch;
    for (;;) {
        long got = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // Wine's GetEvent can answer E_ABORT at once with an empty queue,
        // whatever the timeout: poll with short waits.
        HRESULT hr = events->GetEvent(&got, &p1, &p2, 10);
        if (hr == S_OK) {
            // Frees whatever the parameters own. The p1 kept after this is good as a number, such
            // as an HRESULT, but must not be followed as a pointer.
            events->FreeEventParams(got, p1, p2);
            NoteActivity();
            if (seen)
                seen->push_back({got, p1});
            // Tested before the abort check, so a caller that waits for EC_ERRORABORT itself gets
            // true and no test failure.
            if (got == code) {
                if (param1)
                    *param1 = p1;
                return true;
            }
            if (got == EC_ERRORABORT && onAbort == OnAbort::Fail) {
                ADD_FAILURE() << "EC_ERRORABORT " << Hex(static_cast<HRESULT>(p1));
                return false;
            }
            continue;
        }
        // E_ABORT only means that no event came in time; with any other error further polling is
        // pointless.
        if (hr != E_ABORT)
            return false;
        if (watch.Stalled()) {
            std::fprintf(stderr, "graphtest: no event 0x%lx, and nothing moved for %llu ms\n",
                         static_cast<unsigned long>(code), static_cast<unsigned long long>(watch.QuietMs()));
            return false;
        }
        Sleep(1);
    }
}

std::vector<GraphEvent> EventsWithCode(const std::vector<GraphEvent>& events, long code) {
    std::vector<GraphEvent> chosen;
    for (const GraphEvent& e : events)
        if (e.code == code)
            chosen.push_back(e);
    return chosen;
}

std::vector<GraphEvent> Graph::DrainEvents() {
    std::vector<GraphEvent> drained;
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        events->FreeEventParams(code, p1, p2);
        NoteActivity();
        drained.push_back({code, p1});
    }
    return drained;
}

// Empties the whole queue to look for one code. To check several codes, call DrainEvents once and
// pick from its result with EventsWithCode.
bool Graph::TakeEvent(long code) {
    bool found = false;
    for (const GraphEvent& e : DrainEvents())
        found = found || e.code == code;
    return found;
}

HRESULT Graph::SettledState(OAFilterState* state) {
    QuietWatch watch;
    for (;;) {
        const HRESULT hr = control->GetState(100, state);
        // After a stall this returns VFW_S_STATE_INTERMEDIATE, which is a success code, so callers
        // must compare with S_OK and not use SUCCEEDED.
        if (hr != VFW_S_STATE_INTERMEDIATE || watch.Stalled())
            return hr;
        Sleep(1);
    }
}

::testing::AssertionResult Graph::ReachesState(OAFilterState state) {
    // No filter state has this value, so an output that GetState left untouched cannot pass for
    // the expected state.
    OAFilterState now = -1;
    const HRESULT hr = SettledState(&now);
    if (hr == S_OK && now == state)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "GetState answered " << Hex(hr) << " with state " << now << ", not "
                                         << state;
}

HRESULT Graph::RunAndWait() {
    HRESULT hr = control->Run();
    if (FAILED(hr))
        return hr;
    OAFilterState state = State_Stopped;
    hr = SettledState(&state);
    // Success codes other than S_OK, such as a change still under way, become E_FAIL, so a caller
    // can rely on SUCCEEDED meaning that the graph runs.
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    return state == State_Running ? S_OK : E_FAIL;
}

HRESULT Graph::StopAndWait() {
    HRESULT hr = control->Stop();
    if (FAILED(hr))
        return hr;
    OAFilterState state = State_Running;
    hr = SettledState(&state);
    return hr == S_OK && state == State_Stopped ? S_OK : E_FAIL;
}

::testing::AssertionResult Graph::RunToCompletion() {
    HRESULT hr = control->Run();
    if (FAILED(hr))
        return ::testing::AssertionFailure() << "Run answered " << Hex(hr);
    // Completion does not stop the graph: it is still running when this returns, and stopping it
    // is left to the caller.
    if (!WaitForEvent(EC_COMPLETE))
        return ::testing::AssertionFailure() << "the run did not complete";
    return ::testing::AssertionSuccess();
}

HRESULT Graph::SeekTo(REFERENCE_TIME position) {
    LONGLONG current = position;
    // Only the current position moves; the stop position stays as it was.
    return seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT Graph::StopEveryFilter() {
    Ref<IEnumFilters> filters;
    HRESULT hr = builder->EnumFilters(filters.Out());
    if (FAILED(hr))
        return hr;
    HRESULT first = S_OK;
    for (;;) {
        Ref<IBaseFilter> filter;
        if (filters->Next(1, filter.Out(), nullptr) != S_OK)
            break;
        hr = filter->Stop();
        // Keeps the first error but goes on, so one filter that fails to stop does not leave the
        // rest running.
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}

void Graph::Teardown() {
    // The graph is stopped as a whole first, then filter by filter, which also covers a graph
    // without a control interface. Only then does the assignment of an empty Graph drop the
    // references.
    if (control)
        control->Stop();
    if (builder)
        StopEveryFilter();
    *this = Graph{};
}

// --- pins and the runtime's filters ---

Ref<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction) {
    Ref<IEnumPins> pins;
    if (!filter || FAILED(filter->EnumPins(pins.Out())))
        return {};
    for (;;) {
        Ref<IPin> pin;
        if (pins->Next(1, pin.Out(), nullptr) != S_OK)
            return {};
        PIN_DIRECTION found;
        // The first pin in the wanted direction wins; further pins in that direction are not
        // reached.
        if (SUCCEEDED(pin->QueryDirection(&found)) && found == direction)
            return pin;
    }
}

Ref<IBaseFilter> PeerFilter(IPin* pin) {
    Ref<IPin> peer;
    Ref<IBaseFilter> filter;
    if (!pin || pin->ConnectedTo(peer.Out()) != S_OK)
        return filter;
    PIN_INFO info{};
    // QueryPinInfo returns the filter with a reference already added. Storing it straight into the
    // Ref takes that reference over, and another AddRef would leak it.
    if (SUCCEEDED(peer->QueryPinInfo(&info)))
        *filter.Out() = info.pFilter;
    return filter;
}

CLSID ClassOf(IBaseFilter* filter) {
    // Stays GUID_NULL for a null filter.
    CLSID clsid = GUID_NULL;
    if (filter)
        filter->GetClassID(&clsid);
    return clsid;
}

bool IsConnected(IPin* pin) {
    Ref<IPin> peer;
    return pin && pin->ConnectedTo(peer.Out()) == S_OK;
}

Ref<IBaseFilter> MakeSampleGrabber(const GUID& subtype, ISampleGrabberCB* callback) {
    Ref<IBaseFilter> filter;
    HRESULT hr =
        CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.OutVoid());
    EXPECT_EQ(hr, S_OK) << "no Sample Grabber";
    Ref<ISampleGrabber> grabber = Query<ISampleGrabber>(filter.Get(), IID_ISampleGrabber);
    if (grabber) {
        AM_MEDIA_TYPE wanted{};
        // Only the major type and subtype are set; the zeroed rest leaves the format open.
        wanted.majortype = MEDIATYPE_Video;
        wanted.subtype = subtype;
        EXPECT_EQ(grabber->SetMediaType(&wanted), S_OK);
        if (callback) {
            // Zero selects SampleCB, one would select BufferCB, which the recorder ignores.
            EXPECT_EQ(grabber->SetCallback(callback, 0), S_OK);
        }
    }
    return filter;
}

Ref<IBaseFilter> MakeNullRenderer() {
    Ref<IBaseFilter> filter;
    HRESULT hr = CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.OutVoid());
    EXPECT_EQ(hr, S_OK) << "no Null Renderer";
    return filter;
}

}  // namespace graphtest
