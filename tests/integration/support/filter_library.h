// The encoder and decoder filters made from the filter library linked into
// the test program, as their class factories make them (nothing registered).
#pragma once

#include "support/graph.h"

namespace graphtest {

// A new "Vantor Mpeg2 Encoder" / "Vantor Mpeg2 Decoder".
Ref<IBaseFilter> MakeEncoder();
Ref<IBaseFilter> MakeDecoder();

}  // namespace graphtest
