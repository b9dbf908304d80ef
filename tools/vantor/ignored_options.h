// Options that the chosen stream type's encoder takes but does not act on: the
// program still runs, and says so, so that nobody believes a stream was coded
// as they asked when it was not.
#pragma once

#include <string>
#include <vector>

#include "command_line.h"

namespace vantor::tool {

// What the program drives: the codec object itself (the native program) or
// the encoder filter through its interfaces (the Windows program), which
// reach fewer settings.
enum class EncoderRoute { CodecObject, Filter };

// One line per such option given, each "vantor: warning: --OPTION ...", in
// the order of the usage text.
std::vector<std::string> IgnoredOptionWarnings(const EncodeOptions& options, EncoderRoute route);

// Writes them to stderr.
void WarnAboutIgnoredOptions(const EncodeOptions& options, EncoderRoute route);

}  // namespace vantor::tool
