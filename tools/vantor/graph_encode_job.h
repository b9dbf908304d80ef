// `vantor encode` in a DirectShow graph of the runtime's filter graph manager:
// the program's raw source, the encoder filter, the program's file sink (Windows).
#pragma once

#include "command_line.h"

namespace vantor::tool {

// Encodes as `options` say; messages go to stderr. Answers the exit code
// (0, or 1 when the job failed). COM must be initialised (multithreaded).
int RunGraphEncode(const EncodeOptions& options);

}  // namespace vantor::tool
