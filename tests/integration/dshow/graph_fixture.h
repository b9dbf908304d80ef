// Graphs of our test filters, alone or with the runtime's Sample Grabber and
// Null Renderer, for the streaming, state and seeking tests.
#pragma once

#include "graph_helpers.h"

namespace dshowtest {

constexpr DWORD kTimeout = 10000;

// Checks that `samples` are frames first..last of a segment that starts at
// `segmentStart`, each intact and stamped as the source stamped it.
void ExpectFrames(const std::vector<Received>& samples, int first, int last, REFERENCE_TIME frameDuration,
                  REFERENCE_TIME segmentStart = 0, int syncEvery = 5);

// Polls `condition` until it holds or `timeoutMs` passes.
template <typename Condition>
bool WaitUntil(Condition condition, DWORD timeoutMs = kTimeout) {
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(2);
    }
    return true;
}

class GraphTest : public LeakCheckedTest {
protected:
    void TearDown() override;
    // Releases everything and starts afresh, for tables of graphs in one test.
    void Restart();

    // source -> copy -> our sink, connected directly.
    void BuildOurs(const SourceConfig& sourceConfig, const TransformConfig& transformConfig = {},
                   const SinkConfig& sinkConfig = {});
    // source -> copy -> Sample Grabber -> Null Renderer (which renders in real
    // time), connected through intelligent connect.
    void BuildWithRuntimeRenderer(const SourceConfig& sourceConfig);
    // The sink's record with runs of samples folded into one entry.
    std::vector<SinkEvent> SinkEvents();

    Graph graph;
    Ref<TestSource> source;
    Ref<CopyTransform> transform;
    Ref<RecordingSink> sink;
    GrabberCallback callback;
    Ref<IBaseFilter> grabber;
    Ref<IBaseFilter> nullRenderer;
};

}  // namespace dshowtest
