// Allocation-failure sweeps: a job is first run unarmed to count the
// allocations it makes through vantor::AllocationFaults, then once for every
// n up to that count with the n-th allocation failing (and, for a sample of n,
// every allocation from the n-th on). The caller checks each failing run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/allocation.h"
#include "platform/sdk.h"

namespace sweep {

struct FaultPoint {
    uint64_t failAt = 0;
    bool sticky = false;
};

inline std::string Describe(const FaultPoint& p) {
    return "allocation " + std::to_string(p.failAt) + (p.sticky ? " and every later one" : " only");
}

// Arms the switch until Disarm or the end of the scope (failAt 0 only counts);
// what it saw stays readable afterwards.
class ArmedScope {
public:
    explicit ArmedScope(const FaultPoint& p) { vantor::AllocationFaults::Arm(p.failAt, p.sticky); }
    ~ArmedScope() { Disarm(); }
    void Disarm() {
        if (armed_) {
            triggered_ = vantor::AllocationFaults::Triggered();
            count_ = vantor::AllocationFaults::Count();
            vantor::AllocationFaults::Disarm();
            armed_ = false;
        }
    }
    bool Triggered() {
        Disarm();
        return triggered_;
    }
    uint64_t Count() {
        Disarm();
        return count_;
    }

private:
    bool armed_ = true;
    bool triggered_ = false;
    uint64_t count_ = 0;
};

// The allocations one unarmed run of `job` makes.
template <typename Job>
uint64_t CountAllocations(Job&& job) {
    vantor::AllocationFaults::Disarm();
    job();
    const uint64_t count = vantor::AllocationFaults::Count();
    vantor::AllocationFaults::Disarm();
    return count;
}

// Every allocation once, and every `stickyEvery`-th (from the first) for good.
inline std::vector<FaultPoint> FaultPoints(uint64_t count, uint64_t stickyEvery = 3) {
    std::vector<FaultPoint> points;
    for (uint64_t n = 1; n <= count; ++n) {
        points.push_back({n, false});
        if (stickyEvery && (n - 1) % stickyEvery == 0)
            points.push_back({n, true});
    }
    return points;
}

// For jobs small enough to check themselves: `job`(point) runs and checks one
// job armed at `point` and answers the allocations it saw; the unarmed run
// (failAt 0) gives the count.
template <typename Job>
void SweepEveryAllocation(Job&& job) {
    const uint64_t count = job(FaultPoint{});
    ASSERT_GT(count, 0u);
    for (const FaultPoint& p : FaultPoints(count, 1)) {
        SCOPED_TRACE(Describe(p));
        job(p);
    }
}

}  // namespace sweep
