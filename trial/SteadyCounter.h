#pragma once

#include "Clocks.h"

// The system's monotonic clock (CLOCK_MONOTONIC) in nanosecond ticks.
class SteadyCounter final : public PerformanceCounter {
public:
    std::int64_t Frequency() override;
    std::int64_t Count() override;
};
