#include "time_stamp_tracker.h"

#include <algorithm>
#include <new>

#include "mediatype/input_frame_duration.h"
#include "mpeg/system_packet.h"

namespace {

constexpr int64_t kPtsWrap = int64_t{1} << 33;
// Times of later pictures that may wait while a picture without one is shown.
constexpr size_t kMostTimesAhead = 4;

// pts - origin on the 33-bit clock, taken the short way round: pictures
// before the origin in display order (B pictures after an I picture) come out
// negative, and a wrap of the clock between the two changes nothing.
int64_t PtsDelta(int64_t pts, int64_t origin) {
    int64_t delta = (pts - origin) % kPtsWrap;
    if (delta < 0)
        delta += kPtsWrap;
    return delta >= kPtsWrap / 2 ? delta - kPtsWrap : delta;
}

}  // namespace

void CDSFTimeStampTracker::TakeTypeRate(const AM_MEDIA_TYPE* type) {
    headerDuration_ = SequenceHeaderFrameDuration(*type);
    packetInput_ = IsEqualGUID(type->subtype, MEDIASUBTYPE_MPEG1Packet);
}

HRESULT CDSFTimeStampTracker::SetInputType(const AM_MEDIA_TYPE* type) {
    inputType.Clear();
    mode = TimeStampsUnset;
    frameDuration = NO_TIME;
    firstSamplePending = true;
    nextStartTime = 0;
    lastDuration_ = NO_TIME;
    halfPeriodCarry_ = 0;
    headerDuration_ = NO_TIME;
    packetInput_ = false;
    ptsOrigin_.reset();
    if (!type)
        return E_POINTER;
    if (FAILED(inputType.Set(*type)))
        return E_FAIL;
    TakeTypeRate(type);
    const REFERENCE_TIME d = inputType.GetAvgTimePerFrame();
    if (Usable(d)) {
        frameDuration = d;
        mode = TimeStampsFromFormat;
    } else {
        mode = TimeStampsFromFirstSample;
        // Until the first sample measures one; without one, for good.
        if (Usable(headerDuration_))
            frameDuration = headerDuration_;
    }
    return S_OK;
}

HRESULT CDSFTimeStampTracker::ChangeInputType(const AM_MEDIA_TYPE* type) {
    if (!type)
        return E_POINTER;
    if (FAILED(inputType.Set(*type)))
        return E_FAIL;
    TakeTypeRate(type);
    const REFERENCE_TIME d = inputType.GetAvgTimePerFrame();
    if (mode == TimeStampsUnset) {
        mode = Usable(d) ? TimeStampsFromFormat : TimeStampsFromFirstSample;
        frameDuration = Usable(d) ? d : (Usable(headerDuration_) ? headerDuration_ : NO_TIME);
    } else if (Usable(d) && mode != TimeStampsFromInput) {
        frameDuration = d;
        mode = TimeStampsFromFormat;
    }
    return S_OK;
}

void CDSFTimeStampTracker::Restart() {
    firstSamplePending = true;
    nextStartTime = 0;
    halfPeriodCarry_ = 0;
    pendingTimes.clear();
    followsGap_.clear();
    gapPending_ = false;
    lastStop_ = 0;
    lastDuration_ = NO_TIME;
    ptsOrigin_.reset();
}

std::optional<int64_t> CDSFTimeStampTracker::PacketPts(IMediaSample* sample) const {
    if (!packetInput_)
        return std::nullopt;
    BYTE* bytes = nullptr;
    if (FAILED(sample->GetPointer(&bytes)) || !bytes)
        return std::nullopt;
    // The buffer bounds what may be read, whatever length the sample claims.
    const LONG length = std::min(sample->GetActualDataLength(), sample->GetSize());
    if (length <= 0)
        return std::nullopt;
    return vantor::mpeg::FirstVideoPacketPts(bytes, static_cast<size_t>(length));
}

REFERENCE_TIME CDSFTimeStampTracker::PtsToTime(int64_t pts) {
    if (!ptsOrigin_)
        ptsOrigin_ = pts;
    // 90 kHz to 100 ns: 1000 / 9.
    return PtsDelta(pts, *ptsOrigin_) * 1000 / 9;
}

bool CDSFTimeStampTracker::ReadInputTimes(IMediaSample* sample, InputTimes* times) {
    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT hr = sample->GetTime(&start, &stop);
    if (hr == S_OK) {
        times->start = start;
        times->stop = stop;
        return true;
    }
    if (hr == VFW_S_NO_STOP_TIME) {
        times->start = start;
        times->stop.reset();
        return true;
    }
    const std::optional<int64_t> pts = PacketPts(sample);
    if (!pts)
        return false;
    times->start = PtsToTime(*pts);
    times->stop.reset();
    return true;
}

