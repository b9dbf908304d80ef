// The tests' push source of generated frames, on our base classes' CSource: a
// worker thread fills samples of one raw layout (the encoder tests' moving
// clips, or the indexed frames of the base-class tests), stamped one frame
// interval apart from the segment's start, the first of each segment a
// discontinuity. It can mark sync points, stamp media times, give its samples
// type-specific flags and stream ids through IMediaSample2, hand out samples
// of its own that hide IMediaSample2 or report a property block one byte
// short, attach a media type to chosen samples, fail at a frame, and hold one
// frame back until the graph seeks. Every frame filled counts as movement.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "platform/dshow/streams.h"
#include "support/raw_frames.h"

namespace graphtest {

// How the samples offer their AM_SAMPLE2_PROPERTIES.
enum class SampleProperties {
    Runtime,  // the runtime allocator's samples, as they are
    Hidden,   // samples without IMediaSample2
    Short,    // IMediaSample2 whose property block says cbData 47
};

enum class FrameContent {
    Clip,     // `clip` in `format` (raw_frames.h)
    Indexed,  // the indexed 16x16 RGB32 frames (indexed_frames.h)
};

struct SourceConfig {
    FrameContent content = FrameContent::Clip;
    RawFormat format = RawFormat::Yv12;
    Clip clip;
    bool videoInfo2 = false;
    DWORD interlaceFlags = 0;  // of the VIDEOINFOHEADER2
    int frames = 41;
    REFERENCE_TIME frameDuration = 400000;  // 25 Hz
    int syncEvery = 1;                      // frames i % syncEvery == 0 are sync points
    bool mediaTimes = false;                // frame i gets media times i..i+1 (else none)
    // dwTypeSpecificFlags of frame i, written into its properties; with
    // Hidden, into the runtime sample behind the one handed out.
    std::function<DWORD(int)> typeSpecificFlags;
    int controlStreamAt = -1;  // this frame goes out as AM_STREAM_CONTROL
    SampleProperties properties = SampleProperties::Runtime;
    // This frame's runtime sample gets `changedType` set on it.
    int typeChangeAt = -1;
    CMediaType changedType;
    // These frames carry `carriedType` through samples of ours (a copy per
    // GetMediaType call, whose pUnk is counted: see OutstandingTypeCopies).
    std::vector<int> typeAt;
    CMediaType carriedType;
    int failAt = -1;  // FillBuffer fails with E_FAIL at this frame
    int holdAt = -1;  // this frame waits until the pin is asked to seek (once), or stops
};

// The base-class tests' frames: 10 indexed frames of 20 ms, every 5th a sync
// point, with media times.
SourceConfig IndexedFrames();

// The media type the source offers for `config`.
CMediaType RawType(const SourceConfig& config);

class FrameSourcePin;

class FrameSource : public CSource {
public:
    // One reference held by the caller.
    static FrameSource* Create(const SourceConfig& config);
    FrameSourcePin* Pin() { return pin_; }
    IBaseFilter* Filter() { return static_cast<IBaseFilter*>(this); }

private:
    FrameSource();
    FrameSourcePin* pin_ = nullptr;
};

class FrameSourcePin : public CSourceStream {
public:
    FrameSourcePin(FrameSource* filter, HRESULT* result, const SourceConfig& config);
    ~FrameSourcePin() override;

    HRESULT GetMediaType(CMediaType* type) override;
    using CSourceStream::GetMediaType;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) override;
    // Lets a held frame go before the worker stops.
    HRESULT Inactive() override;
    // Lets a held frame go before the seek flushes and stops the worker.
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                           DWORD stopFlags) override;

    // How often the worker was told to (re)start from a seek, and from where.
    int Starts();
    std::vector<REFERENCE_TIME> SeekStarts();
    // Frames filled since the pin was made.
    int FramesFilled() const { return filled_; }
    // Set while the held frame waits for a seek.
    HANDLE HoldReached() const { return holdReached_; }
    // Media type copies handed out by samples and not freed yet.
    static long OutstandingTypeCopies();
    static long TypeCopiesHandedOut();

protected:
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT OnSeek(REFERENCE_TIME start) override;

private:
    LONG FrameSize() const;
    void SetProperties(IMediaSample* sample, int index);

    SourceConfig config_;
    CCritSec recordLock_;
    int next_ = 0;
    REFERENCE_TIME segmentStart_ = 0;
    bool firstOfSegment_ = true;
    std::vector<REFERENCE_TIME> seekStarts_;
    bool held_ = false;
    std::atomic<int> filled_{0};
    HANDLE holdReached_ = nullptr;
    HANDLE released_ = nullptr;
};

}  // namespace graphtest
