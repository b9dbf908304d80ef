/*
 * Records what reaches the end of a graph and provokes format changes on the way there. The sink
 * and the grabber callback both pass each sample to Inspect with the layout currently in force,
 * then store the result and the layout it leaves, so a type carried by one sample also governs
 * those after it. Their lists are guarded by locks and handed out as copies, so a test can read
 * them while the graph streams. The allocator attaches a media type to a buffer going upstream;
 * the source pin attaches one to samples going downstream.
 */
#include "recording_filters.h"

#include <new>

namespace decodertest {

// The layout is both input and output: a type on the sample updates it before the pixels are read,
// and the caller keeps the result for the next sample. The index stays -1 both when the pixels
// could not be converted and when no reference picture matches.
Picture Inspect(IMediaSample* sample, Layout* layout, const Recording& recording, int segment) {
    Picture picture;
    picture.segment = segment;
    AM_MEDIA_TYPE* carried = nullptr;
    // GetMediaType answers S_FALSE with a null pointer when the sample carries no type, so plain
    // success is not enough. With S_OK it returns an allocated copy, which has to be freed here.
    if (sample->GetMediaType(&carried) == S_OK && carried) {
        picture.typed = true;
        LayoutOf(*carried, layout);
        DeleteMediaType(carried);
    }
    picture.layout = *layout;
    picture.length = sample->GetActualDataLength();
    picture.timeResult = sample->GetTime(&picture.start, &picture.stop);
    picture.sync = sample->IsSyncPoint() == S_OK;
    picture.discontinuity = sample->IsDiscontinuity() == S_OK;
    picture.preroll = sample->IsPreroll() == S_OK;
    BYTE* data = nullptr;
    std::vector<uint8_t> pixels;
    if (SUCCEEDED(sample->GetPointer(&data)) && data && picture.length > 0 &&
        ToReferenceForm(data, static_cast<size_t>(picture.length), *layout, recording.width, recording.height,
                        &pixels)) {
        picture.converted = true;
        if (recording.index)
            picture.index = recording.index->Find(pixels);
        // Comes after the lookup because the move empties the buffer.
        if (recording.keepPixels)
            picture.pixels = std::move(pixels);
    }
    return picture;
}

// --- RecordingSink ---

RecordingSink::RecordingSink(Format format, const Recording& recording, IMemAllocator* allocator)
    : CPictureSink(SubtypeOf(format), nullptr, 0, 0), recording_(recording), allocator_(allocator) {
    if (allocator_)
        allocator_->AddRef();
}

RecordingSink::~RecordingSink() {
    if (allocator_)
        allocator_->Release();
}

RecordingSink* RecordingSink::Create(Format format, const Recording& recording, IMemAllocator* allocator) {
    RecordingSink* sink = new RecordingSink(format, recording, allocator);
    // This reference belongs to the caller.
    sink->NonDelegatingAddRef();
    return sink;
}

HRESULT RecordingSink::SetMediaType(const CMediaType* type) {
    {
        // The inner scope drops the lock before NotifyAllocator calls out to the upstream pin, so
        // no outside code runs while it is held.
        CAutoLock lock(&recordLock_);
        LayoutOf(*type, &layout_);
    }
    // The upstream pin asks for our allocator once the type is agreed.
    if (allocator_)
        return m_pInputPin->NotifyAllocator(allocator_, FALSE);
    return S_OK;
}

void RecordingSink::Add(SinkEntry entry) {
    CAutoLock lock(&recordLock_);
    entries_.push_back(std::move(entry));
}

// Layout and segment number are copied under the lock, but the costly conversion and lookup run
// without it, so a test polling the counts is not held up. The entry is stored before the delay
// and the base class's rendering, so a picture is counted while it is still being rendered.
HRESULT RecordingSink::DoRenderSample(IMediaSample* sample) {
    Layout layout;
    int segment;
    {
        CAutoLock lock(&recordLock_);
        layout = layout_;
        segment = segments_;
    }
    SinkEntry entry{SinkEvent::Picture, Inspect(sample, &layout, recording_, segment), 0};
    {
        CAutoLock lock(&recordLock_);
        layout_ = layout;
        entries_.push_back(std::move(entry));
    }
    if (recording_.delayMs)
        Sleep(recording_.delayMs);
    return CPictureSink::DoRenderSample(sample);
}

HRESULT RecordingSink::OnEndOfStream() {
    Add(SinkEntry{SinkEvent::EndOfStream, {}, 0});
    return S_OK;
}

HRESULT RecordingSink::OnFlush() {
    Add(SinkEntry{SinkEvent::Flush, {}, 0});
    return S_OK;
}

HRESULT RecordingSink::OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME, double) {
    CAutoLock lock(&recordLock_);
    // Counted before the entry is stored: pictures after the first new segment carry 1, those
    // after the second 2, and any that came before the first carry 0.
    ++segments_;
    entries_.push_back(SinkEntry{SinkEvent::Segment, {}, start});
    return S_OK;
}

