#pragma once

#include "TimeOfDay.h"

// Where the current local time of day comes from.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual TimeOfDay Now() = 0;
};
