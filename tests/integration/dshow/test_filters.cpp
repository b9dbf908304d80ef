/*
 * Carries known frames through a DirectShow graph and checks what comes out. FillBuffer writes a
 * frame with FillFrame, Transform copies the bytes and counts its calls, and DoRenderSample has
 * Inspect recompute the pattern and stores the findings. OnSeek sets the position from which
 * FillBuffer continues. The source pin, the transform and the sink each have their own recordLock_
 * around the state that streaming callbacks change, and their getters return copies taken under
 * it. Filters are made through Create, which hands over one reference.
 */
#include "test_filters.h"

#include <algorithm>
#include <cstring>

namespace dshowtest {

// {9C1F3D52-6A1B-4E8C-8B0A-3D5E7F1A2B4C}
const GUID kUnknownSubtype = {0x9c1f3d52, 0x6a1b, 0x4e8c, {0x8b, 0x0a, 0x3d, 0x5e, 0x7f, 0x1a, 0x2b, 0x4c}};

namespace {

const CLSID kSourceClsid = {0x1b5e7a40, 0x2c3d, 0x4e5f, {0x80, 0x91, 0xa2, 0xb3, 0xc4, 0xd5, 0xe6, 0xf7}};
const CLSID kTransformClsid = {0x1b5e7a41, 0x2c3d, 0x4e5f, {0x80, 0x91, 0xa2, 0xb3, 0xc4, 0xd5, 0xe6, 0xf7}};
const CLSID kSinkClsid = {0x1b5e7a42, 0x2c3d, 0x4e5f, {0x80, 0x91, 0xa2, 0xb3, 0xc4, 0xd5, 0xe6, 0xf7}};

// Index 1 at offset 4 gives 31 + 4 = 35, index 2 gives 66. As 31 is odd, frames fewer than 256
// apart differ at every pattern offset, so bytes left over from a neighbouring frame show up as a
// mismatch.
BYTE PatternByte(int index, LONG offset) { return static_cast<BYTE>((index * 31 + offset) & 0xff); }

// Shared by the source pin and the transform. It raises the peer's wishes to at least 3 buffers of
// one whole frame each, working on a copy so that the caller's request stays as it was.
HRESULT SetBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    ALLOCATOR_PROPERTIES wanted = *request;
    wanted.cBuffers = std::max<LONG>(wanted.cBuffers, 3);
    wanted.cbBuffer = std::max<LONG>(wanted.cbBuffer, kFrameBytes);
    wanted.cbAlign = std::max<LONG>(wanted.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(&wanted, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may succeed and still grant less than was asked, so the granted size decides.
    return actual.cbBuffer >= kFrameBytes ? S_OK : E_FAIL;
}

// A null type is simply no match. The cbFormat check ensures that the format block is large enough
// to be read as a VIDEOINFOHEADER; picture dimensions are not compared.
bool IsFrameType(const CMediaType* type, const GUID& subtype) {
    return type && IsEqualGUID(type->majortype, MEDIATYPE_Video) && IsEqualGUID(type->subtype, subtype) &&
           IsEqualGUID(type->formattype, FORMAT_VideoInfo) && type->cbFormat >= sizeof(VIDEOINFOHEADER);
}

}  // namespace

// `data` must have room for kFrameBytes. The index takes the first 4 bytes in native order, and
// the pattern runs from offset 4 to 1023.
void FillFrame(BYTE* data, int index) {
    memcpy(data, &index, sizeof index);
    for (LONG i = sizeof index; i < kFrameBytes; ++i)
        data[i] = PatternByte(index, i);
}

// The caller must ensure at least 4 readable bytes. memcpy avoids any demand on the alignment of
// `data`.
int FrameIndex(const BYTE* data) {
    int index;
    memcpy(&index, data, sizeof index);
    return index;
}

bool FrameMatches(const BYTE* data, LONG length, int index) {
    // The length is tested first, so a short buffer is rejected before FrameIndex reads from it.
    if (length != kFrameBytes || FrameIndex(data) != index)
        return false;
    for (LONG i = sizeof index; i < kFrameBytes; ++i) {
        if (data[i] != PatternByte(index, i))
            return false;
    }
    return true;
}

CMediaType FrameType(REFERENCE_TIME frameDuration, const GUID& subtype) {
    CMediaType type(&MEDIATYPE_Video);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_VideoInfo);
    type.SetSampleSize(kFrameBytes);
    type.SetTemporalCompression(FALSE);
    VIDEOINFOHEADER info{};
    info.AvgTimePerFrame = frameDuration;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 16;
    info.bmiHeader.biHeight = 16;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = kFrameBytes;
    // SetFormat copies the block into the media type, so the local `info` may go out of scope.
    type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
    return type;
}

// Copies everything out of the sample and keeps no reference, so the buffer can go back to its
// allocator while the test still holds the result.
Received Inspect(IMediaSample* sample) {
    Received r;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    r.length = sample->GetActualDataLength();
    // Under 4 bytes there is no index to read; -1 is recorded and FrameMatches then fails on the
    // length alone.
    r.index = r.length >= 4 ? FrameIndex(data) : -1;
    r.bytesMatch = FrameMatches(data, r.length, r.index);
    r.timeResult = sample->GetTime(&r.start, &r.stop);
    r.mediaTimeResult = sample->GetMediaTime(&r.mediaStart, &r.mediaStop);
    // The "no" answer of these three calls is S_FALSE, which is also a success code, hence the
    // comparison with S_OK instead of SUCCEEDED.
    r.sync = sample->IsSyncPoint() == S_OK;
    r.discontinuity = sample->IsDiscontinuity() == S_OK;
    r.preroll = sample->IsPreroll() == S_OK;
    IMediaSample2* sample2 = nullptr;
    if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)))) {
        AM_SAMPLE2_PROPERTIES props{};
        if (SUCCEEDED(sample2->GetProperties(sizeof props, reinterpret_cast<BYTE*>(&props)))) {
            r.typeSpecificFlags = props.dwTypeSpecificFlags;
            r.streamId = props.dwStreamId;
        }
        sample2->Release();
    }
    return r;
}

