/*
 * Copies what the grabber passes to SampleCB into a log that the test can read while the graph
 * runs, using the connection type given through SetType.
 */
#include "support/grabber_recorder.h"

namespace graphtest {

GrabberRecorder* GrabberRecorder::Create(const RecordConfig& config) { return new GrabberRecorder(config); }

ULONG GrabberRecorder::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG GrabberRecorder::Release() {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

void GrabberRecorder::SetType(const AM_MEDIA_TYPE& type) {
    CAutoLock lock(&inputLock_);
    input_.Set(type);
}

HRESULT GrabberRecorder::QueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISampleGrabberCB)) {
        *object = static_cast<ISampleGrabberCB*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT GrabberRecorder::SampleCB(double, IMediaSample* sample) {
    Sample record;
    {
        // ReadSample gets a pointer to the state that SetType writes from another thread, so both
        // take this lock. The record is added to the log after the lock is dropped, so the two are
        // not held together.
        CAutoLock lock(&inputLock_);
        record = ReadSample(sample, &input_, config_);
    }
    log_.AddSample(std::move(record));
    return S_OK;
}

}  // namespace graphtest
