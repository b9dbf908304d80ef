// One EIA/CEA-608 closed-caption byte pair of a picture, for field 1 or field
// 2, parity bits as the stream sent them (what a Line 21 byte-pair sample
// carries).
#pragma once

#include <cstdint>

namespace vantor {

struct CaptionPair {
    uint8_t field = 1;  // 1 or 2
    uint8_t bytes[2] = {};
};

}  // namespace vantor
