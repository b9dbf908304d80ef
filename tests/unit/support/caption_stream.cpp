/*
 * Turns text into closed-caption byte pairs and splices them into an MPEG video elementary stream
 * as user data. The caption builders produce a flat list of pairs, ScheduleField1 spreads it over
 * pictures in display order, and the two insert functions write the script in A/53 form before a
 * picture's first slice or in DVD form after a group header. Both first scan the stream for start
 * codes, collect insertions by byte offset, and then copy the stream once with the units put in.
 * They can report the pairs that went in, indexed by display order, and TextOfPairs turns pairs
 * back into text.
 */
#include "support/caption_stream.h"

#include <algorithm>
#include <map>

namespace test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kPictureStartCode = 0x00;
constexpr uint8_t kLastSliceStartCode = 0xAF;
constexpr uint8_t kUserDataStartCode = 0xB2;
constexpr uint8_t kGroupStartCode = 0xB8;
constexpr size_t kMaxPairsPerUnit = 31;  // cc_count and caption_block_count are 5 bits

CcPair Pair(uint8_t field, uint8_t first, uint8_t second) {
    CcPair p;
    p.field = field;
    p.bytes[0] = WithOddParity(first);
    p.bytes[1] = WithOddParity(second);
    return p;
}

// Odd parity turns 0x00 into 0x80, so a null pair is sent as 0x80 0x80.
const CcPair kNullPair = Pair(1, 0x00, 0x00);

CcPair NullPair(uint8_t field) {
    CcPair p = kNullPair;
    p.field = field;
    return p;
}

// Misc control codes of channel 1, field 1 (first byte 0x14).
constexpr uint8_t kResumeCaptionLoading = 0x20;
constexpr uint8_t kRollUp2 = 0x25;
constexpr uint8_t kEraseDisplayed = 0x2C;
constexpr uint8_t kCarriageReturn = 0x2D;
constexpr uint8_t kEraseNonDisplayed = 0x2E;
constexpr uint8_t kEndOfCaption = 0x2F;
constexpr uint8_t kRow15Indent0 = 0x70;  // preamble address code, row 15, column 0

void AddControl(std::vector<CcPair>& pairs, uint8_t code) {
    pairs.push_back(Pair(1, 0x14, code));
    pairs.push_back(Pair(1, 0x14, code));
}

// Packs two characters into a pair and fills an odd end with 0x00: "HEY" becomes (H, E) and (Y,
// 0x00). Pair() keeps seven bits of each character.
void AddText(std::vector<CcPair>& pairs, const std::string& text) {
    for (size_t i = 0; i < text.size(); i += 2)
        pairs.push_back(Pair(1, static_cast<uint8_t>(text[i]), i + 1 < text.size() ? text[i + 1] : 0x00));
}

// Where the rewriter puts things: the start codes of the stream and, per
// picture and group, the positions and display indices they need.
struct PictureSite {
    // Zero means no slice was found. It cannot be a real position, since a picture start code
    // comes before the slice.
    size_t firstSlice = 0;  // where picture user data goes
    size_t display = 0;
};

struct GroupSite {
    size_t afterHeader = 0;  // where group user data goes
    // The number of pictures before this group in the stream, which is also the display index
    // where its own pictures begin.
    size_t firstDisplay = 0;
    size_t pictures = 0;
};

struct StreamSites {
    std::vector<PictureSite> pictures;
    std::vector<GroupSite> groups;
};

// The bound leaves room for the code byte, so callers may read es[at + 3] for any position
// returned. A prefix at the very end without its code byte is not reported.
std::vector<size_t> StartCodes(const Bytes& es) {
    std::vector<size_t> at;
    for (size_t i = 0; i + 3 < es.size(); ++i)
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1)
            at.push_back(i);
    return at;
}

// The 10-bit value has its upper eight bits in the first byte after the start code and its lower
// two at the top of the next: 0x01 0x40 gives 4 + 1 = 5. A picture header cut short counts as 0.
size_t TemporalReference(const Bytes& es, size_t pictureStart) {
    if (pictureStart + 5 >= es.size())
        return 0;
    return (static_cast<size_t>(es[pictureStart + 4]) << 2) | (es[pictureStart + 5] >> 6);
}

