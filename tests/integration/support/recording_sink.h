// The tests' sink, on our base classes' CBaseSink (so the graph counts it as a
// renderer and completes when it has the end of stream): takes video of the
// types it is set up for as fast as it comes (or as slowly as asked) and keeps,
// in order, every sample (see samples.h) and every flush, new segment and end
// of stream. It can offer the upstream pin an allocator of the test's, prefer
// types of the test's, and refuse any type change once connected.
#pragma once

#include "support/samples.h"

namespace graphtest {

// What a sink takes of MEDIATYPE_Video beside the subtype.
enum class FormatBlock {
    Any,          // any format block, none included
    Present,      // a format block of some bytes
    VideoBitmap,  // a VIDEOINFOHEADER or VIDEOINFOHEADER2 block
    VideoInfo,    // FORMAT_VideoInfo with a whole VIDEOINFOHEADER
    VideoInfo2,   // FORMAT_VideoInfo2 with a whole VIDEOINFOHEADER2
};

struct SinkConfig {
    GUID subtype = GUID_NULL;  // under MEDIATYPE_Video; GUID_NULL: any
    FormatBlock block = FormatBlock::Any;
    HRESULT refusal = S_FALSE;           // what CheckMediaType answers for another type
    IMemAllocator* allocator = nullptr;  // offered once the type is agreed (the sink keeps a reference)
    RecordConfig record;
    // The input pin's preferred types (EnumMediaTypes), in order.
    std::vector<CMediaType> preferred;
    // Once connected, whether another type (QueryAccept, a reconnection) is
    // taken at all: a sink that cannot change its type while it streams.
    bool acceptsChanges = true;
    // A downstream that fails: Receive answers `sampleFailure` from sample
    // `failSamplesFrom` (counted from 0) on; the samples are still recorded.
    int failSamplesFrom = -1;
    HRESULT sampleFailure = E_FAIL;
};

// A sink that keeps every sample's bytes: for coded streams, and for raw
// pictures read back whole.
SinkConfig SinkKeepingBytes(const GUID& subtype);

class RecordingSink : public CBaseSink {
public:
    // One reference for the caller.
    static RecordingSink* Create(const SinkConfig& config = {});

    IBaseFilter* Filter() { return static_cast<IBaseFilter*>(this); }
    IPin* InputPin() { return GetPin(0); }

    // The type the connection agreed on, or the last one a sample carried.
    CMediaType ConnectionType();
    std::vector<SinkEntry> Entries() { return log_.Entries(); }
    std::vector<Sample> Samples() { return log_.Samples(); }
    int SampleCount() { return log_.SampleCount(); }
    int SamplesInSegment(int segment) { return log_.SamplesInSegment(segment); }
    int Segments() { return log_.Segments(); }
    int BadLengths() { return log_.BadLengths(); }
    void Clear() { log_.Clear(); }

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    HRESULT OnEndOfStream() override;
    HRESULT OnFlush() override;
    HRESULT OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
    explicit RecordingSink(const SinkConfig& config);
    ~RecordingSink() override;

    SinkConfig config_;
    CCritSec inputLock_;
    InputState input_;
    SampleLog log_;
};

}  // namespace graphtest