// --- TestSource ---

TestSource::TestSource() : CSource(L"Test source", nullptr, kSourceClsid) {}

TestSource* TestSource::Create(const SourceConfig& config) {
    TestSource* source = new TestSource;
    HRESULT hr = S_OK;
    source->pin_ = new TestSourcePin(source, &hr, config);
    // A new object starts with a count of zero; this is the reference that the caller must
    // release.
    source->NonDelegatingAddRef();
    return source;
}

TestSourcePin::TestSourcePin(TestSource* filter, HRESULT* result, const SourceConfig& config)
    : CSourceStream(L"Test source pin", result, filter, L"Out"), config_(config) {
    // With the defaults this is 10 * 200000 = 2000000 units of 100 ns, or 200 ms.
    SetDuration(config.frames * config.frameDuration);
}

HRESULT TestSourcePin::GetMediaType(CMediaType* type) { return type->Set(FrameType(config_.frameDuration)); }

HRESULT TestSourcePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    return SetBuffers(allocator, request);
}

HRESULT TestSourcePin::OnSeek(REFERENCE_TIME start) {
    CAutoLock lock(&recordLock_);
    const REFERENCE_TIME d = config_.frameDuration;
    // Rounds up to the first frame that begins at or after `start`: with d = 200000, a seek to
    // 300000 gives 499999 / 200000 = 2, while one to exactly 400000 also gives 2.
    next_ = static_cast<int>((start + d - 1) / d);
    segmentStart_ = start;
    firstOfSegment_ = true;
    seekStarts_.push_back(start);
    return S_OK;
}

int TestSourcePin::Starts() {
    CAutoLock lock(&recordLock_);
    return static_cast<int>(seekStarts_.size());
}

std::vector<REFERENCE_TIME> TestSourcePin::SeekStarts() {
    CAutoLock lock(&recordLock_);
    return seekStarts_;
}

