#pragma once

#include "SystemZone.h"
#include "WallClock.h"
#include "ZoneThread.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

// The system's real-time clock in the local time zone. The clock is read first; the zone is
// the one in force then, looked at again on the zone's own thread if that takes no more than
// kLookPatience, so that a zone changed while the program runs (a laptop that travels) shows
// from the next line, and a file system that hangs holds up no line. Never touches a file.
class SystemClock final : public WallClock {
public:
    static constexpr std::chrono::milliseconds kLookPatience{30};
    static constexpr std::chrono::milliseconds kFirstLookPatience{500};
    // Unasked looks: a stat and two variables a second, off the GUI thread.
    static constexpr std::chrono::milliseconds kIdleLook{1000};

    // The system's zone, found with the variables given, and clock; says on stderr why the
    // zone is UTC, if a file stands in the way at start.
    explicit SystemClock(ZoneVariables variables = ZoneVariables::FromProcess());
    // The zone as `system` has it, the time from `utcSeconds`.
    SystemClock(std::shared_ptr<ZoneSystem> system, std::function<std::int64_t()> utcSeconds);

    TimeOfDay Now() override;

    ZoneThread& Zones() { return zones_; }

private:
    std::function<std::int64_t()> utcSeconds_;
    ZoneThread zones_;
};
