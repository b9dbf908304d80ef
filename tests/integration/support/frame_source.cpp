/*
 * Generates numbered video frames on a worker thread and pushes them downstream with the times,
 * flags and media types its configuration asks for. OnSeek turns a segment start into the next
 * frame number, and each successful FillBuffer call writes and stamps one frame, then moves that
 * number on; both hold recordLock_, which also guards the list of seeks. When the configuration
 * wants altered property blocks or attached types, DecideAllocator puts a wrapping allocator
 * around the runtime's, and FillBuffer relies on getting that allocator's samples. Two events
 * serve the held frame: one tells the test that the worker has reached it, the other lets the
 * worker go on.
 */
#include "support/frame_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/indexed_frames.h"
#include "support/progress.h"

namespace graphtest {

namespace {

const CLSID kSourceClsid = {0x5d0c2e71, 0x4b8a, 0x4f3e, {0x9c, 0x21, 0x7a, 0x6b, 0x0e, 0x31, 0xd4, 0x58}};

// Stands in the pUnk of every media type copy a sample hands out, so that a
// copy nobody frees shows as a reference left.
class CountingUnknown : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object)
            return E_POINTER;
        if (!IsEqualIID(riid, IID_IUnknown)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = this;
        AddRef();
        return S_OK;
    }
    // The count starts at zero and reaching zero deletes nothing, because the only instance is a
    // static. Each live type copy accounts for one reference.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }

    std::atomic<long> references{0};
    // Only ever grows, so a test can tell "every copy was freed" from "no copy was ever made";
    // both leave the reference count at zero.
    std::atomic<long> handedOut{0};
};

// One counter serves all samples of the process and nothing here resets it, so the figures run on
// across sources and tests.
CountingUnknown& TypeCounter() {
    static CountingUnknown counter;
    return counter;
}