StreamSites FindSites(const Bytes& es) {
    StreamSites sites;
    const std::vector<size_t> codes = StartCodes(es);
    size_t picturesSoFar = 0;
    bool awaitingSlice = false;
    for (size_t k = 0; k < codes.size(); ++k) {
        const size_t at = codes[k];
        const uint8_t code = es[at + 3];
        if (code == kGroupStartCode) {
            GroupSite g;
            // The next start code of any kind ends the group header; with none left, the end of
            // the stream does.
            g.afterHeader = k + 1 < codes.size() ? codes[k + 1] : es.size();
            g.firstDisplay = picturesSoFar;
            sites.groups.push_back(g);
        } else if (code == kPictureStartCode) {
            PictureSite p;
            const size_t base = sites.groups.empty() ? 0 : sites.groups.back().firstDisplay;
            // Temporal references restart in each group, so the group's base is added: reference 2
            // in a group that follows 12 pictures is display index 14. Pictures before the first
            // group count from 0.
            p.display = base + TemporalReference(es, at);
            sites.pictures.push_back(p);
            if (!sites.groups.empty())
                ++sites.groups.back().pictures;
            ++picturesSoFar;
            awaitingSlice = true;
        } else if (code >= 0x01 && code <= kLastSliceStartCode && awaitingSlice) {
            sites.pictures.back().firstSlice = at;
            awaitingSlice = false;
        }
    }
    return sites;
}

// The offsets refer to the original stream and the multimap yields them in ascending order, so one
// forward copy is enough. Units at the same offset keep the order in which they were added.
Bytes WithInsertions(const Bytes& es, const std::multimap<size_t, Bytes>& insertions) {
    Bytes out;
    out.reserve(es.size() + insertions.size() * 64);
    size_t copied = 0;
    for (const auto& [at, bytes] : insertions) {
        out.insert(out.end(), es.begin() + copied, es.begin() + at);
        out.insert(out.end(), bytes.begin(), bytes.end());
        copied = at;
    }
    out.insert(out.end(), es.begin() + copied, es.end());
    return out;
}

// Past the end of the script this returns a shared empty list, so the reference stays valid for
// any index.
const PicturePairs& ScriptedPairs(const CaptionScript& script, size_t display) {
    static const PicturePairs kNone;
    return display < script.pictures.size() ? script.pictures[display] : kNone;
}

// The pair count shares a byte with two flag bits, so it must stay at 31 or below; the caller cuts
// the list first. Two pairs give 0xC2.
Bytes A53Unit(const PicturePairs& pairs) {
    Bytes u = {0x00,
               0x00,
               0x01,
               kUserDataStartCode,
               'G',
               'A',
               '9',
               '4',
               0x03,                                              // user_data_type_code: cc_data
               static_cast<uint8_t>(0x80 | 0x40 | pairs.size()),  // reserved, process_cc_data_flag, cc_count
               0xFF};                                             // em_data
    for (const CcPair& p : pairs) {
        const uint8_t ccType = p.field == 1 ? 0 : 1;
        u.push_back(static_cast<uint8_t>(0xF8 | 0x04 | ccType));  // marker_bits, cc_valid, cc_type
        u.push_back(p.bytes[0]);
        u.push_back(p.bytes[1]);
    }
    u.push_back(0xFF);  // marker_bits
    return u;
}

// A DVD block has room for one pair per field, so later pairs of the same field are dropped and a
// missing one becomes a null pair.
CcPair FirstOfField(const PicturePairs& pairs, uint8_t field) {
    for (const CcPair& p : pairs)
        if (p.field == field)
            return p;
    return NullPair(field);
}

// Each block must hold two pairs, field 1 first and then field 2, because both are read by index
// without a check. The count sits one bit up in its byte: 12 blocks give 0x98.
Bytes DvdUnit(const std::vector<PicturePairs>& blocks) {
    Bytes u = {0x00,
               0x00,
               0x01,
               kUserDataStartCode,
               'C',
               'C',
               0x01,
               0xF8,
               static_cast<uint8_t>(0x80 | (blocks.size() << 1))};  // odd field first, block count, no extra field
    for (const PicturePairs& block : blocks) {
        u.insert(u.end(), {0xFF, block[0].bytes[0], block[0].bytes[1]});
        u.insert(u.end(), {0xFE, block[1].bytes[0], block[1].bytes[1]});
    }
    return u;
}

}  // namespace

// Sets the top bit when the seven data bits hold an even number of ones: 0x14 has two and becomes
// 0x94, while 0x20 has one and stays. Each turn of the loop clears the lowest set bit.
uint8_t WithOddParity(uint8_t sevenBits) {
    uint8_t b = sevenBits & 0x7F;
    int ones = 0;
    for (uint8_t v = b; v; v &= v - 1)
        ++ones;
    return ones % 2 ? b : static_cast<uint8_t>(b | 0x80);
}

// The text is loaded into hidden memory, cleared beforehand, and shows when the final code swaps
// the memories. The four controls take 8 pairs, so "HELLO" needs 8 + 3 = 11.
std::vector<CcPair> PopOnCaption(const std::string& text) {
    std::vector<CcPair> pairs;
    AddControl(pairs, kResumeCaptionLoading);
    AddControl(pairs, kEraseNonDisplayed);
    AddControl(pairs, kRow15Indent0);
    AddText(pairs, text);
    AddControl(pairs, kEndOfCaption);
    return pairs;
}

