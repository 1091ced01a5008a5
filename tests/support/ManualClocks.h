#pragma once

#include "Clocks.h"

#include <cstdint>

// A counter that only moves when the test says so, in microsecond ticks.
class ManualCounter final : public PerformanceCounter {
public:
    std::int64_t Frequency() override { return 1'000'000; }
    std::int64_t Count() override { return now; }
    std::int64_t now = 1;
};

// A wall clock that always reads the same time of day.
class FixedClock final : public WallClock {
public:
    TimeOfDay Now() override { return now; }
    TimeOfDay now{14, 3, 27};
};
