// One EIA/CEA-608 closed-caption byte pair of a picture, for field 1 or field
// 2, parity bits as the stream sent them (what a Line 21 byte-pair sample
// carries).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantor {

struct CaptionPair {
    uint8_t field = 1;  // 1 or 2
    uint8_t bytes[2] = {};
};

// More than one picture's user data can carry (31 A/53 pairs in each of two
// fields, and a DVD block), so the layers that pass a picture's pairs on keep
// them in fixed room of this size: nothing is cut and nothing is allocated.
inline constexpr size_t kMaxPictureCaptions = 64;

}  // namespace vantor
