/*
 * Checks that a change of the local time zone is noticed and read in, first on a fake system and
 * then on the real C library. The table tests set variables and file stamps in FakeZoneSystem, let
 * a ZoneWatch take them as its starting point, swap them, and compare what Refresh returns and
 * which kind of reread it asked for. A separate table checks which file a TZ and TZDIR pair leads
 * to. The last tests change a real zone file under an unchanged TZ, so they alter the TZ of the
 * whole process while they run.
 */
#include "SystemZone.h"
#include "ZoneFiles.h"
#include "ZoneWatch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>

namespace {

// The environment and the files as the test sets them, and what was asked of the library.
class FakeZoneSystem final : public ZoneSystem {
public:
    // A name that is not in the map gives nullopt, so an unset variable stays distinct from one
    // that is set to some value.
    std::optional<std::string> Variable(const char* name) override
    {
        const auto it = variables.find(name);
        return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    // Counts the call even when the path is not there, since a failed stat is a look too. A
    // missing file gives nullopt, which is how the removed and appearing files of the table are
    // acted out.
    std::optional<ZoneFileStamp> Stat(const std::string& path) override
    {
        ++stats;
        const auto it = files.find(path);
        return it == files.end() ? std::nullopt : std::optional<ZoneFileStamp>(it->second);
    }
    // Keeps the kind of reread as the word that ZoneChange::reread uses, so the test can compare
    // the two lists directly.
    void Reread(bool libraryNotices) override { rereads.push_back(libraryNotices ? "tzset" : "forced"); }

    std::map<std::string, std::string> variables;
    std::map<std::string, ZoneFileStamp> files;
    int stats = 0;
    std::vector<std::string> rereads;
};

constexpr std::int64_t kSecond = 1'000'000'000;
const ZoneFileStamp kBerlin{1, 100, 2298, 1'700'000'000 * kSecond, 1'700'000'000 * kSecond};

// Another file moved over the path: only the inode differs, so a comparison of size and times
// alone would miss it.
ZoneFileStamp Renamed(ZoneFileStamp s)
{
    s.inode = 200;
    return s;
}
// Rewritten in place a while later.
ZoneFileStamp Rewritten(ZoneFileStamp s)
{
    // The inode stays the same, as the file is written through its old path. Size and both times
    // move.
    s.size = 309;
    s.modifiedNs += 90 * kSecond;
    s.changedNs += 90 * kSecond;
    return s;
}
// Rewritten in place with the old modification time kept (cp -p), or within its second.
ZoneFileStamp RewrittenKeepingTheTime(ZoneFileStamp s)
{
    // One nanosecond on the change time is the only trace left, so the stamp has to be compared in
    // full and not in whole seconds.
    s.changedNs += 1;
    return s;
}

// One row of the table: the system before and after the change, and the reread expected for it,
// "tzset" or "forced".
struct ZoneChange {
    const char* name;
    std::map<std::string, std::string> variablesBefore;
    std::map<std::string, ZoneFileStamp> filesBefore;
    std::map<std::string, std::string> variablesAfter;
    std::map<std::string, ZoneFileStamp> filesAfter;
    const char* reread;  // nullptr: nothing changed
};

// By its name: gtest would print the bytes, addresses and all, into each test's name in CTest.
void PrintTo(const ZoneChange& change, std::ostream* out)
{
    *out << change.name;
}

class ZoneWatchTable : public ::testing::TestWithParam<ZoneChange> { };

// Looks three times: before the change, after it, and once more. The first look must find nothing,
// so the watch has to know the zone from its construction on.
TEST_P(ZoneWatchTable, ReadsTheZoneAgainOnceItChanged)
{
    const ZoneChange& c = GetParam();
    FakeZoneSystem system;
    // Set before the watch is made, because what it finds then is what later looks are compared
    // with.
    system.variables = c.variablesBefore;
    system.files = c.filesBefore;
    ZoneWatch watch(system);
    EXPECT_FALSE(watch.Refresh()) << "nothing changed yet";

    system.variables = c.variablesAfter;
    system.files = c.filesAfter;
    // Leaves out the stats of the construction and the first look, so that the count below belongs
    // to one Refresh.
    system.stats = 0;
    EXPECT_EQ(watch.Refresh(), c.reread != nullptr);
    EXPECT_EQ(system.stats, 1) << "a look is one stat";
    // A row with nullptr expects an empty list: Refresh must then not ask for a reread at all,
    // besides returning false.
    const std::vector<std::string> expected =
        c.reread ? std::vector<std::string>{c.reread} : std::vector<std::string>{};
    EXPECT_EQ(system.rereads, expected);
    // Read once: the next look finds the zone as it was read.
    EXPECT_FALSE(watch.Refresh());
    // The size is enough here: the contents were compared above, and a further reread could only
    // add to the list.
    EXPECT_EQ(system.rereads.size(), expected.size());
}

const std::string kEtc = "/etc/localtime";
const std::string kFile = "/home/u/zone";
// The leading colon is part of the TZ value but not of the path, so kTz and kFile are different
// values that name the same file.
const std::string kTz = ":" + kFile;

// The expected kind follows what tzset sees by itself. It compares the TZ value with the last one
// and, with TZ unset, looks at /etc/localtime again, so those changes expect "tzset". A file
// changed behind the same TZ value, a new TZDIR, or a change time that moved alone expects
// "forced". In TZ_changed_to_the_same_file the path and stamp stay equal, so only a comparison of
// the TZ value itself can notice it.
INSTANTIATE_TEST_SUITE_P(
    Changes, ZoneWatchTable,
    ::testing::Values(
        ZoneChange{"unchanged", {}, {{kEtc, kBerlin}}, {}, {{kEtc, kBerlin}}, nullptr},
        ZoneChange{"unchanged_with_TZ", {{"TZ", kTz}}, {{kFile, kBerlin}}, {{"TZ", kTz}}, {{kFile, kBerlin}}, nullptr},
        ZoneChange{"localtime_replaced", {}, {{kEtc, kBerlin}}, {}, {{kEtc, Renamed(kBerlin)}}, "tzset"},
        ZoneChange{"localtime_in_place", {}, {{kEtc, kBerlin}}, {}, {{kEtc, Rewritten(kBerlin)}}, "tzset"},
        ZoneChange{"localtime_in_place_keeping_the_time",
                   {},
                   {{kEtc, kBerlin}},
                   {},
                   {{kEtc, RewrittenKeepingTheTime(kBerlin)}},
                   "forced"},
        ZoneChange{"localtime_removed", {}, {{kEtc, kBerlin}}, {}, {}, "tzset"},
        ZoneChange{"TZ_file_replaced",
                   {{"TZ", kTz}},
                   {{kFile, kBerlin}},
                   {{"TZ", kTz}},
                   {{kFile, Renamed(kBerlin)}},
                   "forced"},
        ZoneChange{"TZ_file_in_place",
                   {{"TZ", kTz}},
                   {{kFile, kBerlin}},
                   {{"TZ", kTz}},
                   {{kFile, Rewritten(kBerlin)}},
                   "forced"},
        ZoneChange{"TZ_file_appears", {{"TZ", kTz}}, {}, {{"TZ", kTz}}, {{kFile, kBerlin}}, "forced"},
        ZoneChange{"TZ_changed",
                   {{"TZ", kTz}},
                   {{kFile, kBerlin}, {"/usr/share/zoneinfo/Asia/Tokyo", Renamed(kBerlin)}},
                   {{"TZ", "Asia/Tokyo"}},
                   {{kFile, kBerlin}, {"/usr/share/zoneinfo/Asia/Tokyo", Renamed(kBerlin)}},
                   "tzset"},
        ZoneChange{"TZ_changed_to_the_same_file",
                   {{"TZ", kTz}},
                   {{kFile, kBerlin}},
                   {{"TZ", kFile}},
                   {{kFile, kBerlin}},
                   "tzset"},
        ZoneChange{"TZ_unset",
                   {{"TZ", kTz}},
                   {{kFile, kBerlin}, {kEtc, Renamed(kBerlin)}},
                   {},
                   {{kFile, kBerlin}, {kEtc, Renamed(kBerlin)}},
                   "tzset"},
        ZoneChange{"TZ_set",
                   {},
                   {{kEtc, kBerlin}, {kFile, kBerlin}},
                   {{"TZ", kTz}},
                   {{kEtc, kBerlin}, {kFile, kBerlin}},
                   "tzset"},
        ZoneChange{"TZDIR_changed",
                   {{"TZ", "Asia/Tokyo"}},
                   {{"/usr/share/zoneinfo/Asia/Tokyo", kBerlin}, {"/z/Asia/Tokyo", Renamed(kBerlin)}},
                   {{"TZ", "Asia/Tokyo"}, {"TZDIR", "/z"}},
                   {{"/usr/share/zoneinfo/Asia/Tokyo", kBerlin}, {"/z/Asia/Tokyo", Renamed(kBerlin)}},
                   "forced"}),
    [](const ::testing::TestParamInfo<ZoneChange>& info) { return std::string(info.param.name); });

// The watch must stat the very file the library reads, or it would miss changes. An absolute path
// is taken as it is, a relative name is looked up under TZDIR or else /usr/share/zoneinfo, and
// with TZ unset TZDIR plays no part.
TEST(ZoneWatch, FindsTheFileAsTheCLibraryDoes)
{
    const struct {
        std::optional<std::string> tz;
        std::optional<std::string> tzdir;
        std::string file;
    } cases[] = {
        {std::nullopt, std::nullopt, "/etc/localtime"},
        {std::nullopt, "/z", "/etc/localtime"},
        {":/home/u/zone", std::nullopt, "/home/u/zone"},
        {"/home/u/zone", std::nullopt, "/home/u/zone"},
        {":Europe/Berlin", std::nullopt, "/usr/share/zoneinfo/Europe/Berlin"},
        {"Europe/Berlin", "/z", "/z/Europe/Berlin"},
        {"Europe/Berlin", "", "/usr/share/zoneinfo/Europe/Berlin"},
        {"", std::nullopt, "/usr/share/zoneinfo/Universal"},
        {":", std::nullopt, "/usr/share/zoneinfo/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZoneWatch::ZoneFile(c.tz, c.tzdir), c.file) << c.tz.value_or("(unset)");
}

// The real C library with a zone file of our own in TZ, changed the ways a system changes it:
// the next local time must be in the new zone.
class SystemZoneTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // A skip or a failed assertion in SetUp keeps the test body from running, so the body can
        // count on the zone files and the directory.
        if (!zonefiles::Available())
            GTEST_SKIP() << "no zone files (tzdata) here";
        ASSERT_TRUE(directory.Made());
        file = directory.Path() + "/zone";
    }

    // The zone's offset from UTC at a fixed instant in November (no daylight saving).
    static long Offset()
    {
        const std::time_t instant = 1'700'000'000;
        std::tm local{};
        // Unlike localtime, localtime_r need not act as if tzset had been called. It therefore
        // shows the zone the library holds, which is what the test wants to see before and after
        // Refresh.
        localtime_r(&instant, &local);
        return local.tm_gmtoff;
    }

    // Members are destroyed in reverse order, so savedTz outlives the directory that TZ points
    // into.
    const zonefiles::SavedTz savedTz;
    const zonefiles::Directory directory;
    std::string file;
};

// Starts with Berlin in the file and puts Tokyo in its place by one of three ways, while the value
// of TZ stays the same throughout.
TEST_P(SystemZoneTest, TheNextLocalTimeIsInTheNewZone)
{
    namespace zf = zonefiles;
    // As a std::string, so that the comparisons below look at the text and not at the pointers.
    const std::string how = GetParam();
    zf::Write(file, *zf::Read(zf::kBerlin));
    setenv("TZ", (":" + file).c_str(), 1);
    // Loads Berlin into the library before the watch is made, so that both start from the same
    // file.
    tzset();
    SystemZone system;
    ZoneWatch watch(system);
    ASSERT_EQ(Offset(), 3600);

    struct stat before { };
    // Taken before the file is touched, as the old times are put back from it further down.
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    if (how == "renamed") {
        ASSERT_TRUE(zf::Replace(file, zf::kTokyo));
    } else {
        zf::Write(file, *zf::Read(zf::kTokyo));
        if (how == "in place, keeping the time") {
            // utimensat wants the access time first and the modification time second. It cannot
            // set the change time, which moves on by itself and still gives the rewrite away.
            const timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        }
    }
    // The control: without a reread the library still answers with Berlin's UTC+1, which shows
    // that the change of offset below comes from Refresh.
    EXPECT_EQ(Offset(), 3600) << "the C library noticed by itself: the watch is not needed";
    EXPECT_TRUE(watch.Refresh());
    // Tokyo is at UTC+9, so 32400 seconds.
    EXPECT_EQ(Offset(), 9 * 3600);
    EXPECT_EQ(std::string(std::getenv("TZ")), ":" + file) << "TZ is the user's again";
    EXPECT_FALSE(watch.Refresh());
}

INSTANTIATE_TEST_SUITE_P(Changes, SystemZoneTest,
                         ::testing::Values("renamed", "in place", "in place, keeping the time"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names: "in place, keeping the time" becomes
                             // "in_place__keeping_the_time". The cast is needed because isalnum is
                             // undefined for negative char values.
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

}  // namespace
