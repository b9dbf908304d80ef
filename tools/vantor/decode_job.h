// `vantor decode`, run in-process over the decoder codec object (the native
// build; on Windows the same job runs in a DirectShow graph).
#pragma once

#include "command_line.h"

namespace vantor::tool {

// Decodes as `options` say; messages go to stderr. Answers the exit code.
int RunNativeDecode(const DecodeOptions& options);

}  // namespace vantor::tool
