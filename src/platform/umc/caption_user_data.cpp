/*
 * Walks the start codes of one MPEG video unit and collects its picture header values and
 * closed-caption pairs. The walk keeps a place that decides how user data is read: as DVD captions
 * after a group header, as A/53 captions after the first picture header, and otherwise not at all.
 * The readers check a segment's length before they touch its bytes, so a segment that is too short
 * leaves the output as it was.
 */
#include "platform/umc/caption_user_data.h"

#include <cstring>

#include "mpeg/start_codes.h"

namespace UMC {
namespace {

namespace mpeg = vantor::mpeg;

constexpr size_t kStartCodeSize = 4;
constexpr uint8_t kA53Identifier[] = {'G', 'A', '9', '4'};
constexpr uint8_t kA53CcDataType = 0x03;
constexpr size_t kA53PairsOffset = 7;  // identifier, type code, flags and cc_count, em_data
constexpr uint8_t kDvdIdentifier[] = {'C', 'C', 0x01, 0xF8};
constexpr size_t kDvdFieldsOffset = 5;
constexpr size_t kBytesPerTriplet = 3;

enum class Place { BeforePicture, AfterGroup, AfterPicture, InSlices };

void ReadPictureHeader(const uint8_t* p, size_t size, UnitCaptions* out) {
    out->hasPicture = true;
    // Ten bits across two bytes: 0x01, 0x40 gives 4 | 1 = 5.
    if (size >= 2)
        out->temporalReference = (p[0] << 2) | (p[1] >> 6);
}

void ReadExtension(const uint8_t* p, size_t size, UnitCaptions* out) {
    // extension_start_code_identifier and four f_codes, then
    // intra_dc_precision (2 bits) and picture_structure (2 bits).
    if (size >= 3 && (p[0] >> 4) == mpeg::kPictureCodingExtensionId)
        out->pictureStructure = p[2] & 0x03;
}

void ReadUserData(Place place, const uint8_t* p, size_t size, UnitCaptions* out) {
    // A/53 pairs of several segments add up, but once a DVD block has been recognised, later ones
    // are skipped.
    if (place == Place::AfterPicture)
        ReadA53CcData(p, size, &out->a53Pairs);
    else if (place == Place::AfterGroup && !out->hasDvdGroup)
        out->hasDvdGroup = ReadDvdCaptions(p, size, &out->dvdFields);
}

}  // namespace

void ReadA53CcData(const uint8_t* data, size_t size, std::vector<CaptionPair>* pairs) {
    if (size < kA53PairsOffset || std::memcmp(data, kA53Identifier, sizeof kA53Identifier) != 0 ||
        data[4] != kA53CcDataType)
        return;
    const bool processCcData = (data[5] & 0x40) != 0;
    // Size 13 leaves room for (13 - 7) / 3 = 2 triplets, so a count of 3 yields no pairs.
    const size_t ccCount = data[5] & 0x1F;
    // A count the unit cannot hold means the unit is damaged: which bytes are
    // pairs cannot be told, so none are taken.
    if (!processCcData || ccCount > (size - kA53PairsOffset) / kBytesPerTriplet)
        return;
    for (size_t i = 0; i < ccCount; ++i) {
        const uint8_t* t = data + kA53PairsOffset + i * kBytesPerTriplet;
        const bool ccValid = (t[0] & 0x04) != 0;
        const uint8_t ccType = t[0] & 0x03;
        if (!ccValid || ccType > 1)
            continue;  // padding, or DTVCC
        CaptionPair pair;
        pair.field = static_cast<uint8_t>(ccType + 1);
        pair.bytes[0] = t[1];
        pair.bytes[1] = t[2];
        pairs->push_back(pair);
    }
}

bool ReadDvdCaptions(const uint8_t* data, size_t size, std::vector<CaptionPair>* fields) {
    if (size < kDvdFieldsOffset || std::memcmp(data, kDvdIdentifier, sizeof kDvdIdentifier) != 0)
        return false;
    const bool field1First = (data[4] & 0x80) != 0;
    // The low bit adds a single field to the count of field pairs: 0x87 declares 3 * 2 + 1 = 7
    // fields, field 1 first.
    const size_t declared = ((data[4] >> 1) & 0x1F) * 2 + (data[4] & 0x01);
    const size_t present = (size - kDvdFieldsOffset) / kBytesPerTriplet;
    // Unlike the A/53 reader, a count beyond the segment's end still yields the fields that are
    // present.
    for (size_t i = 0; i < declared && i < present; ++i) {
        const uint8_t* f = data + kDvdFieldsOffset + i * kBytesPerTriplet;
        if ((f[0] & 0xFE) != 0xFE)
            break;  // not a field marker: the rest is not caption data
        CaptionPair pair;
        // Fields alternate from the one that comes first: without the field 1 flag, entries 0, 1,
        // 2 are fields 2, 1, 2.
        pair.field = (i % 2 == 0) == field1First ? 1 : 2;
        pair.bytes[0] = f[1];
        pair.bytes[1] = f[2];
        fields->push_back(pair);
    }
    // True means the identifier matched, even if no field was added.
    return true;
}

void ReadUnitCaptions(const uint8_t* bytes, size_t size, UnitCaptions* out) {
    *out = UnitCaptions();
    // User data ahead of the first group or picture header is ignored.
    Place place = Place::BeforePicture;
    for (size_t at = mpeg::FindStartCode(bytes, size); at != mpeg::kNoStartCode;) {
        const uint8_t code = bytes[at + 3];
        const size_t body = at + kStartCodeSize;
        const size_t next = mpeg::FindStartCode(bytes, size, body);
        const size_t length = (next == mpeg::kNoStartCode ? size : next) - body;
        const uint8_t* p = bytes + body;
        if (code == mpeg::kGroupStartCode) {
            out->hasGroup = true;
            place = Place::AfterGroup;
        } else if (code == mpeg::kPictureStartCode && !out->hasPicture) {
            ReadPictureHeader(p, length, out);
            place = Place::AfterPicture;
        } else if (code == mpeg::kExtensionStartCode && place == Place::AfterPicture) {
            ReadExtension(p, length, out);
        } else if (code == mpeg::kUserDataStartCode) {
            ReadUserData(place, p, length, out);
        } else if (mpeg::IsSliceStartCode(code) || code == mpeg::kPictureStartCode) {
            // A second picture header also lands here, so the first one's values stand and user
            // data behind it is not read.
            place = Place::InSlices;
        }
        at = next;
    }
}

}  // namespace UMC
