#include "platform/umc/caption_tracker.h"

namespace UMC {
namespace {

constexpr int kFramePicture = 3;
// Units whose picture never comes out (damaged, or dropped by libavcodec)
// would be held for ever; far more than any reorder delay stays in flight.
constexpr size_t kMaxHeldUnits = 64;
constexpr uint32_t kMaxTag = 0x7FFFFFFF;  // tags ride in the upper half of a non-negative pts

}  // namespace

uint32_t CaptionTracker::NextTag() {
    lastTag_ = lastTag_ >= kMaxTag ? 1 : lastTag_ + 1;
    return lastTag_;
}

bool CaptionTracker::IsSecondField(const UnitCaptions& unit) const {
    return firstFieldOpen_ && unit.pictureStructure != kFramePicture && unit.temporalReference == firstFieldReference_;
}

std::vector<CaptionPair> CaptionTracker::PairsOf(const UnitCaptions& unit) const {
    std::vector<CaptionPair> pairs = unit.a53Pairs;
    const size_t first = static_cast<size_t>(unit.temporalReference) * 2;
    for (size_t i = first; i < first + 2 && i < groupFields_.size(); ++i)
        pairs.push_back(groupFields_[i]);
    return pairs;
}

uint32_t CaptionTracker::TakeUnit(const uint8_t* bytes, size_t size) {
    UnitCaptions unit;
    ReadUnitCaptions(bytes, size, &unit);
    if (unit.hasGroup)
        groupFields_ = unit.dvdFields;
    if (!unit.hasPicture)
        return NextTag();
    if (IsSecondField(unit)) {
        firstFieldOpen_ = false;
        // The frame's DVD pairs came with its first field. Both fields carry
        // one tag, whichever unit's the decoder stamps the frame with.
        if (!held_.empty() && held_.back().tag == lastTag_)
            held_.back().pairs.insert(held_.back().pairs.end(), unit.a53Pairs.begin(), unit.a53Pairs.end());
        return lastTag_;
    }
    firstFieldOpen_ = unit.pictureStructure != kFramePicture;
    firstFieldReference_ = unit.temporalReference;
    Held entry{NextTag(), PairsOf(unit)};
    if (held_.size() == kMaxHeldUnits)
        held_.pop_front();
    held_.push_back(std::move(entry));
    return held_.back().tag;
}

void CaptionTracker::PictureOut(uint32_t tag) {
    current_.clear();
    if (tag == kNoTag)
        return;
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (it->tag == tag) {
            current_ = std::move(it->pairs);
            held_.erase(it);
            return;
        }
    }
}

void CaptionTracker::Reset() {
    held_.clear();
    groupFields_.clear();
    current_.clear();
    firstFieldOpen_ = false;
    firstFieldReference_ = -1;
}

}  // namespace UMC
