// Closed captions put into test streams: EIA/CEA-608 text as byte pairs
// (pop-on and roll-up, odd parity), and a rewriter that inserts them into an
// MPEG-2 video elementary stream, either as ATSC A/53 cc_data in each
// picture's user data or as DVD-style user data after each group-of-pictures
// header. Pairs are scripted per picture in display order; the rewriter finds
// a picture's display position from its temporal_reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct CcPair {
    uint8_t field = 1;  // 1 or 2
    uint8_t bytes[2] = {};
    bool operator==(const CcPair& o) const {
        return field == o.field && bytes[0] == o.bytes[0] && bytes[1] == o.bytes[1];
    }
    bool operator!=(const CcPair& o) const { return !(*this == o); }
};

using PicturePairs = std::vector<CcPair>;

// The pairs of each picture in display order; pictures past the end get none.
struct CaptionScript {
    std::vector<PicturePairs> pictures;
};

// `sevenBits` with bit 7 set or clear so that the byte has an odd number of ones.
uint8_t WithOddParity(uint8_t sevenBits);

// Field-1 (channel CC1) pairs. Control codes go twice, as broadcasters send
// them. Text is plain ASCII from the 608 basic set, two characters a pair.
std::vector<CcPair> PopOnCaption(const std::string& text);   // load, then flip onto the screen
std::vector<CcPair> RollUpCaption(const std::string& text);  // two-row roll-up, then carriage return
std::vector<CcPair> EraseDisplayedCaption();

// One field-1 pair a picture from display picture `first` on, for a stream of
// `pictures` pictures; every other field-1 slot and every field-2 slot holds
// the null pair 0x80 0x80, so each picture carries exactly {field 1, field 2}
// (what both insertion forms can carry).
CaptionScript ScheduleField1(const std::vector<CcPair>& pairs, size_t pictures, size_t first = 0);

// The stream with an A/53 cc_data user data unit (before the first slice) in
// every picture whose script entry has pairs (at most 31 a picture).
// `inserted`, when given, receives what went in, per picture in display order.
std::vector<uint8_t> InsertA53Captions(const std::vector<uint8_t>& es, const CaptionScript& script,
                                       std::vector<PicturePairs>* inserted = nullptr);

// The stream with a DVD caption unit ("CC" 0x01 0xF8, field 1 first) after
// every group-of-pictures header whose pictures have scripted pairs: one block
// a picture in display order, the script's first field-1 and field-2 pair of
// that picture or the null pair 0x80 0x80. `inserted` as above.
std::vector<uint8_t> InsertDvdCaptions(const std::vector<uint8_t>& es, const CaptionScript& script,
                                       std::vector<PicturePairs>* inserted = nullptr);

// The text that the field-1 pairs spell (parity stripped, control codes and
// nulls skipped): what a caption decoder shows, without layout.
std::string TextOfPairs(const std::vector<CcPair>& pairs);

}  // namespace test
