// Breaking a filter's input connection takes its output connection down too:
// the downstream pin, then the filter's own output pin, through the graph.
#pragma once

#include "platform/sdk.h"

void DisconnectOutputWithInput(IFilterGraph* graph, IPin* output);