// A runtime sample seen through a face of our own: without IMediaSample2, or
// with a property block one byte short of the structure, and with a media
// type attached when asked. Everything else goes to the runtime sample, whose
// last release returns it to its allocator.
class WrappedSample final : public IMediaSample2 {
public:
    // Takes over the caller's reference to the inner sample without adding one. The query adds a
    // second reference, held in inner2_ and released separately.
    WrappedSample(IMediaSample* inner, SampleProperties mode) : inner_(inner), mode_(mode) {
        inner_->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&inner2_));
    }

    // The way round the wrapper for the source itself, which must still write properties when the
    // wrapper hides them. No reference is added.
    IMediaSample* Inner() { return inner_; }
    // The type is borrowed, not copied: it has to stay alive for as long as the sample can be
    // asked for it. Null detaches it, and the inner sample's own type shows again.
    void SetCarriedType(const AM_MEDIA_TYPE* type) { carried_ = type; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // IUnknown and IMediaSample get the same pointer, so the wrapper keeps one COM identity.
        // The inner sample's interfaces are not passed out here, as they would lead a caller past
        // the altered answers.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMediaSample))
            *object = static_cast<IMediaSample*>(this);
        else if (IsEqualIID(riid, IID_IMediaSample2) && mode_ != SampleProperties::Hidden && inner2_)
            *object = static_cast<IMediaSample2*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because the object may be gone by the time it is
        // returned.
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) {
            if (inner2_)
                inner2_->Release();
            inner_->Release();
            delete this;
        }
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override { return inner_->GetPointer(buffer); }
    LONG STDMETHODCALLTYPE GetSize() override { return inner_->GetSize(); }
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
        return inner_->GetTime(start, end);
    }
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
        return inner_->SetTime(start, end);
    }
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return inner_->IsSyncPoint(); }
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL sync) override { return inner_->SetSyncPoint(sync); }
    HRESULT STDMETHODCALLTYPE IsPreroll() override { return inner_->IsPreroll(); }
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL preroll) override { return inner_->SetPreroll(preroll); }
    LONG STDMETHODCALLTYPE GetActualDataLength() override { return inner_->GetActualDataLength(); }
    HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) override { return inner_->SetActualDataLength(length); }
    // A carried type hides whatever SetMediaType stored in the inner sample. Each call makes a
    // fresh copy, which the caller owns and must free.
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override {
        if (!carried_)
            return inner_->GetMediaType(type);
        if (!type)
            return E_POINTER;
        *type = Copy(*carried_);
        return *type ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* type) override { return inner_->SetMediaType(type); }
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return inner_->IsDiscontinuity(); }
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL discontinuity) override {
        return inner_->SetDiscontinuity(discontinuity);
    }
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* end) override {
        return inner_->GetMediaTime(start, end);
    }
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* end) override {
        return inner_->SetMediaTime(start, end);
    }

    // QueryInterface offers IMediaSample2 only when inner2_ is set, so it is used here without a
    // check. The block is read whole into a local, changed there, and then cut to the size the
    // caller asked for.
    HRESULT STDMETHODCALLTYPE GetProperties(DWORD size, BYTE* buffer) override {
        if (!buffer)
            return E_POINTER;
        AM_SAMPLE2_PROPERTIES properties{};
        HRESULT hr = inner2_->GetProperties(sizeof properties, reinterpret_cast<BYTE*>(&properties));
        if (FAILED(hr))
            return hr;
        if (carried_) {
            // The flag and the pointer go together: the flag announces a type, the pointer says
            // where it is. The pointer leads to the carried type itself, so this path makes no
            // counted copy.
            properties.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
            properties.pMediaType = const_cast<AM_MEDIA_TYPE*>(carried_);
        }
        // Only the reported size changes, the fields are still filled in. Where the structure
        // takes 48 bytes, as in a 32-bit build, the block claims 47.
        if (mode_ == SampleProperties::Short)
            properties.cbData = sizeof(AM_SAMPLE2_PROPERTIES) - 1;
        std::memcpy(buffer, &properties, std::min<size_t>(size, sizeof properties));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProperties(DWORD size, const BYTE* properties) override {
        return inner2_->SetProperties(size, properties);
    }

private:
    // Private, so that Release is the only way to destroy a sample and one on the stack does not
    // compile.
    ~WrappedSample() = default;

    // A task-memory copy, as a runtime sample hands out, with the counted pUnk.
    static AM_MEDIA_TYPE* Copy(const AM_MEDIA_TYPE& source) {
        // The structure and its format block both come from the COM task allocator because the
        // receiver frees them with CoTaskMemFree.
        auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        if (!copy)
            return nullptr;
        *copy = source;
        // The structure copy above also copied the source's format pointer. Clearing it keeps a
        // type without a format block from sharing, and later freeing, memory it does not own.
        copy->pbFormat = nullptr;
        if (source.cbFormat) {
            copy->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source.cbFormat));
            if (!copy->pbFormat) {
                CoTaskMemFree(copy);
                return nullptr;
            }
            std::memcpy(copy->pbFormat, source.pbFormat, source.cbFormat);
        }
        // Replaces any pUnk of the source type. Freeing a media type releases its pUnk, which is
        // what brings the count down again. Counting comes after both allocations, so a copy that
        // failed halfway leaves no trace in the figures.
        copy->pUnk = &TypeCounter();
        copy->pUnk->AddRef();
        ++TypeCounter().handedOut;
        return copy;
    }

    // Starts at one: that reference belongs to whoever receives the sample from GetBuffer.
    volatile LONG references_ = 1;
    IMediaSample* inner_;
    IMediaSample2* inner2_ = nullptr;
    SampleProperties mode_;
    const AM_MEDIA_TYPE* carried_ = nullptr;
};

// The runtime's memory allocator, handing out its samples wrapped.
class WrappingAllocator final : public IMemAllocator {
public:
    // Takes over the caller's reference to the inner allocator; the last Release gives it back.
    WrappingAllocator(IMemAllocator* inner, SampleProperties mode) : inner_(inner), mode_(mode) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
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
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) {
            inner_->Release();
            delete this;
        }
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
        return inner_->SetProperties(request, actual);
    }
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* properties) override {
        return inner_->GetProperties(properties);
    }
    HRESULT STDMETHODCALLTYPE Commit() override { return inner_->Commit(); }
    HRESULT STDMETHODCALLTYPE Decommit() override { return inner_->Decommit(); }
    // Waiting for a free buffer and failing after a decommit are left to the inner allocator. Each
    // call makes a new wrapper, while the runtime sample behind it is reused, so a wrapper starts
    // without a carried type.
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                        DWORD flags) override {
        if (!sample)
            return E_POINTER;
        IMediaSample* inner = nullptr;
        HRESULT hr = inner_->GetBuffer(&inner, start, stop, flags);
        if (FAILED(hr))
            return hr;
        *sample = new WrappedSample(inner, mode_);
        return S_OK;
    }
    // Our samples go back to the runtime's allocator by themselves.
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample*) override { return S_OK; }

