// Caption user data is outside input: any bytes, cut anywhere into units, must
// neither crash the reader nor make it read past a unit (each unit is an exact
// heap copy, so the sanitizers see any read past its end), and the tracker
// must hand out only pairs it was given.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "mpeg/start_codes.h"
#include "platform/umc/caption_tracker.h"

namespace {

// The pieces that start at each picture start code, the first from the start.
std::vector<std::pair<size_t, size_t>> Units(const uint8_t* data, size_t size) {
    namespace mpeg = vantor::mpeg;
    std::vector<std::pair<size_t, size_t>> units;
    size_t from = 0;
    while (from < size) {
        size_t next = mpeg::FindStartCodeOf(data, size, mpeg::kPictureStartCode, from + 4);
        if (next == mpeg::kNoStartCode)
            next = size;
        units.emplace_back(from, next - from);
        from = next;
    }
    return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UMC::CaptionTracker tracker;
    std::vector<uint32_t> tags;
    size_t pairsIn = 0;
    for (const auto& [offset, length] : Units(data, size)) {
        std::unique_ptr<uint8_t[]> unit(new uint8_t[length ? length : 1]);
        if (length)
            std::memcpy(unit.get(), data + offset, length);
        UMC::UnitCaptions captions;
        UMC::ReadUnitCaptions(length ? unit.get() : nullptr, length, &captions);
        pairsIn += captions.a53Pairs.size() + 2;  // at most two DVD fields a picture
        tags.push_back(tracker.TakeUnit(length ? unit.get() : nullptr, length));
    }
    // Out of order, as a reorder delay hands pictures out.
    size_t pairsOut = 0;
    for (size_t i = 0; i < tags.size(); ++i) {
        tracker.PictureOut(tags[(i ^ 1) < tags.size() ? (i ^ 1) : i]);
        pairsOut += tracker.Current().size();
        for (const UMC::CaptionPair& p : tracker.Current())
            if (p.field != 1 && p.field != 2)
                std::abort();
    }
    if (pairsOut > pairsIn)
        std::abort();
    tracker.Reset();
    return 0;
}
