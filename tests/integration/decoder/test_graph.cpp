/*
 * Builds and drives a DirectShow graph for the decoder tests and makes the filters that go into
 * it. Graph::Make creates the filter graph manager and asks it for its control, event and seeking
 * interfaces; the other Graph methods call through these, so they need a graph whose creation
 * succeeded. Decoders come from one module object, loaded at first use and shared with
 * registration and the unload query. WithinTimeout stands apart: it runs an action on a second
 * thread and ends the whole process if the action overruns.
 */
#include "test_graph.h"

#include <evcode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "decoder_module.h"

namespace decodertest {

// A failure is recorded but the graph is still returned, with its references empty, so the caller
// has to check before using it.
Graph Graph::Make() {
    Graph graph;
    HRESULT hr =
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.builder.OutVoid());
    EXPECT_EQ(hr, S_OK) << "no filter graph manager";
    if (SUCCEEDED(hr)) {
        graph.control = Query<IMediaControl>(graph.builder.Get(), IID_IMediaControl);
        graph.events = Query<IMediaEvent>(graph.builder.Get(), IID_IMediaEvent);
        graph.seeking = Query<IMediaSeeking>(graph.builder.Get(), IID_IMediaSeeking);
    }
    return graph;
}

// Takes events off the queue until `code` comes. Those before it are consumed, and a caller that
// needs them has to pass `seen`.
bool Graph::WaitForEvent(long code, DWORD timeoutMs, std::vector<GraphEvent>* seen) {
    const DWORD start = GetTickCount();
    for (;;) {
        long got = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // GetEvent may answer E_ABORT at once whatever the timeout: poll.
        HRESULT hr = events->GetEvent(&got, &p1, &p2, 10);
        if (hr == S_OK) {
            // The parameters are freed before p1 is stored, so the stored value is good as a
            // number, such as an HRESULT, but not as a pointer to follow.
            events->FreeEventParams(got, p1, p2);
            if (seen)
                seen->push_back({got, p1});
            // Tested before the abort check, so a caller waiting for EC_ERRORABORT itself gets
            // true and no failure is recorded.
            if (got == code)
                return true;
            if (got == EC_ERRORABORT) {
                ADD_FAILURE() << "EC_ERRORABORT 0x" << std::hex << static_cast<unsigned long>(p1);
                return false;
            }
            continue;
        }
        // E_ABORT means that no event came yet; other errors end the wait at once. The unsigned
        // subtraction survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 32 ms.
        if (hr != E_ABORT || GetTickCount() - start > timeoutMs)
            return false;
        Sleep(1);
    }
}

std::vector<GraphEvent> Graph::DrainEvents() {
    std::vector<GraphEvent> drained;
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        events->FreeEventParams(code, p1, p2);
        drained.push_back({code, p1});
    }
    return drained;
}

