// CDSFTimeStampTracker: the decoder filter makes the output times itself, from
// the input format's frame duration, from the duration of the first input
// sample, or, when neither gives one, from the input samples' own times.
// Output times are relative to the current segment: they restart at 0 on every
// streaming start and new segment.
//
// An input sample's time is its own; an MPEG1Packet sample that carries none
// takes the PTS of the first video packet that begins in it, counted from the
// first PTS that timed a sample since the streaming start, flush or new
// segment (so that the segment starts at 0; preroll samples time nothing), and
// lasts one frame of the stream's rate. A type
// without a usable AvgTimePerFrame whose sequence header gives a rate counts
// the pictures at that rate when the first sample has no time at all; a first
// sample with a time decides the mode as it always did.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "mediatype/em_media_type.h"
#include "platform/sdk.h"

enum TimingMode : int32_t {
    TimeStampsUnset = 0,
    TimeStampsFromFormat = 1,
    TimeStampsFromFirstSample = 2,
    TimeStampsFromInput = 3,
};

class CDSFTimeStampTracker {
public:
    // A duration is usable above 100 (10 microseconds).
    static constexpr REFERENCE_TIME kShortestDuration = 100;

    CDSFTimeStampTracker() = default;

    // Takes a new input type: the mode and duration from its AvgTimePerFrame,
    // the output clock back at 0. E_POINTER, E_FAIL (the copy failed).
    HRESULT SetInputType(const AM_MEDIA_TYPE* type);
    // A format change inside a stream: the new type's frame duration applies
    // from the next output on; the output clock and the queued times go on.
    HRESULT ChangeInputType(const AM_MEDIA_TYPE* type);
    // At a streaming start: the next sample is the first, the clock is at 0,
    // no queued times.
    void Restart();
    // A new segment: the clock goes back to 0.
    void NewSegment() {
        nextStartTime = 0;
        halfPeriodCarry_ = 0;
        ptsOrigin_.reset();
    }
    // A flush: the queued input times belong to samples that are gone.
    void Flush() {
        pendingTimes.clear();
        followsGap_.clear();
        gapPending_ = false;
        lastDuration_ = NO_TIME;
        ptsOrigin_.reset();
    }

    // Reads the times of an input sample where the mode needs them: the first
    // sample's duration, or every non-preroll sample's (start, stop) pair; a
    // sample without a time adds nothing. Fails only for a first sample without
    // a time when the type gives no rate either (GetTime's error).
    HRESULT OnInputSample(IMediaSample* sample);
    // Times for the next output picture. In TimeStampsFromInput a picture takes
    // the earliest queued input times that are due (see EarliestDueTimes); a
    // picture that finds none continues from the previous picture's stop with
    // that picture's duration (one input sample may hold several pictures).
    // `fields` is how many field periods the picture is shown for: 2 for a
    // frame, 3 for one whose first field is repeated (3:2 pulldown), so that
    // film flagged for a higher display rate keeps its real speed when the
    // times come from the frame duration; a half period is carried to the next
    // picture, so the time line stays exact.
    HRESULT NextOutputTimes(REFERENCE_TIME* start, REFERENCE_TIME* stop, int fields = 2);

    TimingMode Mode() const { return mode; }
    REFERENCE_TIME FrameDuration() const { return frameDuration; }
    size_t PendingTimes() const { return pendingTimes.size(); }

    TimingMode mode = TimeStampsUnset;
    CEMMediaType inputType;
    REFERENCE_TIME frameDuration = NO_TIME;
    REFERENCE_TIME nextStartTime = 0;
    bool firstSamplePending = true;
    std::deque<std::pair<REFERENCE_TIME, REFERENCE_TIME>> pendingTimes;

private:
    static bool Usable(REFERENCE_TIME d) { return d != NO_TIME && d > kShortestDuration; }

    struct InputTimes {
        REFERENCE_TIME start = 0;
        std::optional<REFERENCE_TIME> stop;  // none: the start alone is known
    };
    // The sample's own times, or its packets' PTS; false when it has neither.
    bool ReadInputTimes(IMediaSample* sample, InputTimes* times);
    std::optional<int64_t> PacketPts(IMediaSample* sample) const;
    REFERENCE_TIME PtsToTime(int64_t pts);
    void TakeTypeRate(const AM_MEDIA_TYPE* type);
    HRESULT QueueTimes(const InputTimes& times);
    // The queued times the next picture takes, or end() (pendingTimes not empty).
    std::deque<std::pair<REFERENCE_TIME, REFERENCE_TIME>>::iterator EarliestDueTimes();

    // The frame duration that the type's sequence header gives, or NO_TIME.
    REFERENCE_TIME headerDuration_ = NO_TIME;
    bool packetInput_ = false;
    // Beside each queued pair: samples whose pictures may not be shown came
    // before it, so its picture need not follow on from the last one shown.
    std::deque<bool> followsGap_;
    bool gapPending_ = false;
    // The PTS that counts as time 0.
    std::optional<int64_t> ptsOrigin_;

    // The last output times handed out in TimeStampsFromInput, to continue from.
    REFERENCE_TIME lastStop_ = 0;
    REFERENCE_TIME lastDuration_ = NO_TIME;
    // Half a frame duration owed to the next picture after an odd field count.
    REFERENCE_TIME halfPeriodCarry_ = 0;
};
