// The zone's own reading of zone files and TZ texts against the C library's, which the log's
// times followed before: every installed zone file and a table of TZ texts, at instants
// around each of their changes.
#include "ZoneFileBytes.h"
#include "ZoneFiles.h"
#include "ZoneRules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace zf = zonefiles;

struct Local {
    long offset;
    int hour, minute, second;
    friend bool operator==(const Local&, const Local&) = default;
};

std::ostream& operator<<(std::ostream& out, const Local& l)
{
    return out << l.hour << ':' << l.minute << ':' << l.second << " (" << l.offset << ")";
}

Local ByTheCLibrary(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_gmtoff, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

Local ByOurs(const ZoneRules& zone, std::int64_t t)
{
    const TimeOfDay time = zone.TimeOfDayAt(t);
    return {zone.OffsetAt(t), time.hour, time.minute, time.second};
}

std::int64_t StartOfYear(int year)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mday = 1;
    return timegm(&tm);
}

// Through each year from 1901 to 2099: every fifteenth day, at an hour that moves on each time.
std::vector<std::int64_t> InstantsThroughTheYears()
{
    std::vector<std::int64_t> instants;
    for (int year = 1901; year < 2100; ++year)
        for (int k = 0; k < 25; ++k)
            instants.push_back(StartOfYear(year) + k * 15 * 86'400 + (k * 3'607) % 86'400);
    return instants;
}

// Hourly, with a second before each hour, through the weeks the changes lie in (March, April,
// September to November) from `fromYear` on; each year's turn.
std::vector<std::int64_t> InstantsAroundTheChanges(int fromYear)
{
    std::vector<std::int64_t> instants;
    for (int year = fromYear; year<2100; year += year> 2040 ? 7 : 1) {
        const std::int64_t start = StartOfYear(year);
        instants.push_back(start);
        for (const int day : {59, 90, 244, 274, 305})
            for (int hour = 0; hour < 24 * 35; ++hour)
                for (const int second : {-1, 0})
                    instants.push_back(start + (day * 24 + hour) * 3600 + second);
    }
    return instants;
}

// Compares at every instant; stops at the first difference.
void ExpectTheSame(const ZoneRules& zone, const std::vector<std::int64_t>& instants)
{
    for (std::int64_t t : instants) {
        const Local ours = ByOurs(zone, t);
        const Local theirs = ByTheCLibrary(static_cast<std::time_t>(t));
        if (ours != theirs) {
            ADD_FAILURE() << "at " << t << ": ours " << ours << ", the C library's " << theirs;
            return;
        }
    }
}

TEST(ZoneRules, EveryInstalledZoneFileReadsAsTheCLibraryReadsIt)
{
    const std::filesystem::path root = "/usr/share/zoneinfo";
    if (!std::filesystem::exists(root / "Europe/Berlin"))
        GTEST_SKIP() << "no zone files (tzdata) here";
    const zf::SavedTz saved;
    const std::vector<std::int64_t> instants = InstantsThroughTheYears();
    std::set<std::string> seen;
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        const std::optional<std::string> bytes = zf::Read(entry.path());
        if (!bytes || bytes->compare(0, 4, "TZif") != 0 || !seen.insert(*bytes).second)
            continue;  // the tables beside the zones, and the names of zones already seen
        SCOPED_TRACE(entry.path().string());
        const std::optional<ZoneRules> zone = ZoneRules::FromFile(*bytes);
        ASSERT_TRUE(zone);
        std::string tz = ":";
        tz += entry.path().string();
        setenv("TZ", tz.c_str(), 1);
        tzset();
        ExpectTheSame(*zone, instants);
        ++files;
    }
    std::printf("    %d distinct zone files, %zu instants each\n", files, instants.size());
    EXPECT_GT(files, 300);
}

