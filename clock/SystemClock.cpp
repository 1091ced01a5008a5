#include "SystemClock.h"

#include <cstdio>
#include <ctime>
#include <utility>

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
    , zones_(std::move(system), kFirstLookPatience, kIdleLook)
{
}

TimeOfDay SystemClock::Now()
{
    // The moment first: what follows may wait, up to the patience, for a look at the zone.
    const std::int64_t now = utcSeconds_();
    return zones_.Current(kLookPatience)->TimeOfDayAt(now);
}
