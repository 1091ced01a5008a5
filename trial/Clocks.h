#pragma once

#include "WallClock.h"

#include <cstdint>

// Where the trial's times come from: a tick counter for the reaction time, a wall clock (from
// the clock's room) for the time of day in the log.

// A monotonic high-resolution tick counter.
class PerformanceCounter {
public:
    virtual ~PerformanceCounter() = default;

    // Ticks per second.
    virtual std::int64_t Frequency() = 0;
    // The current tick count.
    virtual std::int64_t Count() = 0;
};

// The system's monotonic clock (CLOCK_MONOTONIC) in nanosecond ticks.
class SteadyCounter final : public PerformanceCounter {
public:
    std::int64_t Frequency() override;
    std::int64_t Count() override;
};
