// Closed captions as MPEG-2 video carries them in user data: EIA/CEA-608 byte
// pairs, each for field 1 or field 2 of a picture, parity bits as sent. (The
// codec layer has its own vantor::CaptionPair of the same shape: this layer
// sees nothing above it.)
#pragma once

#include <cstdint>

namespace UMC {

struct CaptionPair {
    uint8_t field = 1;  // 1 or 2 (ATSC A/53 cc_type 0 and 1)
    uint8_t bytes[2] = {};
};

}  // namespace UMC
