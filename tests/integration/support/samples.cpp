/*
 * Turns each media sample into a plain Sample record and keeps the records in arrival order, with
 * the stream's other events between them. ReadSample copies out what a sample says, and InputState
 * carries the picture layout from one sample to the next, since a sample names its type only when
 * the type changes. In SampleLog every addition passes through Add, which numbers samples by
 * segment under the lock. The queries take the same lock and return copies or counts, so callers
 * never hold references into the live record.
 */
#include "support/samples.h"

#include "support/progress.h"

namespace graphtest {

// The size check on cbFormat comes before the cast, so the header is read only when the format
// block is large enough to hold it.
bool LayoutOf(const AM_MEDIA_TYPE& type, Layout* layout) {
    const BITMAPINFOHEADER* bitmap = nullptr;
    if (!type.pbFormat)
        return false;
    if (IsEqualGUID(type.formattype, FORMAT_VideoInfo) && type.cbFormat >= sizeof(VIDEOINFOHEADER))
        bitmap = &reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
    else if (IsEqualGUID(type.formattype, FORMAT_VideoInfo2) && type.cbFormat >= sizeof(VIDEOINFOHEADER2))
        bitmap = &reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader;
    if (!bitmap)
        return false;
    layout->subtype = type.subtype;
    layout->biWidth = bitmap->biWidth;
    layout->biHeight = bitmap->biHeight;
    return true;
}

// A type that LayoutOf cannot read still replaces the type, while the layout stays that of the
// type before.
void InputState::Set(const AM_MEDIA_TYPE& agreed) {
    type.Set(agreed);
    LayoutOf(agreed, &layout);
}

Sample ReadSample(IMediaSample* sample, InputState* input, const RecordConfig& config) {
    Sample s;
    AM_MEDIA_TYPE* carried = nullptr;
    // This has to run before the layout is copied below, so that a sample carrying a new type is
    // already read with that type's layout. The carried type belongs to the caller and is freed
    // once both copies are made.
    if (sample->GetMediaType(&carried) == S_OK && carried) {
        s.typed = true;
        s.carried.Set(*carried);
        input->Set(*carried);
        DeleteMediaType(carried);
    }
    s.layout = input->layout;
    s.length = sample->GetActualDataLength();
    s.size = sample->GetSize();
    // The results are kept beside the times because a sample may have no times, or a start without
    // a stop.
    s.timeResult = sample->GetTime(&s.start, &s.stop);
    s.mediaTimeResult = sample->GetMediaTime(&s.mediaStart, &s.mediaStop);
    s.sync = sample->IsSyncPoint() == S_OK;
    s.discontinuity = sample->IsDiscontinuity() == S_OK;
    s.preroll = sample->IsPreroll() == S_OK;
    IMediaSample2* sample2 = nullptr;
    if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2))) && sample2) {
        AM_SAMPLE2_PROPERTIES properties{};
        if (SUCCEEDED(sample2->GetProperties(sizeof properties, reinterpret_cast<BYTE*>(&properties)))) {
            s.hasProperties = true;
            s.sampleFlags = properties.dwSampleFlags;
            s.typeSpecificFlags = properties.dwTypeSpecificFlags;
            s.streamId = properties.dwStreamId;
        }
        sample2->Release();
    }
    BYTE* data = nullptr;
    // Only bytes within the buffer are read: a sample that says it holds more
    // than its buffer (a filter's mistake) shows in its length and size alone.
    if (SUCCEEDED(sample->GetPointer(&data)) && data && s.length > 0 && s.length <= s.size) {
        if (config.keepBytes)
            s.bytes.assign(data, data + s.length);
        // The namer runs last, so it finds the length, flags and times already filled in.
        if (config.name)
            config.name(data, s.layout, &s);
    }
    return s;
}

// --- SampleLog ---

void SampleLog::Add(SinkEntry entry) {
    {
        // Counting and stamping share one lock. Samples before the first segment get 0, and those
        // after the second get 2.
        CAutoLock lock(&lock_);
        if (entry.event == SinkEvent::Segment)
            ++segments_;
        if (entry.event == SinkEvent::Sample)
            entry.sample.segment = segments_;
        entries_.push_back(std::move(entry));
    }
    // Called after the lock's scope has ended, so the lock is not held during the call.
    NoteActivity();
}

void SampleLog::AddSample(Sample sample) { Add(SinkEntry{SinkEvent::Sample, std::move(sample), 0}); }

void SampleLog::AddFlush() { Add(SinkEntry{SinkEvent::Flush, {}, 0}); }

void SampleLog::AddSegment(REFERENCE_TIME start) { Add(SinkEntry{SinkEvent::Segment, {}, start}); }

void SampleLog::AddEndOfStream() { Add(SinkEntry{SinkEvent::EndOfStream, {}, 0}); }

std::vector<SinkEntry> SampleLog::Entries() {
    CAutoLock lock(&lock_);
    return entries_;
}

std::vector<Sample> SampleLog::Samples() {
    CAutoLock lock(&lock_);
    std::vector<Sample> samples;
    for (const SinkEntry& entry : entries_) {
        if (entry.event == SinkEvent::Sample)
            samples.push_back(entry.sample);
    }
    return samples;
}

int SampleLog::SampleCount() {
    CAutoLock lock(&lock_);
    int count = 0;
    for (const SinkEntry& entry : entries_)
        count += entry.event == SinkEvent::Sample;
    return count;
}

int SampleLog::SamplesInSegment(int segment) {
    CAutoLock lock(&lock_);
    int count = 0;
    for (const SinkEntry& entry : entries_)
        count += entry.event == SinkEvent::Sample && entry.sample.segment == segment;
    return count;
}

int SampleLog::Segments() {
    CAutoLock lock(&lock_);
    return segments_;
}

int SampleLog::BadLengths() {
    CAutoLock lock(&lock_);
    int count = 0;
    // A bool adds 0 or 1, so a negative length and one above the buffer size each count once.
    for (const SinkEntry& entry : entries_)
        count +=
            entry.event == SinkEvent::Sample && (entry.sample.length < 0 || entry.sample.length > entry.sample.size);
    return count;
}

void SampleLog::Clear() {
    CAutoLock lock(&lock_);
    entries_.clear();
}

}  // namespace graphtest
