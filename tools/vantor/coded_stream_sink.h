// The program's sink for `vantor encode`: takes the encoder's coded samples
// (MPEG-2 video, or MPEG-1 payload) as fast as they come and writes every
// sample's bytes, in order, to a CodedOutput. It is counted as a renderer, so
// the graph completes when it has the end of stream.
#pragma once

#include <atomic>
#include <string>

#include "coded_output.h"
#include "command_line.h"
#include "platform/dshow/streams.h"

namespace vantor::tool {

class CCodedStreamSink : public CBaseSink {
public:
    // One reference for the caller; null when out of memory. `output` stays
    // the caller's and must be open before the graph runs.
    static CCodedStreamSink* Create(UMC::StreamType stream, CodedOutput* output);

    IBaseFilter* Filter() { return static_cast<IBaseFilter*>(this); }
    IPin* InputPin() { return GetPin(0); }

    // The stream type's subtype with its MPEG format block.
    HRESULT CheckMediaType(const CMediaType* type) override;
    // Writes the sample; a write error goes back upstream (and ends the stream).
    HRESULT DoRenderSample(IMediaSample* sample) override;

    // Samples and bytes taken since the sink was made (any thread).
    uint64_t Samples() const { return samples_; }
    uint64_t Bytes() const { return bytes_; }
    // The first write error; empty when there was none.
    std::string WriteError();

private:
    CCodedStreamSink(UMC::StreamType stream, CodedOutput* output);

    UMC::StreamType stream_;
    CodedOutput* output_;
    std::atomic<uint64_t> samples_{0};
    std::atomic<uint64_t> bytes_{0};
    CCritSec errorLock_;
    std::string writeError_;
};

}  // namespace vantor::tool
