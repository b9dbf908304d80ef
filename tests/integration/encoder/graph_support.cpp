/*
 * Builds DirectShow graphs for the encoder tests, runs, seeks and stops them, and makes filters
 * straight from their creation functions. Make fills four interface pointers that belong to one
 * graph manager; the other Graph methods use them unchecked, so a graph whose creation failed must
 * not be driven. RunToCompletion starts the graph and then drains its event queue through
 * WaitForEvent. Two guards stand apart from the graph: one ends the process when an action hangs,
 * the other compares the number of live base-class objects before and after a test.
 */
#include "graph_support.h"

#include <evcode.h>

#include <cstdio>

#include "mpeg12_decoder_filter.h"
#include "mpeg_encoder_filter.h"

namespace encodertest {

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

bool Graph::WaitForEvent(long code, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        long got = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // GetEvent may answer E_ABORT at once whatever the timeout: poll.
        HRESULT hr = events->GetEvent(&got, &p1, &p2, 10);
        if (hr == S_OK) {
            // Event parameters may own strings or interfaces, so every event taken is freed,
            // whether it matches or not. p1 can still be printed below because for EC_ERRORABORT
            // it is an HRESULT, a plain number.
            events->FreeEventParams(got, p1, p2);
            if (got == code)
                return true;
            if (got == EC_ERRORABORT) {
                ADD_FAILURE() << "EC_ERRORABORT 0x" << std::hex << static_cast<unsigned long>(p1);
                return false;
            }
            continue;
        }
        // E_ABORT means the queue is empty; other failures end the wait at once. The unsigned
        // difference survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 32 ms.
        if (hr != E_ABORT || GetTickCount() - start > timeoutMs)
            return false;
        Sleep(1);
    }
}

::testing::AssertionResult Graph::RunToCompletion() {
    HRESULT hr = control->Run();
    if (FAILED(hr))
        return ::testing::AssertionFailure() << "Run answered 0x" << std::hex << static_cast<unsigned long>(hr);
    if (!WaitForEvent(EC_COMPLETE))
        return ::testing::AssertionFailure() << "the run did not complete";
    return ::testing::AssertionSuccess();
}

HRESULT Graph::SeekTo(REFERENCE_TIME position) {
    LONGLONG current = position;
    return seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT Graph::StopAndWait() {
    HRESULT hr = control->Stop();
    if (FAILED(hr))
        return hr;
    // Starts as running so that a state GetState never wrote cannot pass for stopped. GetState
    // also has success codes for an unfinished transition, hence the test for S_OK itself.
    OAFilterState state = State_Running;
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

bool IsConnected(IPin* pin) {
    Ref<IPin> peer;
    return pin && pin->ConnectedTo(peer.Out()) == S_OK;
}

namespace {

// As a class factory does: the result starts as success, a failure discards the object.
Ref<IBaseFilter> FromFactoryFunction(CUnknown* (*create)(IUnknown*, HRESULT*)) {
    HRESULT hr = S_OK;
    CUnknown* object = create(nullptr, &hr);
    Ref<IBaseFilter> filter;
    EXPECT_EQ(hr, S_OK);
    if (!object)
        return filter;
    // The inner, non-delegating interface has the same method layout as IUnknown, which makes this
    // cast work. The temporary reference holds the object during QueryInterface; releasing it
    // leaves the filter reference alone, or discards the object when creation failed.
    auto* unknown = reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(object));
    unknown->AddRef();
    if (SUCCEEDED(hr)) {
        EXPECT_EQ(unknown->QueryInterface(IID_IBaseFilter, filter.OutVoid()), S_OK);
    }
    unknown->Release();
    return filter;
}

}  // namespace

Ref<IBaseFilter> MakeEncoder() { return FromFactoryFunction(VantorMpeg2VideoEncoder::CreateInstance); }

Ref<IBaseFilter> MakeDecoder() { return FromFactoryFunction(CVantorMpeg12Decoder::CreateInstance); }

namespace {

DWORD WINAPI RunAction(void* context) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    (*static_cast<const std::function<void()>*>(context))();
    CoUninitialize();
    return 0;
}

}  // namespace

void WithinTimeout(DWORD timeoutMs, const std::string& what, const std::function<void()>& action) {
    // The thread gets a pointer to the caller's action, not a copy. That holds because this
    // function returns only once the thread has finished.
    HANDLE thread = CreateThread(nullptr, 0, RunAction, const_cast<std::function<void()>*>(&action), 0, nullptr);
    ASSERT_NE(thread, nullptr);
    if (WaitForSingleObject(thread, timeoutMs) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "FATAL: %s did not finish within %lu ms (deadlock)\n", what.c_str(),
                     static_cast<unsigned long>(timeoutMs));
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    CloseHandle(thread);
}

void LeakCheckedTest::TearDown() {
    // Must come before the count, or references the test still holds would show up as leaks.
    ReleaseAll();
    EXPECT_EQ(CBaseObject::ObjectsActive(), baseline_) << "filters outlived the test";
}

}  // namespace encodertest