std::vector<SinkEntry> RecordingSink::Entries() {
    CAutoLock lock(&recordLock_);
    return entries_;
}

std::vector<Picture> RecordingSink::Pictures() {
    CAutoLock lock(&recordLock_);
    std::vector<Picture> pictures;
    for (const SinkEntry& entry : entries_) {
        if (entry.event == SinkEvent::Picture)
            pictures.push_back(entry.picture);
    }
    return pictures;
}

int RecordingSink::PictureCount() {
    CAutoLock lock(&recordLock_);
    int count = 0;
    for (const SinkEntry& entry : entries_)
        count += entry.event == SinkEvent::Picture;
    return count;
}

// Matches the number stamped on each picture when it arrived, so an older segment can be asked for
// as well; an unknown number gives 0.
int RecordingSink::PicturesInSegment(int segment) {
    CAutoLock lock(&recordLock_);
    int count = 0;
    for (const SinkEntry& entry : entries_)
        count += entry.event == SinkEvent::Picture && entry.picture.segment == segment;
    return count;
}

int RecordingSink::Segments() {
    CAutoLock lock(&recordLock_);
    return segments_;
}

// Only the entries go. The segment count and the layout stay, so after two segments and a Clear
// the next new segment is still number 3.
void RecordingSink::Clear() {
    CAutoLock lock(&recordLock_);
    entries_.clear();
}

// --- GrabberRecorder ---

HRESULT GrabberRecorder::QueryInterface(REFIID riid, void** object) {
    // Hands out the pointer without AddRef because this class's counts are fixed and never delete
    // it. Whoever creates the recorder must keep it alive for as long as the grabber may call it.
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISampleGrabberCB)) {
        *object = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Works like the sink's DoRenderSample, with Inspect outside the lock, but tracks no segments, so
// every picture is stored with segment 0.
HRESULT GrabberRecorder::SampleCB(double, IMediaSample* sample) {
    Layout layout;
    {
        CAutoLock lock(&lock_);
        layout = layout_;
    }
    Picture picture = Inspect(sample, &layout, recording_, 0);
    CAutoLock lock(&lock_);
    layout_ = layout;
    pictures_.push_back(std::move(picture));
    return S_OK;
}

std::vector<Picture> GrabberRecorder::Pictures() {
    CAutoLock lock(&lock_);
    return pictures_;
}

int GrabberRecorder::Count() {
    CAutoLock lock(&lock_);
    return static_cast<int>(pictures_.size());
}

void GrabberRecorder::Clear() {
    CAutoLock lock(&lock_);
    pictures_.clear();
}

// --- TypeChangingAllocator ---

TypeChangingAllocator::TypeChangingAllocator(IMemAllocator* inner, const AM_MEDIA_TYPE& type, int changeAt,
                                             LONG minSize)
    : inner_(inner), type_(type), changeAt_(changeAt), minSize_(minSize) {}

// Gives back the reference that Create obtained from CoCreateInstance and passed to the
// constructor without another AddRef.
TypeChangingAllocator::~TypeChangingAllocator() { inner_->Release(); }

TypeChangingAllocator* TypeChangingAllocator::Create(const AM_MEDIA_TYPE& type, int changeAt, LONG minSize) {
    IMemAllocator* inner = nullptr;
    if (FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                reinterpret_cast<void**>(&inner))))
        return nullptr;
    // The new object's count starts at 1, and that reference is the caller's.
    return new TypeChangingAllocator(inner, type, changeAt, minSize);
}

