// Graphs of the shared frame source and recording sink around the tests' copy
// transform, alone or with the runtime's Sample Grabber and Null Renderer, for
// the tests of our base classes. Their frames are the indexed ones: every
// sample tells which frame it holds and whether it is intact.
#pragma once

#include <vector>

#include "copy_transform.h"
#include "support/frame_source.h"
#include "support/grabber_recorder.h"
#include "support/graph.h"
#include "support/indexed_frames.h"
#include "support/leak_check.h"
#include "support/recording_sink.h"

namespace dshowtest {

using graphtest::FillIndexedFrame;
using graphtest::FrameSource;
using graphtest::GrabberRecorder;
using graphtest::Graph;
using graphtest::GraphEvent;
using graphtest::IndexedFrameType;
using graphtest::IsConnected;
using graphtest::kIndexedFrameBytes;
using graphtest::LeakCheckedTest;
using graphtest::MakeNullRenderer;
using graphtest::MakeSampleGrabber;
using graphtest::OnAbort;
using graphtest::PinOf;
using graphtest::Query;
using graphtest::RecordingSink;
using graphtest::Ref;
using graphtest::Sample;
using graphtest::SinkEntry;
using graphtest::SinkEvent;
using graphtest::WaitUntil;

// The source of these tests: the indexed frames, 10 of 20 ms, every 5th a sync point.
struct SourceConfig : graphtest::SourceConfig {
    SourceConfig() : graphtest::SourceConfig(graphtest::IndexedFrames()) {}
};

// A sink that takes the indexed frames (Video/RGB32/VideoInfo) and names each
// sample by its frame; each sample takes `delayMs` (a slow writer).
graphtest::SinkConfig FrameSink(DWORD delayMs = 0);
// The same record for the Sample Grabber's callback.
graphtest::RecordConfig RecordFrames();

// Checks that `samples` are frames first..last of a segment that starts at
// `segmentStart`, each intact and stamped as the source stamped it.
void ExpectFrames(const std::vector<Sample>& samples, int first, int last, REFERENCE_TIME frameDuration,
                  REFERENCE_TIME segmentStart = 0, int syncEvery = 5);

// The indices of `samples`; first..last inclusive.
std::vector<int> Indices(const std::vector<Sample>& samples);
std::vector<int> Range(int first, int last);

class GraphTest : public LeakCheckedTest {
protected:
    void ReleaseAll() override;
    // Releases everything and starts afresh, for tables of graphs in one test.
    void Restart();

    // source -> copy -> our sink, connected directly.
    void BuildOurs(const SourceConfig& sourceConfig, const TransformConfig& transformConfig = {},
                   DWORD sinkDelayMs = 0);
    // source -> copy -> Sample Grabber -> Null Renderer (which renders in real
    // time), connected through intelligent connect.
    void BuildWithRuntimeRenderer(const SourceConfig& sourceConfig);
    // The sink's record with runs of samples folded into one entry.
    std::vector<SinkEvent> SinkEvents();

    Graph graph;
    Ref<FrameSource> source;
    Ref<CopyTransform> transform;
    Ref<RecordingSink> sink;
    Ref<GrabberRecorder> callback{GrabberRecorder::Create(RecordFrames())};
    Ref<IBaseFilter> grabber;
    Ref<IBaseFilter> nullRenderer;
};

}  // namespace dshowtest
