#pragma once

#include "Clocks.h"
#include "SystemZone.h"
#include "ZoneWatch.h"

// The system's real-time clock in the local time zone, as it is at the moment of asking.
class SystemClock final : public WallClock {
public:
    TimeOfDay Now() override;

private:
    SystemZone zone_;
    ZoneWatch zoneWatch_{zone_};
};
