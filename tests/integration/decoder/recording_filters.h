// The tests' ends of a decoder graph, built on the program's own source and
// sink: a sink and a Sample Grabber callback that record every picture (which
// reference picture it is, its times and flags), an allocator that asks the
// decoder for another layout in mid-stream, and a source that announces its
// media type again and again.
#pragma once

#include <vector>

#include "picture_sink.h"
#include "pictures.h"
#include "stream_source.h"
#include "test_graph.h"

namespace decodertest {

struct Picture {
    int index = -1;               // the reference picture it is exactly; -1 for none
    std::vector<uint8_t> pixels;  // in reference form, when kept
    bool converted = false;       // the sample held a whole picture of the layout
    LONG length = 0;
    HRESULT timeResult = E_FAIL;
    REFERENCE_TIME start = 0, stop = 0;
    bool sync = false, discontinuity = false, preroll = false;
    bool typed = false;  // the sample carried a media type
    Layout layout;
    int segment = 0;  // how many new segments came before it
};

// What a recorder does with each picture.
struct Recording {
    int width = 0;
    int height = 0;
    const PictureIndex* index = nullptr;  // to name the pictures (YV12 only)
    bool keepPixels = false;
    DWORD delayMs = 0;  // a slow sink: the stream stays busy
};

// Reads one output sample laid out as `layout` (or as the type it carries).
Picture Inspect(IMediaSample* sample, Layout* layout, const Recording& recording, int segment);

enum class SinkEvent { Picture, Flush, Segment, EndOfStream };

struct SinkEntry {
    SinkEvent event;
    Picture picture;                  // for Picture
    REFERENCE_TIME segmentStart = 0;  // for Segment
};

class RecordingSink : public vantor::tool::CPictureSink {
public:
    // With `allocator`, the sink hands the upstream filter buffers of its own
    // allocator (the sink keeps a reference).
    static RecordingSink* Create(Format format, const Recording& recording, IMemAllocator* allocator = nullptr);

    std::vector<SinkEntry> Entries();
    std::vector<Picture> Pictures();
    int PictureCount();
    // Pictures of the newest segment.
    int PicturesInSegment(int segment);
    int Segments();
    void Clear();

    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    HRESULT OnEndOfStream() override;
    HRESULT OnFlush() override;
    HRESULT OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
    RecordingSink(Format format, const Recording& recording, IMemAllocator* allocator);
    ~RecordingSink() override;
    void Add(SinkEntry entry);

    Recording recording_;
    IMemAllocator* allocator_;
    Layout layout_;
    CCritSec recordLock_;
    std::vector<SinkEntry> entries_;
    int segments_ = 0;
};

// The Sample Grabber's per-sample callback, on the streaming thread.
class GrabberRecorder : public ISampleGrabberCB {
public:
    explicit GrabberRecorder(const Recording& recording) : recording_(recording) {}
    // The layout of the grabber's input connection, once connected.
    void SetLayout(const Layout& layout) { layout_ = layout; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SampleCB(double time, IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, LONG) override { return S_OK; }

    std::vector<Picture> Pictures();
    int Count();
    void Clear();

private:
    Recording recording_;
    Layout layout_;
    CCritSec lock_;
    std::vector<Picture> pictures_;
};

// A memory allocator of the runtime's that, from buffer `changeAt` on
// (counting from 1 at each commit), hands out one sample carrying `type`:
// downstream asking for another layout. Its buffers are at least `minSize`.
class TypeChangingAllocator final : public IMemAllocator {
public:
    static TypeChangingAllocator* Create(const AM_MEDIA_TYPE& type, int changeAt, LONG minSize);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT STDMETHODCALLTYPE Commit() override;
    HRESULT STDMETHODCALLTYPE Decommit() override;
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                        DWORD flags) override;
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override;

    int BuffersHandedOut() const { return handedOut_; }

private:
    TypeChangingAllocator(IMemAllocator* inner, const AM_MEDIA_TYPE& type, int changeAt, LONG minSize);
    ~TypeChangingAllocator();

    volatile LONG references_ = 1;
    IMemAllocator* inner_;
    CMediaType type_;
    int changeAt_;
    LONG minSize_;
    volatile LONG handedOut_ = 0;
};

// The program's source, whose pin also attaches its media type to every
// `every`-th sample: a format change that happens all the time.
class ReannouncingSource : public vantor::tool::CStreamSource {
public:
    static ReannouncingSource* Create(const std::string& path, const vantor::tool::CutOption& cut, int every);

private:
    ReannouncingSource() = default;
};

}  // namespace decodertest
