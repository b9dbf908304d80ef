// Ties each access unit's closed captions to the picture it codes, through the
// engine's reorder delay: the unit gets a tag that travels with its picture
// (as the unit's mark does), and the captions come out with the picture, so in
// display order. DVD group captions are handed to the group's pictures by
// their temporal_reference; the second field of a field-picture pair adds its
// captions to the first field's frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/umc/caption_user_data.h"
#include "platform/umc/captions.h"

namespace UMC {

class CaptionTracker {
public:
    // Tag 0 is no picture's.
    static constexpr uint32_t kNoTag = 0;

    // The unit about to be decoded (its bytes are read during the call only);
    // the tag its picture will carry out of the decoder.
    uint32_t TakeUnit(const uint8_t* bytes, size_t size);
    // The picture tagged `tag` is handed out: its captions become the current
    // ones (none for kNoTag or a tag no longer held).
    void PictureOut(uint32_t tag);
    // Between pictures: no captions are current.
    void ClearCurrent() { current_.clear(); }
    const std::vector<CaptionPair>& Current() const { return current_; }
    // A flush or seek: nothing held survives.
    void Reset();

private:
    struct Held {
        uint32_t tag;
        std::vector<CaptionPair> pairs;
    };

    std::vector<CaptionPair> PairsOf(const UnitCaptions& unit) const;
    bool IsSecondField(const UnitCaptions& unit) const;
    uint32_t NextTag();

    std::deque<Held> held_;
    std::vector<CaptionPair> groupFields_;  // of the current group's DVD unit
    std::vector<CaptionPair> current_;
    uint32_t lastTag_ = kNoTag;
    bool firstFieldOpen_ = false;  // the last unit was a first field, awaiting its second
    int firstFieldReference_ = -1;
};

}  // namespace UMC
