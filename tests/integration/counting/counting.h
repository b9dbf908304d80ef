// What the counting tests share: a decoder graph (the program's stream source,
// the decoder filter of the filter library, a recorder that names every
// picture it gets, all from support/), the pictures
// an elementary stream holds in display order, the checks that a run of
// pictures or coded frames is whole, and the graph driven through pauses and
// stops at random points.
#pragma once

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/filter_library.h"
#include "support/grabber_recorder.h"
#include "support/graph.h"
#include "support/leak_check.h"
#include "support/process_usage.h"
#include "support/program_source.h"
#include "support/recording_sink.h"
#include "support/reference_pictures.h"

namespace countingtest {

using namespace graphtest;

// A decoded picture as a recorder took it (named by a PictureNamer).
using Picture = Sample;

constexpr REFERENCE_TIME kFrame = 400000;  // every stream here is 25 Hz

// A picture of an elementary stream: its place in display order and whether
// it is an I picture (its place in coding order is its index in the list).
struct CodedPicture {
    int display = 0;
    bool intra = false;
};
// Every picture of an MPEG-1/2 video elementary stream in coding order, its
// display place from the group's first picture and its temporal_reference.
std::vector<CodedPicture> CodedPictures(const std::string& path);
// Display index of the first I picture at coding place `from` or later; -1
// when there is none.
int NextKeyPicture(const std::vector<CodedPicture>& pictures, int from);

// Reference pictures first..last (by index), each once and in order, stamped
// k*D from 0 on, every one a sync point, the first (only) a discontinuity.
void ExpectPictures(const std::vector<Picture>& pictures, int first, int last);
// A stream cut short: pictures 0, 1, ... in order, none twice, none unknown.
void ExpectPrefix(const std::vector<Picture>& pictures, int frames);

class DecoderCountingTest : public LeakCheckedTest {
protected:
    void SetUp() override;
    void ReleaseAll() override;

    // stream source of `name` (test data) cut as `cut` says -> decoder -> a
    // recorder of YV12 that names each picture by ffmpeg's decode: the
    // tests' recording sink (which takes samples whatever the state), or
    // the runtime's Sample Grabber and Null Renderer (which holds a sample
    // while paused and renders on the clock).
    void Build(const std::string& name, int width, int height, const std::string& cut, bool runtimeRenderer = false,
               DWORD sinkDelayMs = 0);
    // The same with only the first `pictures` pictures (in coding order) of
    // the stream, and a sequence end code unless `cutOff`: a small stream for
    // the cuts that make a sample of every byte, or a stream that stops short.
    // The pictures must be the first ones in display order too (end the
    // prefix before a P or I picture).
    void BuildPrefix(const std::string& name, int width, int height, int pictures, const std::string& cut,
                     bool cutOff = false);
    std::string Path(const std::string& name) const;
    // What the recorder took, in order; every picture of the recording sink
    // knows its segment.
    std::vector<Picture> Pictures();
    int PictureCount();
    void ClearPictures();

    Stream stream;
    Graph graph;
    Ref<vantor::tool::CStreamSource> source;
    Ref<IBaseFilter> decoder;
    Ref<RecordingSink> sink;
    Ref<IBaseFilter> grabber;
    Ref<IBaseFilter> renderer;

private:
    void BuildFrom(const std::string& path, int width, int height, const std::string& cut, bool runtimeRenderer,
                   DWORD sinkDelayMs);

    std::string prefixPath_;  // a stream of our own, removed with the graph
    std::vector<std::vector<uint8_t>> reference_;
    std::unique_ptr<PictureIndex> index_;
    Ref<GrabberRecorder> recorder_;
};

// Pauses and runs the graph again at random points (0 to `maxDelayMs` apart)
// until `done` holds; false when a state change fails, or when nothing moved
// (no sample, no event) for the quiet period. The pauses themselves are the
// test's doing, not movement.
template <typename Done>
::testing::AssertionResult PauseAndRunUntil(Graph& graph, std::mt19937& random, DWORD maxDelayMs, Done done);

// Takes every queued event of the graph.
void DrainEvents(Graph& graph);

// Waits for the graph to reach `state` (it may run asynchronously).
::testing::AssertionResult ReachesState(Graph& graph, OAFilterState state);

using test::CurrentUsage;
using test::ProcessUsage;

// --- template ---

template <typename Done>
::testing::AssertionResult PauseAndRunUntil(Graph& graph, std::mt19937& random, DWORD maxDelayMs, Done done) {
    QuietWatch watch;
    int changes = 0;
    while (!done()) {
        if (watch.Stalled())
            return ::testing::AssertionFailure()
                   << "not done after " << changes << " pauses, and nothing moved for " << watch.QuietMs() << " ms";
        Sleep(random() % (maxDelayMs + 1));
        HRESULT hr = graph.control->Pause();
        if (FAILED(hr))
            return ::testing::AssertionFailure() << "Pause answered 0x" << std::hex << static_cast<unsigned long>(hr);
        ::testing::AssertionResult paused = ReachesState(graph, State_Paused);
        if (!paused)
            return paused;
        Sleep(random() % (maxDelayMs + 1));
        hr = graph.control->Run();
        if (FAILED(hr))
            return ::testing::AssertionFailure() << "Run answered 0x" << std::hex << static_cast<unsigned long>(hr);
        ++changes;
    }
    return ::testing::AssertionSuccess() << changes << " pauses";
}

}  // namespace countingtest
