#pragma once

#include "TimeOfDay.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// A local time zone, read once and never changed: the time of day at an instant is worked out
// from memory alone, with the C library's rules for the same zone file or TZ text, so the
// thread that asks never touches the file system and never waits for the thread that reads.
class ZoneRules {
public:
    // Zone files beyond this are refused unread: the largest real one is a few kilobytes.
    static constexpr std::int64_t kMaxFileBytes = 1 << 20;

    // Universal time, as the C library falls back to.
    static ZoneRules Utc();
    // A TZ text such as "CET-1CEST,M3.5.0,M10.5.0/3" or "JST-9"; none if it names no zone.
    static std::optional<ZoneRules> FromPosix(std::string_view text);
    // The contents of a zone file (TZif); none if they are not one.
    static std::optional<ZoneRules> FromFile(std::string_view bytes);
    // The zone TZ's text names when no file can be read for it: its rule, else UTC.
    static ZoneRules FromTzWithoutFile(const std::optional<std::string_view>& tz);

    // Local time at a number of seconds since the epoch.
    TimeOfDay TimeOfDayAt(std::int64_t utcSeconds) const;
    // Seconds east of UTC there, leap seconds not counted.
    std::int32_t OffsetAt(std::int64_t utcSeconds) const;

    // The rule of a TZ text: a standard and possibly a daylight-saving offset, and the day and
    // time each begins.
    struct Change {
        enum Kind { kJulianNoLeap, kDayOfYear, kMonthWeekDay } kind = kMonthWeekDay;
        int day = 0;  // Jn: 1..365; n: 0..365; Mm.w.d: weekday 0..6
        int week = 0;  // 1..5, 5 the last
        int month = 0;  // 1..12
        std::int32_t time = 2 * 3600;  // local seconds after midnight, may be negative
    };
    struct Rule {
        std::int32_t standard = 0;  // seconds east of UTC
        std::int32_t daylight = 0;
        bool hasDaylight = false;
        Change start;
        Change end;
    };

private:
    struct LocalType {
        std::int32_t offset = 0;
        bool daylight = false;
    };
    struct Leap {
        std::int64_t at = 0;
        std::int64_t correction = 0;
    };
    struct Local {
        std::int32_t offset = 0;
        std::int64_t leapCorrection = 0;
        int leapHit = 0;
    };
    Local LocalAt(std::int64_t utcSeconds) const;

    std::vector<std::int64_t> transitions_;
    std::vector<std::uint8_t> typeAfter_;  // one per transition
    std::vector<LocalType> types_;
    std::vector<Leap> leaps_;
    // A TZ text's rule alone, or a file's for instants after its last transition.
    std::optional<Rule> rule_;
    bool fromFile_ = false;
};
