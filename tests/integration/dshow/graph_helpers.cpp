/*
 * Drives the runtime's filter graph through its COM interfaces and turns its asynchronous answers
 * into plain results. Make has to succeed first, as the other Graph methods use the interfaces
 * without checking them. Events come off a queue, so what one call has read, a later one no longer
 * sees. The grabber callback records on a streaming thread while the test thread takes copies
 * under the same lock.
 */
#include "graph_helpers.h"

#include <evcode.h>

namespace dshowtest {

Graph Graph::Make() {
    Graph graph;
    HRESULT hr =
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.builder.OutVoid());
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. On
    // failure the control interfaces stay empty.
    EXPECT_EQ(hr, S_OK) << "no filter graph manager";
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

bool Graph::WaitForEvent(long code, DWORD timeoutMs, LONG_PTR* param1, std::vector<GraphEvent>* seen) {
    const DWORD start = GetTickCount();
    for (;;) {
        long got = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // Wine's GetEvent can answer E_ABORT at once with an empty queue,
        // whatever the timeout: poll with short waits until the deadline.
        HRESULT hr = events->GetEvent(&got, &p1, &p2, 20);
        if (hr == S_OK) {
            // This frees what the parameters may own, such as a string, so the param1 passed on is
            // good as a number, like the HRESULT of EC_ERRORABORT, and not as a pointer.
            events->FreeEventParams(got, p1, p2);
            if (seen)
                seen->push_back({got, p1});
            if (got == code) {
                if (param1)
                    *param1 = p1;
                return true;
            }
            continue;
        }
        // E_ABORT means that no event came in time; another error ends the wait at once. The
        // unsigned difference survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 32
        // ms.
        if (hr != E_ABORT || GetTickCount() - start > timeoutMs)
            return false;
        Sleep(2);
    }
}

std::vector<GraphEvent> Graph::DrainEvents() {
    std::vector<GraphEvent> codes;
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // A timeout of 0 takes what is queued without waiting for more.
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        events->FreeEventParams(code, p1, p2);
        codes.push_back({code, p1});
    }
    return codes;
}

HRESULT Graph::RunAndWait(DWORD timeoutMs) {
    HRESULT hr = control->Run();
    // Run may return S_FALSE while the filters are still changing state. That is no failure:
    // GetState below waits for the change to finish.
    if (FAILED(hr))
        return hr;
    OAFilterState state = State_Stopped;
    hr = control->GetState(static_cast<LONG>(timeoutMs), &state);
    // A change still under way at the timeout gives VFW_S_STATE_INTERMEDIATE, a success code, so
    // it is turned into E_FAIL for callers that test with FAILED.
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    return state == State_Running ? S_OK : E_FAIL;
}

HRESULT Graph::StopAndWait() {
    HRESULT hr = control->Stop();
    if (FAILED(hr))
        return hr;
    // Starts as the state not wanted, so that only an answer from GetState can make the check
    // pass.
    OAFilterState state = State_Running;
    hr = control->GetState(5000, &state);
    return hr == S_OK && state == State_Stopped ? S_OK : E_FAIL;
}

Ref<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction) {
    Ref<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.Out())))
        return {};
    for (;;) {
        // A new reference in each round releases the pin that did not match.
        Ref<IPin> pin;
        if (pins->Next(1, pin.Out(), nullptr) != S_OK)
            return {};
        PIN_DIRECTION found;
        if (SUCCEEDED(pin->QueryDirection(&found)) && found == direction)
            return pin;
    }
}

HRESULT GrabberCallback::QueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISampleGrabberCB)) {
        *object = static_cast<ISampleGrabberCB*>(this);
        // No AddRef here, because the counts are fixed: the callback's owner must keep it alive
        // for as long as the grabber may call it.
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT GrabberCallback::SampleCB(double, IMediaSample* sample) {
    // Inspected before the lock is taken, so that a reader on the test thread waits for the
    // push_back alone.
    Received received = Inspect(sample);
    CAutoLock lock(&lock_);
    samples_.push_back(received);
    return S_OK;
}

std::vector<Received> GrabberCallback::Samples() {
    CAutoLock lock(&lock_);
    return samples_;
}

int GrabberCallback::Count() {
    CAutoLock lock(&lock_);
    return static_cast<int>(samples_.size());
}

Ref<IBaseFilter> MakeSampleGrabber(const GUID& subtype, GrabberCallback* callback) {
    Ref<IBaseFilter> filter;
    HRESULT hr =
        CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.OutVoid());
    EXPECT_EQ(hr, S_OK) << "no Sample Grabber";
    Ref<ISampleGrabber> grabber = Query<ISampleGrabber>(filter.Get(), IID_ISampleGrabber);
    if (grabber) {
        AM_MEDIA_TYPE wanted{};
        wanted.majortype = MEDIATYPE_Video;
        wanted.subtype = subtype;
        EXPECT_EQ(grabber->SetMediaType(&wanted), S_OK);
        if (callback) {
            // 0 selects SampleCB, 1 would select BufferCB, which records nothing.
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

std::vector<int> Indices(const std::vector<Received>& samples) {
    std::vector<int> indices;
    for (const Received& sample : samples)
        indices.push_back(sample.index);
    return indices;
}

std::vector<int> Range(int first, int last) {
    std::vector<int> values;
    for (int i = first; i <= last; ++i)
        values.push_back(i);
    return values;
}

}  // namespace dshowtest