HRESULT TypeChangingAllocator::QueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMemAllocator)) {
        *object = static_cast<IMemAllocator*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG TypeChangingAllocator::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG TypeChangingAllocator::Release() {
    // The result is kept in a local because the member must not be read once the object has
    // deleted itself.
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

HRESULT TypeChangingAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    if (!request)
        return E_POINTER;
    // Works on a copy, so the caller's request is not altered. With a minimum of 600 bytes, a
    // request for 400 is passed on as 600 and one for 800 stays 800; this leaves room for a later
    // layout that needs more than the one first agreed.
    ALLOCATOR_PROPERTIES wanted = *request;
    wanted.cbBuffer = std::max(wanted.cbBuffer, minSize_);
    return inner_->SetProperties(&wanted, actual);
}

HRESULT TypeChangingAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
    return inner_->GetProperties(properties);
}

HRESULT TypeChangingAllocator::Commit() {
    // Restarts the numbering, so the type is attached once more after each commit.
    InterlockedExchange(&handedOut_, 0);
    return inner_->Commit();
}

HRESULT TypeChangingAllocator::Decommit() { return inner_->Decommit(); }

HRESULT TypeChangingAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                         DWORD flags) {
    HRESULT hr = inner_->GetBuffer(sample, start, stop, flags);
    if (FAILED(hr))
        return hr;
    // The value returned by the increment is used rather than a second read of the counter, so two
    // threads cannot both take the same number. With changeAt 3, the first two buffers carry no
    // type, the third carries it and the fourth carries none again.
    const LONG count = InterlockedIncrement(&handedOut_);
    // A reused sample keeps nothing of its last trip.
    (*sample)->SetMediaType(nullptr);
    if (count == changeAt_)
        hr = (*sample)->SetMediaType(&type_);
    return SUCCEEDED(hr) ? S_OK : hr;
}

HRESULT TypeChangingAllocator::ReleaseBuffer(IMediaSample* sample) { return inner_->ReleaseBuffer(sample); }

// --- ReannouncingSource ---

namespace {

class ReannouncingPin : public vantor::tool::CStreamSourcePin {
public:
    ReannouncingPin(CSource* filter, HRESULT* result, const std::string& path, const vantor::tool::CutOption& cut,
                    int every, std::string* error)
        : CStreamSourcePin(filter, result, {path}, cut, error), every_(every) {}

protected:
    HRESULT FillBuffer(IMediaSample* sample) override {
        HRESULT hr = CStreamSourcePin::FillBuffer(sample);
        // The order of the test matters: a sample counts only if the base class returned S_OK, so
        // a failure or the S_FALSE that ends the stream does not advance the counter. With every
        // 3, samples 3, 6 and 9 carry the type of the part being read. The divisor must not be 0.
        if (hr == S_OK && ++filled_ % every_ == 0)
            // The runtime's samples copy the type; the interface just is not const.
            hr = sample->SetMediaType(const_cast<CMediaType*>(&Parts()[CurrentPart()].type));
        return hr;
    }

private:
    int every_;
    int filled_ = 0;
};

}  // namespace

ReannouncingSource* ReannouncingSource::Create(const std::string& path, const vantor::tool::CutOption& cut, int every) {
    ReannouncingSource* source = new ReannouncingSource;
    source->NonDelegatingAddRef();
    HRESULT hr = S_OK;
    std::string error;
    source->pin_ = new ReannouncingPin(source, &hr, path, cut, every, &error);
    // A pin that could not be set up marks the test as failed with its error text, but does not
    // stop it: the source is returned all the same, never null.
    EXPECT_EQ(hr, S_OK) << error;
    return source;
}

}  // namespace decodertest
