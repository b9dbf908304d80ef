// The runtime's Sample Grabber calls this per sample, on the streaming thread:
// it keeps what the recording sink keeps of each one (see samples.h). A COM
// object of its own: the grabber holds a reference until it is destroyed, so
// the recorder lives as long as the longer of the test and the graph.
#pragma once

#include <qedit.h>

#include "support/samples.h"

namespace graphtest {

class GrabberRecorder final : public ISampleGrabberCB {
public:
    // One reference for the caller.
    static GrabberRecorder* Create(const RecordConfig& config = {});
    // The type of the grabber's input connection, once connected.
    void SetType(const AM_MEDIA_TYPE& type);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE SampleCB(double time, IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, LONG) override { return S_OK; }

    std::vector<Sample> Samples() { return log_.Samples(); }
    int SampleCount() { return log_.SampleCount(); }
    void Clear() { log_.Clear(); }

private:
    explicit GrabberRecorder(const RecordConfig& config) : config_(config) {}
    ~GrabberRecorder() = default;

    volatile LONG references_ = 1;
    RecordConfig config_;
    CCritSec inputLock_;
    InputState input_;
    SampleLog log_;
};

}  // namespace graphtest