// Produces one frame per call. S_FALSE ends the stream, and next_ advances only when a frame has
// been completed.
HRESULT TestSourcePin::FillBuffer(IMediaSample* sample) {
    CAutoLock lock(&recordLock_);
    const int index = next_;
    const REFERENCE_TIME d = config_.frameDuration;
    REFERENCE_TIME stop = 0;
    GetSegment(nullptr, &stop, nullptr);
    // The stop position is exclusive: with d = 200000 and stop = 400000, frames 0 and 1 go out and
    // frame 2 ends the stream.
    if (index >= config_.frames || index * d >= stop)
        return S_FALSE;
    if (index == config_.failAt)
        return E_FAIL;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || sample->GetSize() < kFrameBytes)
        return E_FAIL;
    FillFrame(data, index);
    sample->SetActualDataLength(kFrameBytes);
    // Sample times count from the segment start. After a seek to 300000, frame 2 runs from 100000
    // to 300000.
    REFERENCE_TIME start = index * d - segmentStart_, end = start + d;
    sample->SetTime(&start, &end);
    // Media times carry the absolute frame number, which a seek does not shift.
    LONGLONG mediaStart = index, mediaStop = index + 1;
    sample->SetMediaTime(&mediaStart, &mediaStop);
    sample->SetSyncPoint(index % config_.syncEvery == 0);
    sample->SetDiscontinuity(firstOfSegment_);
    sample->SetPreroll(FALSE);
    firstOfSegment_ = false;
    if (index == config_.typeChangeAt)
        sample->SetMediaType(&config_.changedType);
    // Once either option is in use, both fields are written on every frame, since a recycled
    // sample could still hold the values of an earlier one.
    if (config_.typeSpecificFlags || config_.controlStreamAt >= 0) {
        IMediaSample2* sample2 = nullptr;
        if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)))) {
            AM_SAMPLE2_PROPERTIES props{};
            // Reads the whole structure before writing it back, so the times and flags set above
            // survive SetProperties.
            if (SUCCEEDED(sample2->GetProperties(sizeof props, reinterpret_cast<BYTE*>(&props)))) {
                props.dwTypeSpecificFlags = index % 2 ? config_.typeSpecificFlags : 0;
                props.dwStreamId = index == config_.controlStreamAt ? AM_STREAM_CONTROL : AM_STREAM_MEDIA;
                sample2->SetProperties(sizeof props, reinterpret_cast<const BYTE*>(&props));
            }
            sample2->Release();
        }
    }
    ++next_;
    return S_OK;
}

// --- CopyTransform ---

CopyTransform::CopyTransform(const TransformConfig& config)
    : CTransformFilter(L"Copy transform", nullptr, kTransformClsid), config_(config) {}

CopyTransform* CopyTransform::Create(const TransformConfig& config) {
    CopyTransform* transform = new CopyTransform(config);
    // GetPin creates the pins on first use in the DirectShow base classes; calling it here makes
    // them exist before the filter is handed out.
    transform->GetPin(0);
    transform->NonDelegatingAddRef();
    return transform;
}

// The match is exact: a lock held unexpectedly counts just like a missing one. One call adds at
// most one fault, even if both locks are wrong.
void CopyTransform::ExpectLocks(bool filterLock, bool receiveLock) {
    if (m_csFilter.IsHeldByCurrentThread() != filterLock || m_csReceive.IsHeldByCurrentThread() != receiveLock) {
        CAutoLock lock(&recordLock_);
        ++record_.lockFaults;
    }
}

TransformRecord CopyTransform::Record() {
    CAutoLock lock(&recordLock_);
    return record_;
}

HRESULT CopyTransform::Transform(IMediaSample* in, IMediaSample* out) {
    ExpectLocks(false, true);
    BYTE* source = nullptr;
    BYTE* target = nullptr;
    in->GetPointer(&source);
    out->GetPointer(&target);
    const LONG length = in->GetActualDataLength();
    const int index = length >= 4 ? FrameIndex(source) : -1;
    AM_MEDIA_TYPE* carried = nullptr;
    // S_OK means that the sample carries a type, returned as an allocated copy that must be freed.
    // Otherwise `carried` stays null, which DeleteMediaType accepts.
    const bool typed = in->GetMediaType(&carried) == S_OK;
    DeleteMediaType(carried);
    {
        CAutoLock lock(&recordLock_);
        // Counted ahead of the checks below, so failed and dropped frames are included.
        ++record_.transforms;
        record_.typedInputs += typed ? 1 : 0;
    }
    if (index == config_.failAt)
        return config_.failWith;
    // With dropEvery = 3, frames 2, 5 and 8 are dropped. S_FALSE tells the base class not to
    // deliver the output sample; the test for > 0 also prevents a division by zero.
    if (config_.dropEvery > 0 && index % config_.dropEvery == config_.dropEvery - 1)
        return S_FALSE;
    if (length > out->GetSize())
        return E_FAIL;
    memcpy(target, source, static_cast<size_t>(length));
    return out->SetActualDataLength(length);
}

