/*
 * Checks how POSIX time formats become the text of a time of day. The table feeds format strings
 * and designators straight to TimeFormat::FromPosix, and one further test reads them from the C
 * locale through FromCurrentLocale. Both then compare what Text writes.
 */
#include "TimeFormat.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

struct FormatCase {
    const char* name;
    const char* tFmt;
    // The format that "%r" in tFmt stands for; a 24-hour tFmt leaves it unused.
    const char* tFmtAmPm;
    const char* am;
    const char* pm;
    TimeOfDay time;
    const char* text;
};

// Locale formats as the C library gives them, so no locale needs to be installed.
const FormatCase kCases[] = {
    {"24h with leading zero", "%H:%M:%S", "", "", "", {14, 3, 27}, "14:03:27"},
    {"24h morning", "%H:%M:%S", "", "", "", {9, 5, 0}, "09:05:00"},
    {"24h via %T", "%T", "", "", "", {0, 0, 0}, "00:00:00"},
    {"24h without leading zero", "%k:%M:%S", "", "", "", {9, 5, 7}, "9:05:07"},
    {"24h glibc no-pad flag", "%-H:%M:%S", "", "", "", {7, 59, 59}, "7:59:59"},
    {"another separator", "%H.%M.%S", "", "", "", {23, 59, 1}, "23.59.01"},
    {"12h designator after", "%r", "%I:%M:%S %p", "AM", "PM", {14, 3, 27}, "02:03:27 PM"},
    {"12h midnight", "%r", "%I:%M:%S %p", "AM", "PM", {0, 10, 0}, "12:10:00 AM"},
    {"12h noon", "%I:%M:%S %p", "", "AM", "PM", {12, 0, 0}, "12:00:00 PM"},
    {"12h no leading zero", "%l:%M:%S %p", "", "AM", "PM", {9, 30, 0}, "9:30:00 AM"},
    {"12h designator before", "%p %I:%M:%S", "", "AM", "PM", {15, 4, 5}, "PM 03:04:05"},
    {"12h designator before, own words", "%p %-I:%M:%S", "", "上午", "下午", {8, 4, 5}, "上午 8:04:05"},
    {"lower-case designator", "%I:%M:%S %P", "", "AM", "PM", {18, 0, 0}, "06:00:00 pm"},
    {"24h locale ignores its designators", "%H:%M:%S", "%I:%M:%S %p", "AM", "PM", {18, 0, 0}, "18:00:00"},
    {"unit sign after each field", "%H時%M分%S秒", "", "", "", {14, 3, 27}, "14:03:27"},
    {"unit signs with blanks", "%H시 %M분 %S초", "", "", "", {8, 35, 21}, "08:35:21"},
    {"unit signs, designator first", "%p %I時%M分%S秒 %Z", "", "上午", "下午", {14, 3, 27}, "下午 02:03:27"},
    {"no seconds repeats the separator", "kl. %H.%M %z", "", "", "", {14, 3, 27}, "14.03.27"},
    {"unfamiliar shape reads as %H:%M:%S", "%s", "", "", "", {8, 1, 2}, "08:01:02"},
};

// The text keeps the hour style, the place of the designator and one separator, not the whole
// format. Unit signs become colons, so "%H時%M分%S秒" gives 14:03:27, and "kl. %H.%M" gains seconds
// behind a repeated dot. In 12-hour form, hour 0 reads as 12 AM and hour 12 as 12 PM.
TEST(TimeFormat, LocaleFormatsGiveTheLongTimeText)
{
    for (const FormatCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const TimeFormat format = TimeFormat::FromPosix(c.tFmt, c.tFmtAmPm, c.am, c.pm);
        EXPECT_EQ(format.Text(c.time), c.text);
    }
}

TEST(TimeFormat, TheCLocaleIsTwentyFourHourWithLeadingZeros)
{
    // Copied into a string because a later setlocale call may overwrite the text it points to.
    const std::string saved = std::setlocale(LC_TIME, nullptr);
    std::setlocale(LC_TIME, "C");
    const TimeFormat format = TimeFormat::FromCurrentLocale();
    // Put back before the checks so that a failure cannot leave the process in another locale.
    // Text is called after this, so the format must already hold what it read.
    std::setlocale(LC_TIME, saved.c_str());

    EXPECT_FALSE(format.twelveHour);
    EXPECT_EQ(format.Text({7, 8, 9}), "07:08:09");
}

}  // namespace
