#include "time_stamp_tracker.h"

#include <new>

HRESULT CDSFTimeStampTracker::SetInputType(const AM_MEDIA_TYPE* type) {
    inputType.Clear();
    mode = TimeStampsUnset;
    frameDuration = NO_TIME;
    firstSamplePending = true;
    nextStartTime = 0;
    lastDuration_ = NO_TIME;
    halfPeriodCarry_ = 0;
    if (!type)
        return E_POINTER;
    if (FAILED(inputType.Set(*type)))
        return E_FAIL;
    const REFERENCE_TIME d = inputType.GetAvgTimePerFrame();
    if (Usable(d)) {
        frameDuration = d;
        mode = TimeStampsFromFormat;
    } else {
        mode = TimeStampsFromFirstSample;
    }
    return S_OK;
}

HRESULT CDSFTimeStampTracker::ChangeInputType(const AM_MEDIA_TYPE* type) {
    if (!type)
        return E_POINTER;
    if (FAILED(inputType.Set(*type)))
        return E_FAIL;
    const REFERENCE_TIME d = inputType.GetAvgTimePerFrame();
    if (mode == TimeStampsUnset) {
        mode = Usable(d) ? TimeStampsFromFormat : TimeStampsFromFirstSample;
        frameDuration = Usable(d) ? d : NO_TIME;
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
    lastStop_ = 0;
    lastDuration_ = NO_TIME;
}

HRESULT CDSFTimeStampTracker::OnInputSample(IMediaSample* sample) {
    if (!sample)
        return E_POINTER;
    if (firstSamplePending) {
        if (mode == TimeStampsFromFirstSample) {
            REFERENCE_TIME start = 0, stop = 0;
            HRESULT hr = sample->GetTime(&start, &stop);
            if (FAILED(hr))
                return hr;  // the next sample is the first again
            const REFERENCE_TIME d = stop - start;
            if (Usable(d)) {
                frameDuration = d;
            } else {
                frameDuration = NO_TIME;
                mode = TimeStampsFromInput;
            }
        }
        firstSamplePending = false;
    }
    if (mode == TimeStampsFromInput && sample->IsPreroll() != S_OK) {
        REFERENCE_TIME start = 0, stop = 0;
        HRESULT hr = sample->GetTime(&start, &stop);
        if (FAILED(hr))
            return hr;
        if (start < stop) {
            try {
                pendingTimes.emplace_back(start, stop);
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
        }
    }
    return S_OK;
}

HRESULT CDSFTimeStampTracker::NextOutputTimes(REFERENCE_TIME* start, REFERENCE_TIME* stop, int fields) {
    if (!start || !stop)
        return E_POINTER;
    if (fields < 1)
        return E_INVALIDARG;
    *start = *stop = 0;
    if (mode == TimeStampsFromInput) {
        if (pendingTimes.empty()) {
            if (!Usable(lastDuration_))
                return E_FAIL;
            *start = lastStop_;
            *stop = lastStop_ + lastDuration_;
            lastStop_ = *stop;
            return S_OK;
        }
        const auto times = pendingTimes.front();
        pendingTimes.pop_front();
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
