// CRefTime: a REFERENCE_TIME (100 ns units) with the base classes' conversions.
#pragma once

#include "platform/sdk.h"

constexpr LONGLONG MILLISECONDS = 1000;
constexpr LONGLONG NANOSECONDS = 1000000000;
constexpr LONGLONG UNITS = NANOSECONDS / 100;  // REFERENCE_TIME units per second

class CRefTime {
public:
    REFERENCE_TIME m_time = 0;

    CRefTime() = default;
    CRefTime(REFERENCE_TIME time) : m_time(time) {}

    operator REFERENCE_TIME() const { return m_time; }
    CRefTime& operator=(REFERENCE_TIME time) {
        m_time = time;
        return *this;
    }
    CRefTime& operator+=(const CRefTime& other) {
        m_time += other.m_time;
        return *this;
    }
    CRefTime& operator-=(const CRefTime& other) {
        m_time -= other.m_time;
        return *this;
    }

    // Rounded towards zero, as the base classes do.
    LONG Millisecs() const { return static_cast<LONG>(m_time / (UNITS / MILLISECONDS)); }
    LONGLONG GetUnits() const { return m_time; }
};