HRESULT CDSFTimeStampTracker::OnInputSample(IMediaSample* sample) {
    if (!sample)
        return E_POINTER;
    if (firstSamplePending) {
        if (mode == TimeStampsFromFirstSample) {
            REFERENCE_TIME start = 0, stop = 0;
            const HRESULT hr = sample->GetTime(&start, &stop);
            if (hr == S_OK && Usable(stop - start)) {
                frameDuration = stop - start;
            } else if (hr == S_OK || hr == VFW_S_NO_STOP_TIME || PacketPts(sample)) {
                // A time without a duration: the samples' times drive the output.
                frameDuration = NO_TIME;
                mode = TimeStampsFromInput;
            } else if (!Usable(headerDuration_)) {
                return FAILED(hr) ? hr : E_FAIL;  // the next sample is the first again
            }
        }
        firstSamplePending = false;
    }
    if (mode != TimeStampsFromInput)
        return S_OK;
    // The pictures of such samples may never be shown: the next shown picture's
    // times need not follow on from the last.
    if (sample->IsPreroll() == S_OK || sample->IsDiscontinuity() == S_OK)
        gapPending_ = true;
    if (sample->IsPreroll() == S_OK)
        return S_OK;
    InputTimes times;
    if (!ReadInputTimes(sample, &times))
        return S_OK;  // a sample without a time: its pictures continue the time line
    return QueueTimes(times);
}

HRESULT CDSFTimeStampTracker::QueueTimes(const InputTimes& times) {
    REFERENCE_TIME stop = 0;
    if (times.stop) {
        stop = *times.stop;
    } else {
        // A start alone lasts one frame of the stream, as far as anything says.
        const REFERENCE_TIME d = Usable(headerDuration_) ? headerDuration_ : lastDuration_;
        if (!Usable(d))
            return S_OK;
        stop = times.start + d;
    }
    if (times.start >= stop)
        return S_OK;
    try {
        pendingTimes.emplace_back(times.start, stop);
        try {
            followsGap_.push_back(gapPending_);
        } catch (const std::bad_alloc&) {
            pendingTimes.pop_back();
            throw;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    gapPending_ = false;
    return S_OK;
}

// Pictures leave in display order, their samples came in coding order: the
// queue is not in time order when each picture's sample has its own time (an
// I P B B stream stamped on every picture would be shown 0, 3, 1, 2 frames on
// from the oldest). The earliest times are this picture's unless they lie
// beyond its slot: then this picture had none (several pictures in one sample)
// and they belong to a later one, which it must not take. They are taken all
// the same where the time line cannot go on: at the first picture, after a
// preroll or discontinuous sample (pictures in between may not have been
// shown), and when more later times wait than the picture the decoder holds
// back and the packets a source sends ahead of their pictures explain (the
// input times jumped forward).
std::deque<std::pair<REFERENCE_TIME, REFERENCE_TIME>>::iterator CDSFTimeStampTracker::EarliestDueTimes() {
    const auto earliest = std::min_element(pendingTimes.begin(), pendingTimes.end(),
                                           [](const auto& a, const auto& b) { return a.first < b.first; });
    const size_t at = static_cast<size_t>(earliest - pendingTimes.begin());
    const bool followsGap = at < followsGap_.size() && followsGap_[at];
    if (!Usable(lastDuration_) || followsGap || pendingTimes.size() > kMostTimesAhead)
        return earliest;
    return earliest->first <= lastStop_ + lastDuration_ / 2 ? earliest : pendingTimes.end();
}

HRESULT CDSFTimeStampTracker::NextOutputTimes(REFERENCE_TIME* start, REFERENCE_TIME* stop, int fields) {
    if (!start || !stop)
        return E_POINTER;
    if (fields < 1)
        return E_INVALIDARG;
    *start = *stop = 0;
    if (mode == TimeStampsFromInput) {
        const auto earliest = pendingTimes.empty() ? pendingTimes.end() : EarliestDueTimes();
        if (earliest == pendingTimes.end()) {
            if (!Usable(lastDuration_))
                return E_FAIL;
            *start = lastStop_;
            *stop = lastStop_ + lastDuration_;
            lastStop_ = *stop;
            return S_OK;
        }
        const auto times = *earliest;
        const auto at = earliest - pendingTimes.begin();
        if (at < static_cast<std::ptrdiff_t>(followsGap_.size()))
            followsGap_.erase(followsGap_.begin() + at);
        pendingTimes.erase(earliest);
        if (times.first >= times.second)
            return E_FAIL;
        *start = times.first;
        *stop = times.second;
        lastStop_ = times.second;
        lastDuration_ = times.second - times.first;
        return S_OK;
    }
    if (!Usable(frameDuration))
        return E_FAIL;
    // In half frame durations, so that a repeated field's half period is not lost.
    const REFERENCE_TIME halves = frameDuration * fields + halfPeriodCarry_;
    halfPeriodCarry_ = halves % 2;
    *start = nextStartTime;
    nextStartTime += halves / 2;
    *stop = nextStartTime;
    return S_OK;
}
