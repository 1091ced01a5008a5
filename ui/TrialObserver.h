#pragma once

#include <cstdint>

// Watches the trials of a window, for the benchmark's timing trace. The shipped program has
// none.
class TrialObserver {
public:
    virtual ~TrialObserver() = default;

    // The green signal has been handed to the display server.
    virtual void GreenShown() = 0;
    // A trial ended with a measured reaction time: its two counter stamps, and how late the
    // timer's expiry was handled that turned the signal green.
    virtual void Measured(std::int64_t greenCount, std::int64_t responseCount, std::int64_t timerLatenessNs) = 0;
};
