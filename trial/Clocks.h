#pragma once

#include <cstdint>

// A monotonic high-resolution tick counter.
class PerformanceCounter {
public:
    virtual ~PerformanceCounter() = default;

    // Ticks per second.
    virtual std::int64_t Frequency() = 0;
    // The current tick count.
    virtual std::int64_t Count() = 0;
};