// SetPositions takes the position by address and may write to it, hence the local copy. The stop
// position is left as it was.
HRESULT Graph::SeekTo(REFERENCE_TIME position) {
    LONGLONG current = position;
    return seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT Graph::StopAndWait() {
    HRESULT hr = control->Stop();
    if (FAILED(hr))
        return hr;
    OAFilterState state = State_Running;
    // Stop may return before the filters have settled, so GetState waits up to five seconds. It
    // answers with a success code other than S_OK while the change is still going on, which is why
    // S_OK is asked for exactly.
    hr = control->GetState(5000, &state);
    return hr == S_OK && state == State_Stopped ? S_OK : E_FAIL;
}

Ref<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction) {
    Ref<IEnumPins> pins;
    if (!filter || FAILED(filter->EnumPins(pins.Out())))
        return {};
    for (;;) {
        Ref<IPin> pin;
        if (pins->Next(1, pin.Out(), nullptr) != S_OK)
            return {};
        PIN_DIRECTION found;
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
    // QueryPinInfo returns pFilter with a reference added for the caller. Storing it through Out
    // hands that reference to `filter`, which releases it later.
    if (SUCCEEDED(peer->QueryPinInfo(&info)))
        *filter.Out() = info.pFilter;
    return filter;
}

CLSID ClassOf(IBaseFilter* filter) {
    CLSID clsid = GUID_NULL;
    if (filter)
        filter->GetClassID(&clsid);
    return clsid;
}

Ref<IBaseFilter> MakeSampleGrabber(Format format, ISampleGrabberCB* callback) {
    Ref<IBaseFilter> filter;
    HRESULT hr =
        CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.OutVoid());
    EXPECT_EQ(hr, S_OK) << "no Sample Grabber";
    Ref<ISampleGrabber> grabber = Query<ISampleGrabber>(filter.Get(), IID_ISampleGrabber);
    if (grabber) {
        // The format type stays GUID_NULL, so the grabber holds the connection to the subtype but
        // accepts any picture size.
        AM_MEDIA_TYPE wanted{};
        wanted.majortype = MEDIATYPE_Video;
        wanted.subtype = SubtypeOf(format);
        EXPECT_EQ(grabber->SetMediaType(&wanted), S_OK);
        // Method 0 selects SampleCB, which receives the media sample itself with its times and
        // flags, not just a buffer.
        if (callback) {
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

namespace {

// Loaded once for the whole program: the decoders of every test come from it.
vantor::tool::DecoderModule* Module() {
    // A static initializer runs once even when threads race for it. The object is not deleted
    // here, so its code stays loaded for filters released late.
    static vantor::tool::DecoderModule* module = [] {
        auto* loaded = new vantor::tool::DecoderModule;
        std::string error;
        if (!loaded->Load(&error))
            ADD_FAILURE() << error;
        return loaded;
    }();
    return module;
}

}  // namespace

Ref<IBaseFilter> MakeDecoder() {
    Ref<IBaseFilter> decoder;
    EXPECT_EQ(Module()->CreateDecoder(decoder.Out()), S_OK);
    return decoder;
}

HRESULT RegisterModule() { return Module()->Register(); }

HRESULT ModuleCanUnload() {
    // Makes sure the module is loaded, since GetModuleHandleW finds loaded modules and does not
    // load one.
    Module();
    HMODULE handle = GetModuleHandleW(vantor::tool::kModuleFileName);
    using CanUnloadFn = HRESULT(WINAPI*)();
    auto canUnload =
        handle ? reinterpret_cast<CanUnloadFn>(reinterpret_cast<void*>(GetProcAddress(handle, "DllCanUnloadNow")))
               : nullptr;
    return canUnload ? canUnload() : E_FAIL;
}

namespace {

struct TimedAction {
    const std::function<void()>* action;
};

DWORD WINAPI RunTimedAction(void* context) {
    // A new thread belongs to no COM apartment until it joins one, and the action makes COM calls.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    (*static_cast<TimedAction*>(context)->action)();
    CoUninitialize();
    return 0;
}

}  // namespace

void WithinTimeout(DWORD timeoutMs, const std::string& what, const std::function<void()>& action) {
    // The thread reads this from the caller's stack. That holds because the function returns after
    // the thread has ended, or not at all.
    TimedAction context{&action};
    HANDLE thread = CreateThread(nullptr, 0, RunTimedAction, &context, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    if (WaitForSingleObject(thread, timeoutMs) != WAIT_OBJECT_0) {
        // The threads involved hold locks for ever: nothing after this can run.
        std::fprintf(stderr, "FATAL: %s did not finish within %lu ms (deadlock)\n", what.c_str(),
                     static_cast<unsigned long>(timeoutMs));
        std::fflush(stderr);
        // An ordinary exit would run destructors and module shutdown, which could block on the
        // very locks that are stuck.
        TerminateProcess(GetCurrentProcess(), 3);
    }
    CloseHandle(thread);
}

}  // namespace decodertest
