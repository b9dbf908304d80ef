// Why the decoder would refuse a stream, in words the user can act on.
#pragma once

#include <string>

#include "sequence_header.h"

namespace vantor::tool {

// For a stream whose input type the decoder refused: its chroma format when the
// decoder has none for it (4:4:4), else the plain refusal.
std::string InputRefusal(const SequenceHeaderInfo& header);

}  // namespace vantor::tool
