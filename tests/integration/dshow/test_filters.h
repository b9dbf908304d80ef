// The tests' own filters on our base classes: a push source of stamped frames
// with known bytes, a copying transform, and a recording sink. Each keeps a
// record that the test reads once the graph has stopped (or under Lock()).
#pragma once

#include <vector>

#include "platform/dshow/streams.h"

namespace dshowtest {

// Every frame: 16x16 RGB32, its index in the first 4 bytes, then a pattern.
constexpr LONG kFrameBytes = 16 * 16 * 4;
void FillFrame(BYTE* data, int index);
bool FrameMatches(const BYTE* data, LONG length, int index);
int FrameIndex(const BYTE* data);
// Video/RGB32/VideoInfo 16x16 at `frameDuration`.
CMediaType FrameType(REFERENCE_TIME frameDuration, const GUID& subtype = MEDIASUBTYPE_RGB32);

// A subtype that the transform offers first and the sink refuses.
extern const GUID kUnknownSubtype;

struct SourceConfig {
    int frames = 10;
    REFERENCE_TIME frameDuration = 200000;  // 20 ms
    int syncEvery = 5;                      // frames i % syncEvery == 0 are sync points
    DWORD typeSpecificFlags = 0;            // written through IMediaSample2 on odd frames (0 on even ones)
    int typeChangeAt = -1;                  // this frame carries `changedType`
    CMediaType changedType;
    int controlStreamAt = -1;  // this frame goes out as AM_STREAM_CONTROL
    int failAt = -1;           // FillBuffer fails with E_FAIL at this frame
};

class TestSourcePin;

class TestSource : public CSource {
public:
    // One reference held by the caller.
    static TestSource* Create(const SourceConfig& config);
    TestSourcePin* Pin() { return pin_; }
    IBaseFilter* Filter() { return static_cast<IBaseFilter*>(this); }

private:
    TestSource();
    TestSourcePin* pin_ = nullptr;
};

class TestSourcePin : public CSourceStream {
public:
    TestSourcePin(TestSource* filter, HRESULT* result, const SourceConfig& config);

    HRESULT GetMediaType(CMediaType* type) override;
    using CSourceStream::GetMediaType;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

    // How often the worker (re)started, and from where.
    int Starts();
    std::vector<REFERENCE_TIME> SeekStarts();

protected:
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT OnSeek(REFERENCE_TIME start) override;

private:
    SourceConfig config_;
    CCritSec recordLock_;
    int next_ = 0;
    REFERENCE_TIME segmentStart_ = 0;
    bool firstOfSegment_ = true;
    std::vector<REFERENCE_TIME> seekStarts_;
};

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
    CCritSec recordLock_;
    TransformRecord record_;
};

struct Received {
    int index = -1;
    bool bytesMatch = false;
    LONG length = 0;
    HRESULT timeResult = E_FAIL;
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT mediaTimeResult = E_FAIL;
    LONGLONG mediaStart = 0, mediaStop = 0;
    bool sync = false, discontinuity = false, preroll = false;
    DWORD typeSpecificFlags = 0;
    DWORD streamId = AM_STREAM_MEDIA;
};

enum class SinkEvent { Sample, Flush, Segment, EndOfStream };

struct SinkEntry {
    SinkEvent event;
    Received sample;              // for Sample
    REFERENCE_TIME segmentStart;  // for Segment
};

struct SinkConfig {
    DWORD renderDelayMs = 0;  // each DoRenderSample sleeps this long (a slow writer)
};

class RecordingSink : public CBaseSink {
public:
    static RecordingSink* Create(const SinkConfig& config = {});
    IBaseFilter* Filter() { return static_cast<IBaseFilter*>(this); }
    IPin* InputPin() { return GetPin(0); }
    std::vector<SinkEntry> Entries();
    std::vector<Received> Samples();
    int SampleCount();
    void Clear();

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    HRESULT OnEndOfStream() override;
    HRESULT OnFlush() override;
    HRESULT OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
    explicit RecordingSink(const SinkConfig& config);
    void Add(const SinkEntry& entry);
    SinkConfig config_;
    CCritSec recordLock_;
    std::vector<SinkEntry> entries_;
};

// What a sample says about itself, read through IMediaSample (and IMediaSample2).
Received Inspect(IMediaSample* sample);

}  // namespace dshowtest