private:
    ~WrappingAllocator() = default;

    volatile LONG references_ = 1;
    IMemAllocator* inner_;
    SampleProperties mode_;
};

// Decides both which allocator is made and whether FillBuffer casts its sample to WrappedSample.
// The two must agree, so change the condition here and not at one of the callers.
bool WrapsSamples(const SourceConfig& config) {
    return config.properties != SampleProperties::Runtime || !config.typeAt.empty();
}

}  // namespace

SourceConfig IndexedFrames() {
    SourceConfig config;
    config.content = FrameContent::Indexed;
    config.frames = 10;
    // In units of 100 ns, so the ten frames last 10 * 200000 = 2000000 units, or 200 ms; the sync
    // points fall on frames 0 and 5.
    config.frameDuration = 200000;  // 20 ms
    config.syncEvery = 5;
    config.mediaTimes = true;
    return config;
}

CMediaType RawType(const SourceConfig& config) {
    if (config.content == FrameContent::Indexed)
        return IndexedFrameType(config.frameDuration);
    const int w = config.clip.width, h = config.clip.height;
    // The same size FrameSize computes for the buffers, so the type's sample size, biSizeImage and
    // the data length of each sample agree.
    const LONG bytes = FrameBytes(config.format, w, h);
    CMediaType type(&MEDIATYPE_Video);
    type.SetSubtype(&SubtypeOf(config.format));
    type.SetSampleSize(static_cast<ULONG>(bytes));
    type.SetTemporalCompression(FALSE);
    BITMAPINFOHEADER bitmap{};
    bitmap.biSize = sizeof bitmap;
    bitmap.biWidth = w;
    bitmap.biHeight = h;
    bitmap.biPlanes = 1;
    bitmap.biBitCount = BitCountOf(config.format);
    bitmap.biCompression = CompressionOf(config.format);
    bitmap.biSizeImage = static_cast<DWORD>(bytes);
    const RECT picture = {0, 0, w, h};
    if (config.videoInfo2) {
        VIDEOINFOHEADER2 info{};
        info.rcSource = info.rcTarget = picture;
        info.AvgTimePerFrame = config.frameDuration;
        info.dwInterlaceFlags = config.interlaceFlags;
        // A fixed 4:3 picture, whatever the width and height of the clip.
        info.dwPictAspectRatioX = 4;
        info.dwPictAspectRatioY = 3;
        info.bmiHeader = bitmap;
        type.SetFormatType(&FORMAT_VideoInfo2);
        type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
    } else {
        VIDEOINFOHEADER info{};
        info.rcSource = info.rcTarget = picture;
        info.AvgTimePerFrame = config.frameDuration;
        info.bmiHeader = bitmap;
        type.SetFormatType(&FORMAT_VideoInfo);
        type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
    }
    return type;
}

// --- FrameSource ---

FrameSource::FrameSource() : CSource(L"Frame source", nullptr, kSourceClsid) {}

// A pin that reports an error fails the test, but the source is still returned. The reference
// added at the end is the caller's to release.
FrameSource* FrameSource::Create(const SourceConfig& config) {
    FrameSource* source = new FrameSource;
    HRESULT hr = S_OK;
    source->pin_ = new FrameSourcePin(source, &hr, config);
    EXPECT_EQ(hr, S_OK);
    source->NonDelegatingAddRef();
    return source;
}

// --- FrameSourcePin ---

FrameSourcePin::FrameSourcePin(FrameSource* filter, HRESULT* result, const SourceConfig& config)
    : CSourceStream(L"Frame source pin", result, filter, L"Out"),
      config_(config),
      holdReached_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      released_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    // The product is 64 bits wide. With the default settings it is 41 * 400000 = 16400000 units,
    // or 1.64 s. Both events above are manual-reset and start unset.
    SetDuration(config.frames * config.frameDuration);
}

