// `vantor encode`, run in-process over an encoder codec object (the native
// build; on Windows the same job runs in a DirectShow graph).
#pragma once

#include "command_line.h"

namespace vantor::tool {

// Encodes as `options` say; messages go to stderr. Answers the exit code.
int RunNativeEncode(const EncodeOptions& options);

}  // namespace vantor::tool
