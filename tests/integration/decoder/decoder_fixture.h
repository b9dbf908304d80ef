// A decoder graph under test: the program's source, the module's decoder and
// a sink, in a graph of the runtime's graph manager. Each test leaves no
// object of ours or of the module alive.
#pragma once

#include <string>
#include <vector>

#include "recording_filters.h"

namespace decodertest {

constexpr REFERENCE_TIME kFrame = 400000;  // every test stream is 25 Hz

class DecoderGraphTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Releases the graph and every filter.
    void ReleaseAll();

    // Adds a source of `paths` and the decoder; connects the source to it.
    void AddSourceAndDecoder(const std::vector<std::string>& paths, const vantor::tool::CutOption& cut = {});
    // source -> decoder -> a recording sink of `format`, connected directly.
    void BuildWithSink(const std::vector<std::string>& paths, Format format, const Recording& recording,
                       const vantor::tool::CutOption& cut = {}, IMemAllocator* allocator = nullptr);
    // Run, then wait for EC_COMPLETE.
    void RunToCompletion();

    Graph graph;
    Ref<vantor::tool::CStreamSource> source;
    Ref<IBaseFilter> decoder;
    Ref<RecordingSink> sink;

private:
    LONG objectsBefore_ = 0;
};

std::string StreamPath(const std::string& name);

// Pictures first..last of `reference` (by index), stamped k*D from 0 on as the
// decoder stamps them, every one a sync point and not preroll, the first one
// (only) a discontinuity.
void ExpectSegment(const std::vector<Picture>& pictures, int first, int last);

}  // namespace decodertest
