// The program's raw video source for `vantor encode`: the frames of a y4m
// file in one raw layout, one frame per media sample, on a worker thread of
// the output pin. Every sample carries its frame interval and is a sync
// point; interlaced frames also say their field order in the sample's
// AM_SAMPLE2_PROPERTIES, as a capture filter does.
#pragma once

#include <atomic>
#include <string>

#include "encode_source.h"
#include "platform/dshow/streams.h"

namespace vantor::tool {

class CRawVideoSourcePin : public CSourceStream {
public:
    // Opens the y4m file of `options`. On failure `*error` says why and
    // `*result` is E_FAIL.
    CRawVideoSourcePin(CSource* filter, HRESULT* result, const EncodeOptions& options, std::string* error);

    // The one type the source offers.
    HRESULT GetMediaType(CMediaType* type) override;
    using CSourceStream::GetMediaType;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

    // Fixed once the pin is made; what the frames are.
    const Y4mInfo& Info() const { return source_.Info(); }
    uint64_t FileSize() const { return source_.FileSize(); }

    // Frames and file bytes handed downstream since the pin was made (any thread).
    uint64_t FramesDelivered() const { return framesDelivered_; }
    uint64_t BytesRead() const { return bytesRead_; }
    // Why the worker ended the stream with an error; empty when it did not.
    std::string ReadError();

protected:
    // The next frame; S_FALSE at the end of the file.
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT OnSeek(REFERENCE_TIME start) override;

private:
    HRESULT SetFieldFlags(IMediaSample* sample);
    void SetReadError(const std::string& message);

    // The worker's, or the seeking thread's while no worker runs.
    EncodeSource source_;
    REFERENCE_TIME segmentStart_ = 0;
    bool firstOfSegment_ = true;

    std::atomic<uint64_t> framesDelivered_{0};
    std::atomic<uint64_t> bytesRead_{0};
    CCritSec errorLock_;
    std::string readError_;
};

class CRawVideoSource : public CSource {
public:
    // The filter with its one pin, one reference for the caller; null with
    // `*error` set when the input cannot be used.
    static CRawVideoSource* Create(const EncodeOptions& options, std::string* error);

    CRawVideoSourcePin* Pin() { return pin_; }
    IBaseFilter* Filter() { return static_cast<IBaseFilter*>(this); }

private:
    CRawVideoSource();
    CRawVideoSourcePin* pin_ = nullptr;
};

}  // namespace vantor::tool
