// What the tests' recorders (the recording sink, the Sample Grabber callback)
// keep of each sample: its bytes when asked, times, flags, properties, the
// media type it carried, and which picture it is, as a namer of the test's
// says; and the record itself, in order, with the flushes, new segments and
// ends of stream between the samples.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/dshow/streams.h"

namespace graphtest {

// How a picture lies in a sample: the type's subtype and bitmap.
struct Layout {
    GUID subtype = GUID_NULL;
    LONG biWidth = 0;
    LONG biHeight = 0;
};
// The layout of a VIDEOINFOHEADER or VIDEOINFOHEADER2 type; false (and
// `*layout` as it was) for others.
bool LayoutOf(const AM_MEDIA_TYPE& type, Layout* layout);

struct Sample {
    int index = -1;                // which picture it is, as the namer says; -1 for none
    bool intact = false;           // the namer found a whole picture in it
    std::vector<uint8_t> picture;  // what the namer kept of it
    std::vector<uint8_t> bytes;    // its bytes, when the recorder keeps them
    LONG length = 0;               // GetActualDataLength
    LONG size = 0;                 // GetSize
    HRESULT timeResult = E_FAIL;
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT mediaTimeResult = E_FAIL;
    LONGLONG mediaStart = 0, mediaStop = 0;
    bool sync = false, discontinuity = false, preroll = false;
    bool hasProperties = false;  // it answered IMediaSample2::GetProperties
    DWORD sampleFlags = 0;       // AM_SAMPLE2_PROPERTIES, through IMediaSample2
    DWORD typeSpecificFlags = 0;
    DWORD streamId = AM_STREAM_MEDIA;
    bool typed = false;  // the sample carried a media type
    CMediaType carried;  // that type (empty when it carried none)
    Layout layout;       // the layout in force for it
    int segment = 0;     // how many new segments came before it
};

// Names a sample's picture: sets index, intact and picture from its bytes
// (`data`, sample->length of them) laid out as `layout` says.
using Namer = std::function<void(const BYTE* data, const Layout& layout, Sample* sample)>;

struct RecordConfig {
    bool keepBytes = false;
    Namer name;         // none: the samples stay unnamed (index -1)
    DWORD delayMs = 0;  // a slow sink: each sample takes this long (the stream stays busy)
};

// What a recorder knows of its input: the type agreed, or the last one a sample carried.
struct InputState {
    CMediaType type;
    Layout layout;
    void Set(const AM_MEDIA_TYPE& agreed);
};

// What `sample` says about itself; a type it carries becomes `*input`'s.
Sample ReadSample(IMediaSample* sample, InputState* input, const RecordConfig& config);

enum class SinkEvent { Sample, Flush, Segment, EndOfStream };

struct SinkEntry {
    SinkEvent event;
    Sample sample;                    // for Sample
    REFERENCE_TIME segmentStart = 0;  // for Segment
};

// A recorder's record, from any thread. Each entry added counts as movement.
class SampleLog {
public:
    // The sample, numbered with the segments so far.
    void AddSample(Sample sample);
    void AddFlush();
    void AddSegment(REFERENCE_TIME start);
    void AddEndOfStream();

    std::vector<SinkEntry> Entries();
    std::vector<Sample> Samples();
    int SampleCount();
    // Samples of segment `segment` (counting new segments from 1).
    int SamplesInSegment(int segment);
    int Segments();
    // Samples whose actual length was not within their buffer.
    int BadLengths();
    // The entries go; the count of segments stays.
    void Clear();

private:
    void Add(SinkEntry entry);

    CCritSec lock_;
    std::vector<SinkEntry> entries_;
    int segments_ = 0;
};

}  // namespace graphtest
