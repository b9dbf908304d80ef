// The program's closed-caption sink: takes the decoder's Line 21 byte pairs
// (MEDIATYPE_AUXLine21Data / MEDIASUBTYPE_Line21_BytePair) and hands each
// with its sample's start time to an SCC writer. It is counted as a renderer,
// so the graph completes only when the caption stream has ended too.
#pragma once

#include "platform/dshow/streams.h"
#include "scc_writer.h"

namespace vantor::tool {

class CCaptionSink : public CBaseSink {
public:
    // One reference for the caller; null when out of memory. `writer` stays
    // the caller's and must outlive streaming.
    static CCaptionSink* Create(SccWriter* writer);

    IBaseFilter* Filter() { return static_cast<IBaseFilter*>(this); }
    IPin* InputPin() { return GetPin(0); }

    HRESULT CheckMediaType(const CMediaType* type) override;
    // Pairs of samples without a start time cannot be placed and are left out.
    HRESULT DoRenderSample(IMediaSample* sample) override;
    // The pairs go to memory: the decoder may deliver them on its own thread,
    // and then waits for buffers instead of dropping captions.
    bool ReceiveNeverBlocks() const override { return true; }

    // Pairs taken (any thread once the graph has stopped).
    uint64_t Pairs() const { return pairs_; }

private:
    explicit CCaptionSink(SccWriter* writer);

    SccWriter* writer_;
    uint64_t pairs_ = 0;
};

}  // namespace vantor::tool
