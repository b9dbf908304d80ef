/*
 * Records what reaches the end of a graph as one ordered list. The callbacks for samples, flushes,
 * segments and end of stream each build an entry and pass it to Add, which numbers and appends it
 * under recordLock_. The readers return copies made under the same lock, so a test can look while
 * streaming goes on.
 */
#include "recording_sink.h"

namespace encodertest {

namespace {

const CLSID kSinkClsid = {0x5d0c2e72, 0x4b8a, 0x4f3e, {0x9c, 0x21, 0x7a, 0x6b, 0x0e, 0x31, 0xd4, 0x58}};

}  // namespace

RecordingSink::RecordingSink(const GUID& subtype)
    : CBaseSink(L"Recording sink", nullptr, kSinkClsid), subtype_(subtype) {}

RecordingSink* RecordingSink::Create(const GUID& subtype) {
    RecordingSink* sink = new RecordingSink(subtype);
    sink->NonDelegatingAddRef();
    return sink;
}

HRESULT RecordingSink::CheckMediaType(const CMediaType* type) {
    if (!type || !IsEqualGUID(type->majortype, MEDIATYPE_Video) || !IsEqualGUID(type->subtype, subtype_))
        return S_FALSE;
    // A matching subtype without a format block is refused too. S_FALSE passes SUCCEEDED, so a
    // caller has to compare with S_OK.
    return type->pbFormat && type->cbFormat ? S_OK : S_FALSE;
}

HRESULT RecordingSink::SetMediaType(const CMediaType* type) {
    CAutoLock lock(&recordLock_);
    return type_.Set(*type);
}

CMediaType RecordingSink::ConnectionType() {
    CAutoLock lock(&recordLock_);
    return type_;
}

void RecordingSink::Add(SinkEntry entry) {
    CAutoLock lock(&recordLock_);
    // A segment entry counts itself: samples before the first segment get 0, those after the
    // second get 2.
    if (entry.event == SinkEvent::Segment)
        ++segments_;
    entry.sample.segment = segments_;
    entries_.push_back(std::move(entry));
}

HRESULT RecordingSink::DoRenderSample(IMediaSample* sample) {
    SinkEntry entry{SinkEvent::Sample, {}, 0};
    SampleRecord& r = entry.sample;
    BYTE* data = nullptr;
    const LONG length = sample->GetActualDataLength();
    // A sample without readable data is still recorded, with empty bytes, so counts and order stay
    // true.
    if (SUCCEEDED(sample->GetPointer(&data)) && data && length > 0)
        r.bytes.assign(data, data + length);
    r.timeResult = sample->GetTime(&r.start, &r.stop);
    r.sync = sample->IsSyncPoint() == S_OK;
    r.discontinuity = sample->IsDiscontinuity() == S_OK;
    r.preroll = sample->IsPreroll() == S_OK;
    AM_MEDIA_TYPE* carried = nullptr;
    // The returned type is a copy the caller owns, so it is deleted once stored. From here on
    // ConnectionType answers with this newer type.
    if (sample->GetMediaType(&carried) == S_OK && carried) {
        r.typed = true;
        CAutoLock lock(&recordLock_);
        type_.Set(*carried);
        DeleteMediaType(carried);
    }
    Add(std::move(entry));
    return S_OK;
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
    Add(SinkEntry{SinkEvent::Segment, {}, start});
    return S_OK;
}

std::vector<SinkEntry> RecordingSink::Entries() {
    CAutoLock lock(&recordLock_);
    return entries_;
}

std::vector<SampleRecord> RecordingSink::Samples() {
    CAutoLock lock(&recordLock_);
    std::vector<SampleRecord> samples;
    for (const SinkEntry& entry : entries_)
        if (entry.event == SinkEvent::Sample)
            samples.push_back(entry.sample);
    return samples;
}

int RecordingSink::SampleCount() {
    CAutoLock lock(&recordLock_);
    int count = 0;
    // Adds 1 or 0 per entry, which spares the copying of sample bytes that Samples does.
    for (const SinkEntry& entry : entries_)
        count += entry.event == SinkEvent::Sample;
    return count;
}

void RecordingSink::Clear() {
    CAutoLock lock(&recordLock_);
    entries_.clear();
    // Numbering restarts with the list: samples recorded before the next segment get 0 again.
    segments_ = 0;
}

}  // namespace encodertest
