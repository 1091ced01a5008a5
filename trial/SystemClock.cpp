#include "SystemClock.h"

#include <ctime>

TimeOfDay SystemClock::Now()
{
    // A zone changed while the program runs (a laptop that travels) shows from the next line.
    zoneWatch_.Refresh();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    return {local.tm_hour, local.tm_min, local.tm_sec};
}
