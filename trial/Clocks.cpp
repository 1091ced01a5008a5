#include "Clocks.h"

#include <chrono>
#include <ratio>

using Clock = std::chrono::steady_clock;
static_assert(Clock::is_steady);
static_assert(std::is_same_v<Clock::period, std::nano>, "ticks are expected to be nanoseconds");

std::int64_t SteadyCounter::Frequency()
{
    // A compile-time constant: this counter can never report a frequency of 0, so the
    // reaction time never divides by zero.
    return Clock::period::den / Clock::period::num;
}

std::int64_t SteadyCounter::Count()
{
    return Clock::now().time_since_epoch().count();
}
