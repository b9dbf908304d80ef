// The tests' raw video source: a push source of generated frames in one raw
// layout, stamped one frame interval apart, every one a sync point and the
// first of each segment a discontinuity. It can give its samples field flags
// through IMediaSample2, hand out samples of its own that hide IMediaSample2
// or report a property block one byte short, attach a media type to chosen
// samples, and hold back one frame until the graph seeks.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "platform/dshow/streams.h"
#include "raw_frames.h"

namespace encodertest {

// How the samples offer their AM_SAMPLE2_PROPERTIES.
enum class SampleProperties {
    Runtime,  // the runtime allocator's samples, as they are
    Hidden,   // samples without IMediaSample2
    Short,    // IMediaSample2 whose property block says cbData 47
};

struct SourceConfig {
    RawFormat format = RawFormat::Yv12;
    Clip clip;
    int frames = 41;
    REFERENCE_TIME frameDuration = 400000;  // 25 Hz
    bool videoInfo2 = false;
    DWORD interlaceFlags = 0;  // of the VIDEOINFOHEADER2
    SampleProperties properties = SampleProperties::Runtime;
    // dwTypeSpecificFlags of frame i, written into its properties; with
    // Hidden, into the runtime sample behind the one handed out.
    std::function<DWORD(int)> typeSpecificFlags;
    // These frames carry `carriedType` (a copy per GetMediaType call, whose
    // pUnk is counted: see OutstandingTypeCopies).
    std::vector<int> typeAt;
    CMediaType carriedType;
    // This frame waits until the pin is asked to seek (once).
    int holdAt = -1;
};

// The media type the source offers for `config`.
CMediaType RawType(const SourceConfig& config);

class RawSourcePin;

class RawSource : public CSource {
public:
    // One reference held by the caller.
    static RawSource* Create(const SourceConfig& config);
    RawSourcePin* Pin() { return pin_; }
    IBaseFilter* Filter() { return static_cast<IBaseFilter*>(this); }

private:
    RawSource();
    RawSourcePin* pin_ = nullptr;
};

class RawSourcePin : public CSourceStream {
public:
    RawSourcePin(RawSource* filter, HRESULT* result, const SourceConfig& config);
    ~RawSourcePin() override;

    HRESULT GetMediaType(CMediaType* type) override;
    using CSourceStream::GetMediaType;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) override;
    // Lets a held frame go before the seek flushes and stops the worker.
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                           DWORD stopFlags) override;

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
    void SetTypeSpecificFlags(IMediaSample* sample, DWORD flags);

    SourceConfig config_;
    int next_ = 0;
    REFERENCE_TIME segmentStart_ = 0;
    bool firstOfSegment_ = true;
    bool held_ = false;
    std::atomic<int> filled_{0};
    HANDLE holdReached_ = nullptr;
    HANDLE released_ = nullptr;
};

}  // namespace encodertest
