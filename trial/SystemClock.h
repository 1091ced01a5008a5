#pragma once

#include "WallClock.h"

// The system's real-time clock in the local time zone.
class SystemClock final : public WallClock {
public:
    TimeOfDay Now() override;
};
