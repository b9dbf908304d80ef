// The runtime's graph manager and filters as the tests use them.
#pragma once

#include <control.h>
#include <qedit.h>

#include <gtest/gtest.h>

#include <vector>

#include "test_filters.h"

EXTERN_C const CLSID CLSID_SampleGrabber;
EXTERN_C const CLSID CLSID_NullRenderer;

#include "support/com_ref.h"

namespace dshowtest {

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

    // A new filter graph manager (CLSID_FilterGraph) with its control interfaces.
    static Graph Make();
    HRESULT Add(IBaseFilter* filter, const wchar_t* name);
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type = nullptr);
    // Waits for `code`, dropping other events; false on timeout. `param1` gets
    // its first parameter; `seen` collects every event taken, `code`'s included.
    bool WaitForEvent(long code, DWORD timeoutMs, LONG_PTR* param1 = nullptr, std::vector<GraphEvent>* seen = nullptr);
    // The events queued now.
    std::vector<GraphEvent> DrainEvents();
    // Run and wait until the graph reports Running.
    HRESULT RunAndWait(DWORD timeoutMs = 5000);
    HRESULT StopAndWait();
};

// The first pin of `filter` in `direction`.
Ref<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction);

// Records what passes the runtime's Sample Grabber, on the streaming thread.
class GrabberCallback : public ISampleGrabberCB {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SampleCB(double time, IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, LONG) override { return S_OK; }

    std::vector<Received> Samples();
    int Count();

private:
    CCritSec lock_;
    std::vector<Received> samples_;
};

// A Sample Grabber that takes only Video/`subtype`, calling `callback` per sample.
Ref<IBaseFilter> MakeSampleGrabber(const GUID& subtype, GrabberCallback* callback);
Ref<IBaseFilter> MakeNullRenderer();

// Fails the test when objects of our base classes outlive it.
class LeakCheckedTest : public ::testing::Test {
protected:
    void SetUp() override { baseline_ = CBaseObject::ObjectsActive(); }
    void TearDown() override { EXPECT_EQ(CBaseObject::ObjectsActive(), baseline_) << "objects leaked"; }

private:
    LONG baseline_ = 0;
};

// Index sequence helper: the indices of `samples`.
std::vector<int> Indices(const std::vector<Received>& samples);
std::vector<int> Range(int first, int last);  // first..last inclusive

}  // namespace dshowtest
