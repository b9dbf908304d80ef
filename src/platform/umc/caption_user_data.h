// The closed captions of one access unit, read from its user data: ATSC A/53
// cc_data in the picture's user data (608 pairs only: cc_valid with cc_type 0
// or 1; DTVCC is left out) and DVD-style caption units in the group's user
// data ("CC" 0x01 0xF8), whose pairs cover the group's pictures in display
// order. User data is outside input: counts and lengths in it are checked
// against the bytes of its unit, and nothing is read past the unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/umc/captions.h"

namespace UMC {

struct UnitCaptions {
    bool hasGroup = false;     // a group header: the captions of the group before end here
    bool hasDvdGroup = false;  // a DVD caption unit followed it
    // The group's pairs, one a field in display order, two a picture.
    std::vector<CaptionPair> dvdFields;
    bool hasPicture = false;
    int temporalReference = 0;
    int pictureStructure = 3;           // 1 top field, 2 bottom field, 3 frame (also MPEG-1)
    std::vector<CaptionPair> a53Pairs;  // the picture's, in the order sent
};

// Scans the `size` bytes of one access unit (group or sequence header, then
// one picture, as the corrector cuts them; `bytes` may be null when size is 0).
void ReadUnitCaptions(const uint8_t* bytes, size_t size, UnitCaptions* out);

// One user data unit's bytes after its start code, up to the next start code:
// appends the 608 pairs an A/53 cc_data unit carries (none when the unit is
// another kind or its cc_count does not fit in it).
void ReadA53CcData(const uint8_t* data, size_t size, std::vector<CaptionPair>* pairs);

// Likewise for a DVD caption unit: its fields, with the field that the unit
// says comes first and alternating from there (some discs flag both fields as
// field 1). False when the unit is not one.
bool ReadDvdCaptions(const uint8_t* data, size_t size, std::vector<CaptionPair>* fields);

}  // namespace UMC