// Roll-up text shows as it arrives, so no swap is needed; the closing carriage return scrolls the
// line up.
std::vector<CcPair> RollUpCaption(const std::string& text) {
    std::vector<CcPair> pairs;
    AddControl(pairs, kRollUp2);
    AddControl(pairs, kRow15Indent0);
    AddText(pairs, text);
    AddControl(pairs, kCarriageReturn);
    return pairs;
}

std::vector<CcPair> EraseDisplayedCaption() {
    std::vector<CcPair> pairs;
    AddControl(pairs, kEraseDisplayed);
    return pairs;
}

// Gives one field 1 pair to each picture from index first on, and null pairs elsewhere and in
// field 2. Pairs that do not fit before the last picture are dropped.
CaptionScript ScheduleField1(const std::vector<CcPair>& pairs, size_t pictures, size_t first) {
    CaptionScript script;
    script.pictures.resize(pictures);
    for (size_t i = 0; i < pictures; ++i) {
        // The first test must come first: the indices are unsigned, and i - first would wrap
        // around for earlier pictures.
        const bool scripted = i >= first && i - first < pairs.size();
        script.pictures[i] = {scripted ? pairs[i - first] : NullPair(1), NullPair(2)};
    }
    return script;
}

std::vector<uint8_t> InsertA53Captions(const std::vector<uint8_t>& es, const CaptionScript& script,
                                       std::vector<PicturePairs>* inserted) {
    const StreamSites sites = FindSites(es);
    std::multimap<size_t, Bytes> insertions;
    std::vector<PicturePairs> went(sites.pictures.size());
    for (const PictureSite& p : sites.pictures) {
        // A copy, so that cutting it to the unit's limit leaves the script as it was.
        PicturePairs pairs = ScriptedPairs(script, p.display);
        pairs.resize(std::min(pairs.size(), kMaxPairsPerUnit));
        // The last condition protects the write to went below: a stream with missing pictures can
        // have a display index beyond the number of pictures.
        if (pairs.empty() || p.firstSlice == 0 || p.display >= went.size())
            continue;
        insertions.emplace(p.firstSlice, A53Unit(pairs));
        went[p.display] = pairs;
    }
    if (inserted)
        *inserted = went;
    return WithInsertions(es, insertions);
}

std::vector<uint8_t> InsertDvdCaptions(const std::vector<uint8_t>& es, const CaptionScript& script,
                                       std::vector<PicturePairs>* inserted) {
    const StreamSites sites = FindSites(es);
    std::multimap<size_t, Bytes> insertions;
    std::vector<PicturePairs> went(sites.pictures.size());
    for (const GroupSite& g : sites.groups) {
        // One unit serves the whole group and its block count has 5 bits, so pictures beyond the
        // 31st of a group get no captions.
        const size_t count = std::min(g.pictures, kMaxPairsPerUnit);
        bool any = false;
        for (size_t k = 0; k < count; ++k)
            any = any || !ScriptedPairs(script, g.firstDisplay + k).empty();
        // A group without scripted pairs gets no unit. Once one picture has pairs, all those
        // counted get a block, with null pairs where needed, so a block's position tells its
        // picture.
        if (!any)
            continue;
        std::vector<PicturePairs> blocks;
        for (size_t k = 0; k < count; ++k) {
            const PicturePairs& pairs = ScriptedPairs(script, g.firstDisplay + k);
            blocks.push_back({FirstOfField(pairs, 1), FirstOfField(pairs, 2)});
            if (g.firstDisplay + k < went.size())
                went[g.firstDisplay + k] = blocks.back();
        }
        insertions.emplace(g.afterHeader, DvdUnit(blocks));
    }
    if (inserted)
        *inserted = went;
    return WithInsertions(es, insertions);
}

// Reads field 1 only and strips parity. In a control pair such as 0x14 0x70 the first byte is
// below 0x20, so the pair is left at once and 0x70 is not taken for a letter. The 0x00 that fills
// an odd end is dropped the same way.
std::string TextOfPairs(const std::vector<CcPair>& pairs) {
    std::string text;
    for (const CcPair& p : pairs) {
        if (p.field != 1)
            continue;
        for (uint8_t b : p.bytes) {
            const uint8_t c = b & 0x7F;
            if (c >= 0x20)
                text.push_back(static_cast<char>(c));
            else
                break;  // a control code takes the whole pair
        }
    }
    return text;
}

}  // namespace test
