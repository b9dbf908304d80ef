#include "decoder/clean_start_gate.h"

#include "mpeg/start_codes.h"

namespace vantor {

namespace {

using mpeg::FindStartCodeOf;
using mpeg::kNoStartCode;

// group_of_pictures_header: time_code (25 bits), closed_gop, broken_link.
bool GroupIsClosed(const uint8_t* unit, size_t pictureAt) {
    const size_t group = FindStartCodeOf(unit, pictureAt, mpeg::kGroupStartCode);
    if (group == kNoStartCode || pictureAt - group < 8)
        return false;
    // Bytes 0 to 3 are the start code; the 25 time_code bits fill bytes 4 to 6 and the top bit of
    // byte 7, so closed_gop is 0x40 there.
    return (unit[group + 7] & 0x40) != 0;
}

// temporal_reference: the picture header's first 10 bits; -1 when cut short.
int TemporalReference(const uint8_t* unit, size_t length, size_t pictureAt) {
    if (pictureAt == kNoStartCode || length - pictureAt < 6)
        return -1;
    // Eight bits, then the top two of the next byte: 0x01, 0x40 gives 4 | 1 = 5.
    return (unit[pictureAt + 4] << 2) | (unit[pictureAt + 5] >> 6);
}

}  // namespace

bool CleanStartGate::TakeUnit(UMC::FrameType type, const uint8_t* unit, size_t length) {
    if (state_ == State::Open)
        return true;
    const size_t pictureAt = unit ? FindStartCodeOf(unit, length, mpeg::kPictureStartCode) : kNoStartCode;
    const int temporalReference = TemporalReference(unit, length, pictureAt);
    if (state_ == State::AfterIntra)
        return TakeUnitAfterIntra(type, temporalReference);
    if (type != UMC::I_PICTURE || pictureAt == kNoStartCode)
        return false;
    state_ = State::AfterIntra;
    leadingBClean_ = GroupIsClosed(unit, pictureAt);
    intraTemporalReference_ = temporalReference;
    return true;
}

bool CleanStartGate::TakeUnitAfterIntra(UMC::FrameType type, int temporalReference) {
    // The state stays as it is, so each further leading B picture gets the same answer.
    if (type == UMC::B_PICTURE)
        return leadingBClean_;
    // The check for >= 0 keeps two unreadable references, both -1, from matching as fields of one
    // frame.
    const bool secondField =
        type == UMC::P_PICTURE && temporalReference >= 0 && temporalReference == intraTemporalReference_;
    if (!secondField)
        state_ = State::Open;
    return true;
}

}  // namespace vantor
