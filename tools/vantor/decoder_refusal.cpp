/*
 * Words the refusal from the sequence header alone: 4:4:4 gets its own reason, anything else one
 * general sentence.
 */
#include "decoder_refusal.h"

namespace vantor::tool {

std::string InputRefusal(const SequenceHeaderInfo& header) {
    if (header.chromaFormat == 3)
        return "the stream's pictures are 4:4:4, which the decoder does not decode (it takes 4:2:0 and 4:2:2)";
    return "the decoder refuses the stream's sequence header";
}

}  // namespace vantor::tool
