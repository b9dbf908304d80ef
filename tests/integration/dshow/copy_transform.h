// The base-class tests' transform on our CTransformFilter: copies each frame
// (sample-borne types, drops and failures as configured) and keeps a record of
// every call the base class made and whether it held the locks it should. The
// source and sink around it are the shared ones (support/).
#pragma once

#include <vector>

#include "platform/dshow/streams.h"

namespace dshowtest {

// A subtype that the transform offers first and the sink refuses.
extern const GUID kUnknownSubtype;

struct TransformConfig {
    int dropEvery = 0;  // Transform answers S_FALSE for frames i % dropEvery == dropEvery - 1
    int failAt = -1;    // Transform fails with this frame
    HRESULT failWith = E_UNEXPECTED;
};

struct TransformRecord {
    int startStreaming = 0;
    int stopStreaming = 0;
    int transforms = 0;
    int typedInputs = 0;  // input samples that carried a media type
    int lockFaults = 0;   // calls that came with the wrong locks held
    int beginFlush = 0;
    int endFlush = 0;
    int endOfStream = 0;
    std::vector<REFERENCE_TIME> segmentStarts;
    IMemAllocator* decidedAllocator = nullptr;  // not referenced: identity only
    int decideBufferSize = 0;
};

class CopyTransform : public CTransformFilter {
public:
    static CopyTransform* Create(const TransformConfig& config = {});
    IBaseFilter* Filter() { return static_cast<IBaseFilter*>(this); }
    IPin* InputPin() { return GetPin(0); }
    IPin* OutputPin() { return GetPin(1); }
    TransformRecord Record();
    // Buffers of at least `bytes` from the next allocator negotiation on, and
    // the output pin asked to grow to them now (CBaseOutputPin::GrowBuffers).
    HRESULT GrowOutputBuffers(LONG bytes);
    CBaseOutputPin* Output() { return m_pOutput; }

    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
    HRESULT CheckInputType(const CMediaType* in) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
    explicit CopyTransform(const TransformConfig& config);
    // Counts a fault unless the filter and receive locks are held as given.
    void ExpectLocks(bool filterLock, bool receiveLock);
    TransformConfig config_;
    LONG bufferBytes_ = 0;
    CCritSec recordLock_;
    TransformRecord record_;
};

}  // namespace dshowtest