TEST(ZoneRules, TzTextsReadAsTheCLibraryReadsThem)
{
    const zf::SavedTz saved;
    // Texts without a rule take the United States' rules in both, but the C library's for the
    // years before 2007 from a file: compared from 2007 on.
    const std::vector<std::int64_t> instants = InstantsAroundTheChanges(2007);
    for (const char* text : {
             "UTC0",
             "JST-9",
             "<+0330>-3:30",
             "<-03>3",
             "CET-1CEST,M3.5.0,M10.5.0/3",
             "EST5EDT,M3.2.0,M11.1.0",
             "EST5EDT",
             "PST8PDT7,M3.2.0/2:00:00,M11.1.0/2:00:00",
             "NZST-12NZDT,M9.5.0,M4.1.0/3",
             "AEST-10AEDT,M10.1.0,M4.1.0/3",
             "IST-2IDT,M3.4.4/26,M10.5.0",
             "<-02>2<-01>,M3.5.0/-1,M10.5.0/0",
             "EST5EDT,0/0,J365/25",
             "XXX3YYY,J60,J300",
             "AAA-1BBB,59/1,300/1",
             "WART4WARST,J1/0,J365/25",
             "ABC+12:30:15DEF+11,M4.5.6/23:59:59,M10.1.0/1",
             "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45",
             // Minutes and seconds beyond 59 count as 59 in offsets, as they stand in times of
             // change.
             "AAA5:75BBB,M3.2.0/2:75,M11.1.0/1:30:99",
             "CCC-3:30:75DDD-4:99,M3.5.0/1:99:99,M10.5.0/2:60",
         }) {
        SCOPED_TRACE(text);
        const std::optional<ZoneRules> zone = ZoneRules::FromPosix(text);
        ASSERT_TRUE(zone);
        setenv("TZ", text, 1);
        tzset();
        ExpectTheSame(*zone, instants);
    }
}

