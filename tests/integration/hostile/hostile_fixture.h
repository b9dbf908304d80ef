// A hostile graph under test: the tests' push source, the filter under test
// (decoder or encoder, from the filter library) and the shared recording sink
// as a probe, in a graph of the runtime's graph manager; media types whose
// format blocks sit in guarded memory; the small streams the cases are made
// of. Every test leaves no object of ours alive and no sample of ours held.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hostile_filters.h"
#include "support/filter_library.h"
#include "support/graph.h"
#include "support/leak_check.h"
#include "support/recording_sink.h"

namespace hostile {

using graphtest::Graph;
using graphtest::MakeDecoder;
using graphtest::MakeEncoder;
using graphtest::RecordingSink;
using graphtest::Ref;
using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 8;
constexpr REFERENCE_TIME kFrame = 400000;

// An MPEG-2 stream of kFrames pictures (I, P and B) of kWidth x kHeight, and its
// sequence header (with extension) as a format block carries it.
const Bytes& Mpeg2Stream();
const Bytes& SequenceHeader();
// One raw YV12 picture of kWidth x kHeight.
const Bytes& RawFrame();

// The bytes of a format block and the fields of the AM_MEDIA_TYPE around it.
struct TypeDraft {
    GUID majortype = MEDIATYPE_Video;
    GUID subtype = GUID_NULL;
    GUID formattype = GUID_NULL;
    Bytes block;
    // cbFormat as stated; -1: block.size(). Only block.size() bytes exist.
    long statedSize = -1;
    bool noBlock = false;  // pbFormat null whatever cbFormat says
};

// The decoder's usual input: Video / MPEG-2 / MPEG2VIDEOINFO with the header.
TypeDraft Mpeg2Input();
// The same as MPEG1VIDEOINFO under the MPEG-1 payload subtype.
TypeDraft Mpeg1Input();
// The encoder's usual input: Video / YV12 / VIDEOINFOHEADER.
TypeDraft Yv12Input();

// Where the bitmap header and sequence header sit in the blocks above.
BITMAPINFOHEADER& BitmapOf(TypeDraft& draft);
void SetSequenceHeader(TypeDraft& draft, const Bytes& header, DWORD statedLength);

// The type of `draft` with its block exactly at the end of guarded pages.
class HostileType {
public:
    explicit HostileType(const TypeDraft& draft);
    const AM_MEDIA_TYPE* Get() const { return &type_; }
    ULONG StatedSize() const { return type_.cbFormat; }

private:
    GuardedBytes block_;
    AM_MEDIA_TYPE type_{};
};

// The stream cut into samples of `cut` bytes, the first one stamped.
std::vector<SampleScript> CutStream(const Bytes& stream, size_t cut);
// kFrames raw frames, stamped one frame apart.
std::vector<SampleScript> RawFrames();
// `count` bytes that contain no start code.
Bytes Garbage(size_t count, uint32_t seed);

struct RunResult {
    std::vector<HRESULT> pushes;  // each sample's Receive answer
    HRESULT endOfStream = E_FAIL;
    bool completed = false;       // EC_COMPLETE came
    std::vector<HRESULT> aborts;  // EC_ERRORABORT codes
    HRESULT stop = E_FAIL;        // the graph's Stop, waited for
};

class HostileGraphTest : public graphtest::LeakCheckedTest {
protected:
    void SetUp() override;
    void ReleaseAll() override;

    // source(the type of `draft`) -> `under`; the connection's answer.
    HRESULT ConnectInput(Ref<IBaseFilter> under, const TypeDraft& draft);
    // filter -> a probe sink of Video/`subtype` (GUID_NULL: any), with
    // `allocator` offered; it counts samples, and those whose actual length
    // is not within their buffer.
    HRESULT ConnectOutput(const GUID& subtype, IMemAllocator* allocator = nullptr);
    // Runs the graph, pushes `samples` and end of stream from a thread of its
    // own (a hang ends the program), waits for completion and stops.
    RunResult RunWith(const std::vector<SampleScript>& samples);

    std::unique_ptr<HostileType> type;  // outlives the source, which offers it
    Graph graph;
    Ref<PushSource> source;
    Ref<IBaseFilter> filter;
    Ref<RecordingSink> sink;

private:
    long samplesBefore_ = 0;
};

std::string Hex(HRESULT hr);
// Every heap of the process still in order: a write past a block that no
// guard page caught shows here, in the test that made it.
bool HeapsAreWhole();

}  // namespace hostile
