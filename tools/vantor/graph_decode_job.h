// `vantor decode` in a DirectShow graph of the runtime's filter graph manager:
// the program's source, the decoder filter, the program's sink (Windows).
#pragma once

#include "command_line.h"

namespace vantor::tool {

// Decodes as `options` say; messages go to stderr. Answers the exit code
// (0, or 1 when the job failed). COM must be initialised (multithreaded).
int RunGraphDecode(const DecodeOptions& options);

}  // namespace vantor::tool
