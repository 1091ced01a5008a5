#pragma once

#include "Clocks.h"

#include <string>
#include <string_view>

// The long time format of the user's locale, reduced to what the log's time text uses:
// hour (with a leading zero only where the locale asks for one), separator, two-digit
// minutes, separator, two-digit seconds, and the AM/PM designator on a 12-hour clock.
// Where the locale puts a different text after each field (時, 分, 秒), the separator is ':'.
// All texts are UTF-8.
struct TimeFormat {
    bool twelveHour = false;
    bool leadingZero = true;
    std::string separator = ":";
    bool designatorFirst = false;
    std::string am;
    std::string pm;

    // Reads a C library time format such as "%H:%M:%S" or "%I:%M:%S %p". timeFormatAmPm
    // stands in for "%r". A format that names no hour followed by minutes is read as the
    // 24-hour "%H:%M:%S".
    static TimeFormat FromPosix(std::string_view timeFormat, std::string_view timeFormatAmPm, std::string am,
                                std::string pm);
    // The format of the current LC_TIME locale, converted from its character set.
    static TimeFormat FromCurrentLocale();

    // The time text.
    std::string Text(const TimeOfDay& time) const;
};