FrameSourcePin::~FrameSourcePin() {
    CloseHandle(holdReached_);
    CloseHandle(released_);
}

long FrameSourcePin::OutstandingTypeCopies() { return TypeCounter().references; }

long FrameSourcePin::TypeCopiesHandedOut() { return TypeCounter().handedOut; }

LONG FrameSourcePin::FrameSize() const {
    return config_.content == FrameContent::Indexed
               ? kIndexedFrameBytes
               : FrameBytes(config_.format, config_.clip.width, config_.clip.height);
}

HRESULT FrameSourcePin::GetMediaType(CMediaType* type) { return type->Set(RawType(config_)); }

HRESULT FrameSourcePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    const LONG bytes = FrameSize();
    ALLOCATOR_PROPERTIES wanted = *request;
    // Downstream wishes are raised where too small and never lowered: one buffer becomes three,
    // five stay five. An alignment of zero becomes one, since the runtime's allocator refuses
    // zero.
    wanted.cBuffers = std::max<LONG>(wanted.cBuffers, 3);
    wanted.cbBuffer = std::max<LONG>(wanted.cbBuffer, bytes);
    wanted.cbAlign = std::max<LONG>(wanted.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(&wanted, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may succeed and still grant less than was asked. Only the buffer size is
    // checked, as a frame that does not fit could not be written.
    return actual.cbBuffer >= bytes ? S_OK : E_FAIL;
}

// With wrapping, the input pin is told which allocator to use and is not asked for its own:
// samples from another allocator would break the cast in FillBuffer.
HRESULT FrameSourcePin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
    if (!WrapsSamples(config_))
        return CSourceStream::DecideAllocator(pin, allocator);
    *allocator = nullptr;
    IMemAllocator* inner = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                  reinterpret_cast<void**>(&inner));
    if (FAILED(hr))
        return hr;
    // The wrapper now owns the inner allocator, so releasing the wrapper on the failure path below
    // releases both.
    IMemAllocator* wrapping = new WrappingAllocator(inner, config_.properties);
    ALLOCATOR_PROPERTIES request{};
    request.cbAlign = 1;
    hr = DecideBufferSize(wrapping, &request);
    // FALSE says that the samples are not read-only, so downstream may change them in place.
    if (SUCCEEDED(hr))
        hr = pin->NotifyAllocator(wrapping, FALSE);
    if (FAILED(hr)) {
        wrapping->Release();
        return hr;
    }
    *allocator = wrapping;
    return S_OK;
}

HRESULT FrameSourcePin::Inactive() {
    // Must come before the base call: a worker held in FillBuffer waits without a timeout, and
    // stopping it would wait for ever.
    SetEvent(released_);
    return CSourceStream::Inactive();
}

HRESULT FrameSourcePin::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
    // The event is never reset, so a seek made before the held frame is reached also lets that
    // frame pass without waiting.
    SetEvent(released_);
    return CSourceStream::SetPositions(current, currentFlags, stop, stopFlags);
}

HRESULT FrameSourcePin::OnSeek(REFERENCE_TIME start) {
    CAutoLock lock(&recordLock_);
    const REFERENCE_TIME d = config_.frameDuration;
    // Rounds up to the first frame that starts at or after the seek position. With d = 400000, a
    // start of 500000 gives 899999 / 400000 = 2, the frame at 800000, while a start of exactly
    // 400000 gives 799999 / 400000 = 1.
    next_ = static_cast<int>((start + d - 1) / d);
    segmentStart_ = start;
    firstOfSegment_ = true;
    seekStarts_.push_back(start);
    return S_OK;
}

int FrameSourcePin::Starts() {
    CAutoLock lock(&recordLock_);
    return static_cast<int>(seekStarts_.size());
}

std::vector<REFERENCE_TIME> FrameSourcePin::SeekStarts() {
    CAutoLock lock(&recordLock_);
    return seekStarts_;
}

