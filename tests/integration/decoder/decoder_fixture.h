// A decoder graph under test: the program's stream source, the decoder of
// VantorMpeg2Codec.ax (the module beside the test program) and a sink, in a
// graph of the runtime's graph manager. Each test leaves no object of ours or
// of the module alive.
#pragma once

#include <string>
#include <vector>

#include "support/grabber_recorder.h"
#include "support/graph.h"
#include "support/leak_check.h"
#include "support/process_usage.h"
#include "support/program_source.h"
#include "support/recording_sink.h"
#include "support/reference_pictures.h"
#include "type_changing_allocator.h"

namespace decodertest {

using namespace graphtest;

using test::CurrentUsage;
using test::ProcessUsage;

// A decoded picture as a recorder took it (named by a PictureNamer).
using Picture = Sample;

constexpr REFERENCE_TIME kFrame = 400000;  // every test stream is 25 Hz

// A new decoder filter from VantorMpeg2Codec.ax beside the test program.
Ref<IBaseFilter> MakeModuleDecoder();
// Registers that module in the (test's own) prefix; idempotent.
HRESULT RegisterModule();
// The module's DllCanUnloadNow: S_OK once none of its objects is alive.
HRESULT ModuleCanUnload();

class DecoderGraphTest : public LeakCheckedTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Releases the graph and every filter.
    void ReleaseAll() override;

    // Adds a source of `paths` and the decoder; connects the source to it.
    void AddSourceAndDecoder(const std::vector<std::string>& paths, const vantor::tool::CutOption& cut = {});
    // source -> decoder -> a recording sink of `format`, connected directly.
    void BuildWithSink(const std::vector<std::string>& paths, Format format, const PictureRecording& recording,
                       const vantor::tool::CutOption& cut = {}, IMemAllocator* allocator = nullptr);
    // source -> decoder -> a recording sink set up as `config` says, connected directly.
    void BuildWithSinkConfig(const std::vector<std::string>& paths, const SinkConfig& config);
    // A recording sink set up as `config` says, added and connected to the decoder.
    void AddAndConnectSink(const SinkConfig& config);
    // Run, then wait for EC_COMPLETE.
    void RunToCompletion();

    Graph graph;
    SampleMarking sourceMarking = SampleMarking::AsSplitter;  // of the next source added
    vantor::tool::SourceOptions sourceOptions;                // of the next source added
    Ref<vantor::tool::CStreamSource> source;
    Ref<IBaseFilter> decoder;
    Ref<RecordingSink> sink;
};

std::string StreamPath(const std::string& name);

// Pictures first..last of `reference` (by index), stamped k*D from 0 on as the
// decoder stamps them, every one a sync point and not preroll, the first one
// (only) a discontinuity.
void ExpectSegment(const std::vector<Picture>& pictures, int first, int last);

}  // namespace decodertest
