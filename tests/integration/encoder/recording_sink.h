// The tests' sink: takes video of one subtype as fast as it comes and keeps,
// in order, every sample (its bytes, times and flags) and every flush, new
// segment and end of stream. The graph counts it as a renderer.
#pragma once

#include <vector>

#include "platform/dshow/streams.h"

namespace encodertest {

struct SampleRecord {
    std::vector<uint8_t> bytes;
    HRESULT timeResult = E_FAIL;
    REFERENCE_TIME start = 0, stop = 0;
    bool sync = false, discontinuity = false, preroll = false;
    bool typed = false;  // the sample carried a media type
    int segment = 0;     // new segments before it
};

enum class SinkEvent { Sample, Flush, Segment, EndOfStream };

struct SinkEntry {
    SinkEvent event;
    SampleRecord sample;              // for Sample
    REFERENCE_TIME segmentStart = 0;  // for Segment
};

class RecordingSink : public CBaseSink {
public:
    // Video of `subtype` in any format block; one reference for the caller.
    static RecordingSink* Create(const GUID& subtype);

    IBaseFilter* Filter() { return static_cast<IBaseFilter*>(this); }
    IPin* InputPin() { return GetPin(0); }

    // The type the connection agreed on.
    CMediaType ConnectionType();
    std::vector<SinkEntry> Entries();
    std::vector<SampleRecord> Samples();
    int SampleCount();
    void Clear();

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    HRESULT OnEndOfStream() override;
    HRESULT OnFlush() override;
    HRESULT OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
    explicit RecordingSink(const GUID& subtype);
    void Add(SinkEntry entry);

    GUID subtype_;
    CCritSec recordLock_;
    CMediaType type_;
    std::vector<SinkEntry> entries_;
    int segments_ = 0;
};

}  // namespace encodertest
