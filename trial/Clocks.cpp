#include "Clocks.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <ratio>
#include <utility>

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

namespace {

std::int64_t RealTimeSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

}  // namespace

SystemClock::SystemClock(ZoneVariables variables)
    : SystemClock(std::make_shared<SystemZone>(std::move(variables)), RealTimeSeconds)
{
    if (const std::string problem = zones_.Problem(); !problem.empty())
        std::fprintf(stderr, "Quirlex: %s; the log shows UTC until it can be read\n", problem.c_str());
}

SystemClock::SystemClock(std::shared_ptr<ZoneSystem> system, std::function<std::int64_t()> utcSeconds)
    : utcSeconds_(std::move(utcSeconds))
    , zones_(std::move(system), kFirstLookPatience)
{
}

TimeOfDay SystemClock::Now()
{
    // The moment first: what follows may wait, up to the patience, for a look at the zone.
    const std::int64_t now = utcSeconds_();
    return zones_.Current(kLookPatience)->TimeOfDayAt(now);
}
