// The program's stream source (tools/vantor: the video of MPEG files cut into
// samples as a splitter cuts them) as the decoder graphs use it: its pin
// counts every sample it fills as movement, and can attach its media type to
// every `reannounceEvery`-th sample as well (a format change that happens all
// the time). Bare samples carry neither times nor the sync-point flag (a
// source that knows nothing of the stream); the first of a segment is still a
// discontinuity.
#pragma once

#include <string>
#include <vector>

#include "stream_source.h"

namespace graphtest {

enum class SampleMarking { AsSplitter, Bare };

class StreamSource : public vantor::tool::CStreamSource {
public:
    // One reference for the caller; null with `*error` set when a file cannot be used.
    static StreamSource* Create(const std::vector<std::string>& paths, const vantor::tool::CutOption& cut,
                                std::string* error, int reannounceEvery = 0,
                                SampleMarking marking = SampleMarking::AsSplitter,
                                const vantor::tool::SourceOptions& options = {});

private:
    StreamSource() = default;
};

}  // namespace graphtest
