// The program's push source: the video bytes of one or more MPEG files, cut
// into media samples as a splitter would cut them, on a worker thread of the
// output pin. The first sample of a segment carries the only time stamps (the
// decoder makes its own times); the first sample of every file after the first
// carries that file's media type, so the stream changes format in mid-flow.
// Seeking (IMediaSeeking on the pin) restarts at the last random-access point
// (a sequence header, or a group of pictures) at or before the wanted time.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/dshow/streams.h"
#include "sample_cutter.h"
#include "video_source.h"

namespace vantor::tool {

// A place where decoding can start: video byte `offset` of file `part`, with
// `picture` pictures of the whole stream (in coding order) before it.
struct AccessPoint {
    size_t part = 0;
    uint64_t offset = 0;
    uint64_t picture = 0;
};

// What the samples carry. Whole packets (MPEG1Packet samples, one or several
// packets to a sample or a packet split across samples, as the cut falls)
// come from MPEG-1 system streams only, and cannot be seeked in.
struct SourceOptions {
    VideoBytes bytes = VideoBytes::Payload;
    // False: the type's AvgTimePerFrame is 0, as many splitters give it.
    bool typeHasFrameRate = true;
    // As a splitter after a seek: one picture to a sample, each stamped with
    // its display time from the segment start and a frame long; the pictures
    // shown before the seek point, back to the last I picture at or before it
    // (which starts the segment), are marked preroll. Payload only.
    bool picturesAsSamples = false;
};

// A coded picture of the stream: where its sample begins (its sequence and
// group headers first) and where it is shown.
struct PictureUnit {
    size_t part = 0;
    uint64_t offset = 0;
    uint64_t display = 0;  // in display order, over the whole stream
    bool intra = false;
    bool accessPoint = false;  // a sequence or group header begins its sample
};

// One input file as the source announces it.
struct StreamPart {
    std::string path;
    SequenceHeaderInfo header;
    uint64_t fileSize = 0;  // 0 when unknown
    InputKind kind = InputKind::NotMpegVideo;
    size_t skippedBytes = 0;  // before its first sequence or pack header
    CMediaType type;          // the decoder input type built from its sequence header
};

class CStreamSourcePin : public CSourceStream {
public:
    // Opens every file of `paths` to read its sequence header. On failure
    // `*error` says why and `*result` is E_FAIL (or E_OUTOFMEMORY).
    CStreamSourcePin(CSource* filter, HRESULT* result, const std::vector<std::string>& paths, const CutOption& cut,
                     std::string* error, const SourceOptions& options = {});

    HRESULT GetMediaType(CMediaType* type) override;
    using CSourceStream::GetMediaType;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    // Known once the stream has been indexed (the first call indexes it).
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* duration) override;

    const std::vector<StreamPart>& Parts() const { return parts_; }
    REFERENCE_TIME FrameDuration() const { return frameDuration_; }
    // Every access point of the stream, in order (indexes the stream first).
    // False with a message when a file cannot be read.
    bool AccessPoints(std::vector<AccessPoint>* points, std::string* error);
    // Where the current segment started (the access point that the last seek chose).
    AccessPoint SegmentStart();

    // Video bytes handed downstream since the pin was made (any thread).
    uint64_t BytesDelivered() const { return bytesDelivered_; }
    // Why the worker ended the stream with an error; empty when it did not.
    std::string ReadError();

protected:
    // One sample: the next bytes of the cut, with the flags described above.
    // S_FALSE at the end of the last file.
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT OnSeek(REFERENCE_TIME start) override;

    // The part whose bytes the last FillBuffer delivered.
    size_t CurrentPart() const { return part_; }

private:
    bool BuildIndex(std::string* error);
    // Where the sample of picture `picture_` ends, in the bytes of its part.
    uint64_t PictureSampleEnd() const;
    HRESULT SeekToPicture(REFERENCE_TIME start);
    void StampPictureSample(IMediaSample* sample);
    // Opens `part_` and skips to `skip_`; false with readError_ set.
    bool OpenCurrentPart();
    void SetReadError(const std::string& message);

    std::vector<StreamPart> parts_;
    CutOption cutOption_;
    SourceOptions options_;
    REFERENCE_TIME frameDuration_ = 0;
    LONG bufferSize_ = 0;

    // Worker state; OnSeek resets it while no worker runs.
    std::unique_ptr<VideoSource> reader_;
    std::unique_ptr<SampleCutter> cutter_;
    size_t part_ = 0;
    uint64_t skip_ = 0;  // video bytes of part_ to pass over before the first sample
    bool firstOfSegment_ = true;
    bool firstOfPart_ = false;
    REFERENCE_TIME firstSampleStart_ = 0;

    CCritSec indexLock_;
    bool indexed_ = false;
    std::vector<AccessPoint> accessPoints_;
    std::vector<PictureUnit> pictureUnits_;  // in coding order
    uint64_t pictures_ = 0;
    // With picturesAsSamples: the picture the next sample holds, where its part
    // was read to, and the display index of the seek point.
    size_t picture_ = 0;
    uint64_t partOffset_ = 0;
    uint64_t seekDisplay_ = 0;
    AccessPoint segmentStart_;

    CCritSec errorLock_;
    std::string readError_;
    std::atomic<uint64_t> bytesDelivered_{0};
};

class CStreamSource : public CSource {
public:
    // The filter with its one pin, one reference for the caller; null with
    // `*error` set when a file cannot be used.
    static CStreamSource* Create(const std::vector<std::string>& paths, const CutOption& cut, std::string* error);

    CStreamSourcePin* Pin() { return pin_; }
    IBaseFilter* Filter() { return static_cast<IBaseFilter*>(this); }

protected:
    // For filters with a pin of their own kind (the pin adds itself).
    CStreamSource();
    CStreamSourcePin* pin_ = nullptr;
};

}  // namespace vantor::tool