// Reads the whole block, changes one or two fields and writes it back, so the times and flags
// FillBuffer stamped before this call are kept. A sample without IMediaSample2 is left as it is.
void FrameSourcePin::SetProperties(IMediaSample* sample, int index) {
    if (!config_.typeSpecificFlags && config_.controlStreamAt < 0)
        return;
    IMediaSample2* sample2 = nullptr;
    if (FAILED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2))))
        return;
    AM_SAMPLE2_PROPERTIES properties{};
    if (SUCCEEDED(sample2->GetProperties(sizeof properties, reinterpret_cast<BYTE*>(&properties)))) {
        if (config_.typeSpecificFlags)
            properties.dwTypeSpecificFlags = config_.typeSpecificFlags(index);
        // Every other frame is explicitly marked as media, so a reused sample does not carry the
        // control id on to a later frame.
        if (config_.controlStreamAt >= 0)
            properties.dwStreamId = index == config_.controlStreamAt ? AM_STREAM_CONTROL : AM_STREAM_MEDIA;
        sample2->SetProperties(sizeof properties, reinterpret_cast<const BYTE*>(&properties));
    }
    sample2->Release();
}

HRESULT FrameSourcePin::FillBuffer(IMediaSample* sample) {
    // The held frame waits outside the lock: the test reads the record meanwhile.
    if (!held_ && next_ == config_.holdAt) {
        // Makes the hold happen once: after a seek back, the same frame goes through without
        // waiting.
        held_ = true;
        SetEvent(holdReached_);
        WaitForSingleObject(released_, INFINITE);
    }
    CAutoLock lock(&recordLock_);
    const int index = next_;
    const REFERENCE_TIME d = config_.frameDuration;
    REFERENCE_TIME stop = 0;
    GetSegment(nullptr, &stop, nullptr);
    // S_FALSE ends the stream. A frame is sent if it starts before the stop position, even when it
    // ends after it: with d = 400000 and a stop of 1000000, frame 2 at 800000 still goes out and
    // frame 3 at 1200000 does not.
    if (index >= config_.frames || index * d >= stop)
        return S_FALSE;
    if (index == config_.failAt)
        return E_FAIL;
    const LONG bytes = FrameSize();
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data || sample->GetSize() < bytes)
        return E_FAIL;
    if (config_.content == FrameContent::Indexed)
        FillIndexedFrame(data, index);
    else
        config_.clip.Write(config_.format, index, data);
    sample->SetActualDataLength(bytes);
    // Sample times count from the segment start, media times stay frame numbers of the whole clip.
    // After a seek to 500000, frame 2 runs from 300000 to 700000 but keeps media times 2 to 3.
    REFERENCE_TIME start = index * d - segmentStart_, end = start + d;
    sample->SetTime(&start, &end);
    if (config_.mediaTimes) {
        LONGLONG mediaStart = index, mediaStop = index + 1;
        sample->SetMediaTime(&mediaStart, &mediaStop);
    } else {
        // Null pointers clear the media times, which a reused sample could otherwise still have.
        sample->SetMediaTime(nullptr, nullptr);
    }
    // syncEvery must not be zero, as it is the divisor here.
    sample->SetSyncPoint(index % config_.syncEvery == 0);
    sample->SetDiscontinuity(firstOfSegment_);
    sample->SetPreroll(FALSE);
    // Cleared only once a frame has been stamped, so the early returns above do not use up the
    // segment's discontinuity mark.
    firstOfSegment_ = false;
    if (index == config_.typeChangeAt)
        sample->SetMediaType(&config_.changedType);

    // The cast is valid because DecideAllocator installs the wrapping allocator under this same
    // condition.
    WrappedSample* wrapped = WrapsSamples(config_) ? static_cast<WrappedSample*>(sample) : nullptr;
    // Writes to the runtime sample directly, since a Hidden wrapper would refuse the IMediaSample2
    // query and the properties would be lost.
    SetProperties(wrapped ? wrapped->Inner() : sample, index);
    if (wrapped) {
        const bool carries = std::find(config_.typeAt.begin(), config_.typeAt.end(), index) != config_.typeAt.end();
        // Set or cleared for each frame. The pointer leads into the pin's own config_, so the pin
        // has to outlive the samples that carry it.
        wrapped->SetCarriedType(carries ? &config_.carriedType : nullptr);
    }
    ++next_;
    // Unlike next_, this total is not set back by a seek, so frames sent twice count twice.
    ++filled_;
    NoteActivity();
    return S_OK;
}

}  // namespace graphtest
