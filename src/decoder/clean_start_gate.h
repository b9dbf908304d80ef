// After a gap in the input (a discontinuity), the pictures that predict from
// what the gap lost would be shown corrupt. The gate is told each access unit
// in coding order and answers whether its picture decodes from data after the
// gap alone: delivery resumes at the first I picture. The B pictures that
// follow that I picture before the next anchor predict from the previous group
// too, unless its group header says closed_gop; the second field of the I
// frame (a P field of the same temporal_reference) is not yet that anchor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/umc/media_data.h"

namespace vantor {

class CleanStartGate {
public:
    // Every picture is clean (the stream's start, or a sample upstream marks
    // as a point to resume from).
    void Open() { state_ = State::Open; }
    // A gap: wait for the stream's own next I picture.
    void Close() { state_ = State::WaitingForIntra; }
    bool IsOpen() const { return state_ == State::Open; }

    // The next unit in coding order (group or sequence header, then one
    // picture, as the corrector cuts them): true when its picture is clean.
    bool TakeUnit(UMC::FrameType type, const uint8_t* unit, size_t length);

private:
    enum class State { Open, WaitingForIntra, AfterIntra };

    bool TakeUnitAfterIntra(UMC::FrameType type, int temporalReference);

    State state_ = State::Open;
    bool leadingBClean_ = false;  // the resuming I picture's group is closed
    int intraTemporalReference_ = -1;
};

}  // namespace vantor
