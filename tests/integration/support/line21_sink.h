// A sink for closed captions as Line 21 byte pairs (MEDIATYPE_AUXLine21Data,
// MEDIASUBTYPE_Line21_BytePair), on CBaseSink: the graph counts it as a
// renderer, so a run completes only once the caption stream has ended too. It
// keeps, in order, every sample with its bytes, and every flush, new segment
// and end of stream. It can hold its samples as a paused renderer does:
// Receive then blocks until the test releases it, a flush begins or the sink
// stops.
#pragma once

#include <atomic>
#include <functional>

#include "support/samples.h"

namespace graphtest {

class Line21Sink : public CBaseSink {
public:
    // One reference for the caller. Receive answers `answer` for every sample
    // (recorded all the same): a failing caption consumer.
    static Line21Sink* Create(HRESULT answer = S_OK);

    IBaseFilter* Filter() { return static_cast<IBaseFilter*>(this); }
    IPin* InputPin() { return GetPin(0); }

    std::vector<SinkEntry> Entries() { return log_.Entries(); }
    std::vector<Sample> Samples() { return log_.Samples(); }
    int SampleCount() { return log_.SampleCount(); }
    void Clear() { log_.Clear(); }

    // From the next sample on, Receive blocks (the sample recorded first)
    // until ReleaseSamples, a flush or a stop, which end the hold for good.
    void HoldSamples();
    void ReleaseSamples();
    // A Receive is blocked in the hold now.
    bool Holding() const { return holding_; }

    // Says its Receive never blocks (ReceiveCanBlock S_FALSE, as a file
    // writer may), from the next connection's streaming on; `onSample` (may be
    // empty) runs in each Receive, on the delivering thread.
    void NeverBlock(std::function<void()> onSample) {
        neverBlocks_ = true;
        onSample_ = std::move(onSample);
    }
    bool ReceiveNeverBlocks() const override { return neverBlocks_; }

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    HRESULT OnEndOfStream() override;
    HRESULT OnFlush() override;
    HRESULT OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    void ReleaseWaitingReceive() override { ReleaseSamples(); }

private:
    explicit Line21Sink(HRESULT answer);
    ~Line21Sink() override;

    HRESULT answer_;
    CCritSec inputLock_;
    InputState input_;
    SampleLog log_;
    HANDLE released_;  // manual reset: set while no hold is armed
    std::atomic<bool> holding_{false};
    bool neverBlocks_ = false;
    std::function<void()> onSample_;
};

}  // namespace graphtest
