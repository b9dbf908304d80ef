/*
 * Disconnects both ends of one connection; a null argument or unconnected pin changes nothing.
 */
#include "disconnect.h"

void DisconnectOutputWithInput(IFilterGraph* graph, IPin* output) {
    if (!graph || !output)
        return;
    IPin* downstream = nullptr;
    if (output->ConnectedTo(&downstream) == S_OK && downstream) {
        graph->Disconnect(downstream);
        graph->Disconnect(output);
        // Gives back the reference ConnectedTo added.
        downstream->Release();
    }
}
