/*
 * Records what reaches a caption pin and can stall the delivering thread on demand. Each sample is
 * logged first, then the callback runs, then an event decides whether the thread waits.
 */
#include "support/line21_sink.h"

namespace graphtest {

namespace {

const CLSID kLine21SinkClsid = {0x8f3a61c4, 0x2d7e, 0x4b19, {0xa5, 0x0c, 0x63, 0xe2, 0x9b, 0x74, 0x1d, 0x08}};

}  // namespace

// The event starts signalled, so nothing is held until HoldSamples resets it; once set again it
// stays open for later samples.
Line21Sink::Line21Sink(HRESULT answer)
    : CBaseSink(L"Line 21 sink", nullptr, kLine21SinkClsid),
      answer_(answer),
      released_(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}

Line21Sink::~Line21Sink() { CloseHandle(released_); }

void Line21Sink::HoldSamples() { ResetEvent(released_); }

void Line21Sink::ReleaseSamples() { SetEvent(released_); }

Line21Sink* Line21Sink::Create(HRESULT answer) {
    Line21Sink* sink = new Line21Sink(answer);
    sink->NonDelegatingAddRef();
    return sink;
}

HRESULT Line21Sink::CheckMediaType(const CMediaType* type) {
    if (!type || !IsEqualGUID(type->majortype, MEDIATYPE_AUXLine21Data) ||
        !IsEqualGUID(type->subtype, MEDIASUBTYPE_Line21_BytePair))
        return S_FALSE;
    return S_OK;
}

HRESULT Line21Sink::SetMediaType(const CMediaType* type) {
    CAutoLock lock(&inputLock_);
    input_.Set(*type);
    return S_OK;
}

HRESULT Line21Sink::DoRenderSample(IMediaSample* sample) {
    RecordConfig config;
    config.keepBytes = true;
    Sample record;
    {
        CAutoLock lock(&inputLock_);
        // The lock keeps SetMediaType from changing input_ during the read and is dropped before
        // the wait below, so a held sample does not block a type change.
        record = ReadSample(sample, &input_, config);
    }
    log_.AddSample(std::move(record));
    if (onSample_)
        onSample_();
    // The zero timeout only tests the event, so holding_ turns true just for a thread about to
    // wait.
    if (WaitForSingleObject(released_, 0) == WAIT_TIMEOUT) {
        holding_ = true;
        WaitForSingleObject(released_, INFINITE);
        holding_ = false;
    }
    return answer_;
}

HRESULT Line21Sink::OnEndOfStream() {
    log_.AddEndOfStream();
    return S_OK;
}

HRESULT Line21Sink::OnFlush() {
    log_.AddFlush();
    return S_OK;
}

HRESULT Line21Sink::OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME, double) {
    log_.AddSegment(start);
    return S_OK;
}

}  // namespace graphtest
