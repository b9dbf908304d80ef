// Runs a built graph of the runtime's filter graph manager until its stream
// completes or fails, then stops it. Waits on the graph's events rather than
// WaitForCompletion, which the runtime here answers stale after a first run.
#pragma once

#include <functional>
#include <string>

#include "platform/sdk.h"

#include <control.h>

namespace vantor::tool {

enum class GraphEnd {
    Completed,  // EC_COMPLETE
    Aborted,    // an error or user abort: `failure` says which
    NotRun,     // the graph would not run, or its events could not be read: `error` says why
};

struct GraphRun {
    GraphEnd end = GraphEnd::NotRun;
    HRESULT failure = S_OK;
    std::string error;
    double seconds = 0;  // from Run to the end
};

// `tick` runs on this thread a few times a second while the graph runs (for a
// progress line).
GraphRun RunGraphToCompletion(IMediaControl* control, IMediaEvent* events, const std::function<void()>& tick);

}  // namespace vantor::tool