HRESULT CopyTransform::CheckInputType(const CMediaType* in) {
    return IsFrameType(in, MEDIASUBTYPE_RGB32) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CopyTransform::CheckTransform(const CMediaType* in, const CMediaType* out) {
    if (!IsFrameType(in, MEDIASUBTYPE_RGB32))
        return VFW_E_TYPE_NOT_ACCEPTED;
    // kUnknownSubtype has to pass here, so that the refusal comes from the downstream pin.
    return IsFrameType(out, MEDIASUBTYPE_RGB32) || IsFrameType(out, kUnknownSubtype) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CopyTransform::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    {
        CAutoLock lock(&recordLock_);
        record_.decidedAllocator = allocator;
        ++record_.decideBufferSize;
    }
    return SetBuffers(allocator, request);
}

// Ours first under a subtype nobody takes, then the input's own: a peer that
// refuses the first must still get the second.
HRESULT CopyTransform::GetMediaType(int position, CMediaType* type) {
    if (position < 0)
        return E_INVALIDARG;
    if (position > 1)
        return VFW_S_NO_MORE_ITEMS;
    // Both offers start from the input's current type, so m_pInput must be connected. Only the
    // subtype changes for position 0, and the format block still satisfies CheckTransform.
    HRESULT hr = type->Set(m_pInput->CurrentMediaType());
    if (SUCCEEDED(hr) && position == 0)
        type->SetSubtype(&kUnknownSubtype);
    return hr;
}

HRESULT CopyTransform::StartStreaming() {
    ExpectLocks(true, true);
    CAutoLock lock(&recordLock_);
    ++record_.startStreaming;
    return S_OK;
}

HRESULT CopyTransform::StopStreaming() {
    ExpectLocks(true, true);
    CAutoLock lock(&recordLock_);
    ++record_.stopStreaming;
    return S_OK;
}

HRESULT CopyTransform::EndOfStream() {
    ExpectLocks(false, true);
    {
        CAutoLock lock(&recordLock_);
        ++record_.endOfStream;
    }
    // recordLock_ is already released here, so Record() need not wait while the base class passes
    // the call downstream. The flush and segment overrides follow the same pattern.
    return CTransformFilter::EndOfStream();
}

HRESULT CopyTransform::BeginFlush() {
    ExpectLocks(true, false);
    {
        CAutoLock lock(&recordLock_);
        ++record_.beginFlush;
    }
    return CTransformFilter::BeginFlush();
}

HRESULT CopyTransform::EndFlush() {
    ExpectLocks(true, false);
    {
        CAutoLock lock(&recordLock_);
        ++record_.endFlush;
    }
    return CTransformFilter::EndFlush();
}

HRESULT CopyTransform::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    // Unlike the other streaming callbacks, this one is expected with neither lock held.
    ExpectLocks(false, false);
    {
        CAutoLock lock(&recordLock_);
        record_.segmentStarts.push_back(start);
    }
    return CTransformFilter::NewSegment(start, stop, rate);
}

// --- RecordingSink ---

RecordingSink::RecordingSink(const SinkConfig& config)
    : CBaseSink(L"Recording sink", nullptr, kSinkClsid), config_(config) {}

RecordingSink* RecordingSink::Create(const SinkConfig& config) {
    RecordingSink* sink = new RecordingSink(config);
    sink->NonDelegatingAddRef();
    return sink;
}

// Samples and events share one list in order of arrival, so a test can check, for example, that a
// flush came before a new segment.
void RecordingSink::Add(const SinkEntry& entry) {
    CAutoLock lock(&recordLock_);
    entries_.push_back(entry);
}

std::vector<SinkEntry> RecordingSink::Entries() {
    CAutoLock lock(&recordLock_);
    return entries_;
}

std::vector<Received> RecordingSink::Samples() {
    CAutoLock lock(&recordLock_);
    std::vector<Received> samples;
    for (const SinkEntry& entry : entries_) {
        if (entry.event == SinkEvent::Sample)
            samples.push_back(entry.sample);
    }
    return samples;
}

// Takes no lock itself because Samples() does; the count is a snapshot that may grow at once while
// streaming.
int RecordingSink::SampleCount() { return static_cast<int>(Samples().size()); }

void RecordingSink::Clear() {
    CAutoLock lock(&recordLock_);
    entries_.clear();
}

HRESULT RecordingSink::CheckMediaType(const CMediaType* type) {
    // S_FALSE is a refusal here: the base classes accept a type only on S_OK.
    return IsFrameType(type, MEDIASUBTYPE_RGB32) ? S_OK : S_FALSE;
}

HRESULT RecordingSink::DoRenderSample(IMediaSample* sample) {
    // Sleeps before Add takes recordLock_, so a slow sink does not block readers, and the sample
    // appears in the record only after the delay.
    if (config_.renderDelayMs)
        Sleep(config_.renderDelayMs);
    Add({SinkEvent::Sample, Inspect(sample), 0});
    return S_OK;
}

HRESULT RecordingSink::OnEndOfStream() {
    Add({SinkEvent::EndOfStream, {}, 0});
    return S_OK;
}

HRESULT RecordingSink::OnFlush() {
    Add({SinkEvent::Flush, {}, 0});
    return S_OK;
}

HRESULT RecordingSink::OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME, double) {
    Add({SinkEvent::Segment, {}, start});
    return S_OK;
}

}  // namespace dshowtest