// Zone files of our own, where the installed ones leave cases out: compared with the C
// library, which reads the same file, at instants around each of their events.
TEST(ZoneRules, MadeZoneFilesReadAsTheCLibraryReadsThem)
{
    const zf::SavedTz saved;
    const zf::Directory directory;
    ASSERT_TRUE(directory.Made());
    const std::int64_t first = 1'000'000'000, second = 1'100'000'000;
    const std::vector<zf::Type> daylightFirst = {{7200, true}, {3600, false}, {10800, true}};
    // 2016-12-31 23:59:60 UTC and two more straight after it, the corrections counted up.
    const std::int64_t leap = 1'483'228'800 + 26;
    const std::vector<zf::LeapSecond> leapsInARow = {
        {1'435'708'800 + 25, 26}, {leap, 27}, {leap + 1, 28}, {leap + 2, 29}};
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::int64_t> events;
    } cases[] = {
        // Before the first transition: the first standard type, though a daylight one comes first.
        {"version 1, daylight type first",
         zf::ZoneFileVersion1({{first, 2}, {second, 1}}, daylightFirst),
         {first, second}},
        {"version 2, daylight type first",
         zf::ZoneFile({{first, 2}, {second, 1}}, daylightFirst, "<+01>-1"),
         {first, second}},
        // With no standard type at all: the first.
        {"every type daylight", zf::ZoneFileVersion1({{first, 1}}, {{7200, true}, {10800, true}}), {first}},
        {"no transitions, daylight type first", zf::ZoneFileVersion1({}, daylightFirst), {first}},
        {"leap seconds in a row", zf::ZoneFile({}, {{0, false}}, "", leapsInARow), {leap, leap + 1, leap + 2}},
        {"leap seconds in a row, version 1",
         zf::ZoneFileVersion1({}, {{3600, false}}, leapsInARow),
         {leap, leap + 1, leap + 2}},
    };
    int file = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ZoneRules> zone = ZoneRules::FromFile(c.bytes);
        ASSERT_TRUE(zone);
        // A file of its own: the C library keeps a file it read while it looks unchanged.
        const std::string path = directory.Path() + "/zone" + std::to_string(file++);
        zf::Write(path, c.bytes);
        setenv("TZ", (":" + path).c_str(), 1);
        tzset();
        std::vector<std::int64_t> instants = {-2'000'000'000, 0, first - 3600};
        for (const std::int64_t event : c.events)
            for (std::int64_t t = event - 3; t <= event + 3; ++t)
                instants.push_back(t);
        ExpectTheSame(*zone, instants);
    }
}

// A comma with no rule after it is no rule: the United States' rules, as the C library takes
// them (its own reading of such a text depends on what it was asked before, so ours is
// compared with the same text without the comma, which the table above checks).
TEST(ZoneRules, ACommaWithoutARuleIsNoRule)
{
    const std::vector<std::int64_t> instants = InstantsAroundTheChanges(2007);
    for (const auto& [text, without] : {std::pair{"EST5EDT,", "EST5EDT"}, std::pair{"EST5EDT4,", "EST5EDT4"},
                                        std::pair{"<-03>3<-02>,", "<-03>3<-02>"}}) {
        SCOPED_TRACE(text);
        const std::optional<ZoneRules> zone = ZoneRules::FromPosix(text);
        const std::optional<ZoneRules> expected = ZoneRules::FromPosix(without);
        ASSERT_TRUE(zone && expected);
        // In July, daylight saving time.
        EXPECT_EQ(zone->OffsetAt(1'720'000'000), expected->OffsetAt(0) + 3600);
        for (const std::int64_t t : instants) {
            if (zone->OffsetAt(t) != expected->OffsetAt(t)) {
                ADD_FAILURE() << "at " << t << ": " << zone->OffsetAt(t) << ", without the comma "
                              << expected->OffsetAt(t);
                break;
            }
        }
    }
}

// What the C library takes for UTC: no TZ text that names a zone.
TEST(ZoneRules, TextsThatNameNoZoneAreUtc)
{
    for (const char* text : {"", ":", "Europe/Nowhere", "12", "AB5", "/etc/localtime", ":/no/such/file"}) {
        SCOPED_TRACE(text);
        const ZoneRules zone = ZoneRules::FromTzWithoutFile(std::string_view(text));
        EXPECT_EQ(zone.OffsetAt(1'700'000'000), 0);
    }
    EXPECT_EQ(ZoneRules::FromTzWithoutFile(std::nullopt).OffsetAt(0), 0);
    EXPECT_EQ(ZoneRules::FromTzWithoutFile(std::string_view(":JST-9")).OffsetAt(0), 9 * 3600);
}

// Files broken the ways a file on disk can be: each refused, none read past its end.
TEST(ZoneRules, BrokenFilesAreRefused)
{
    const std::string good = zf::ZoneFile({{0, 1}, {1000, 0}}, {{3600, false}, {7200, true}}, "CET-1");
    ASSERT_TRUE(ZoneRules::FromFile(good));
    const auto with = [&](std::size_t at, char byte) {
        std::string bytes = good;
        bytes[at] = byte;
        return bytes;
    };
    // The second header begins after the first block: 44 bytes, one type of 6, one letter.
    const std::size_t second = 44 + 6 + 1;
    const std::size_t data = second + 44;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"not TZif", with(0, 'X')},
        {"cut in the first header", good.substr(0, 30)},
        {"cut in the second block", good.substr(0, data + 10)},
        {"cut before the types", good.substr(0, data + 2 * 8 + 2 + 3)},
        {"no types",
         [&] {
             std::string b = good;
             b[second + 36 + 3] = 0;  // typecnt
             return b;
         }()},
        {"a type that is not there", with(data + 2 * 8 + 1, 5)},
        {"transitions out of order", with(data, 0x7f)},  // the first after the second
        {"an offset of a day and more",
         [&] {
             std::string b = good;
             const std::size_t type = data + 2 * 8 + 2;
             b[type] = 0x00, b[type + 1] = 0x02, b[type + 2] = 0x00, b[type + 3] = 0x00;
             return b;
         }()},
        {"more than a zone file's size", good + std::string(ZoneRules::kMaxFileBytes, '\0')},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(ZoneRules::FromFile(c.bytes)) << c.name;
}

// A zone that counts leap seconds shows the leap second as :60, as the C library does.
TEST(ZoneRules, LeapSecondsAsTheCLibraryShowsThem)
{
    // 2016-12-31 23:59:60 UTC: 1483228800 + 26 seconds of leaps before it, the one before that
    // in June 2015.
    const std::int64_t leap = 1'483'228'800 + 26;
    const ZoneRules zone =
        *ZoneRules::FromFile(zf::ZoneFile({}, {{0, false}}, "", {{1'435'708'800 + 25, 26}, {leap, 27}}));
    const TimeOfDay before = zone.TimeOfDayAt(leap - 1);
    const TimeOfDay at = zone.TimeOfDayAt(leap);
    const TimeOfDay after = zone.TimeOfDayAt(leap + 1);
    EXPECT_EQ((std::vector<int>{before.hour, before.minute, before.second}), (std::vector<int>{23, 59, 59}));
    EXPECT_EQ((std::vector<int>{at.hour, at.minute, at.second}), (std::vector<int>{23, 59, 60}));
    EXPECT_EQ((std::vector<int>{after.hour, after.minute, after.second}), (std::vector<int>{0, 0, 0}));
}

}  // namespace
