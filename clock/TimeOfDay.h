#pragma once

// A local wall-clock time of day.
struct TimeOfDay {
    int hour = 0;  // 0..23
    int minute = 0;
    int second = 0;  // 60 in a leap second
};
