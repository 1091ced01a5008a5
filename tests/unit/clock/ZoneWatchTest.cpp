#include "SystemZone.h"
#include "ZoneFiles.h"
#include "ZoneWatch.h"
#include "ZoneFileBytes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <ctime>
#include <map>
#include <optional>

extern char** environ;

namespace {

using zonefiles::ZoneFileWithOffset;

// The environment and the files as the test sets them, and what was read.
class FakeZoneSystem final : public ZoneSystem {
public:
    std::optional<std::string> Variable(const char* name) override
    {
        const auto it = variables.find(name);
        return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::optional<ZoneFileStamp> Stat(const std::string& path) override
    {
        ++stats;
        const auto it = files.find(path);
        return it == files.end() ? std::nullopt : std::optional<ZoneFileStamp>(it->second);
    }
    ZoneFileContents Read(const std::string& path, std::int64_t) override
    {
        reads.push_back(path);
        if (const auto it = answers.find(path); it != answers.end())
            return it->second;
        if (!files.count(path))
            return {};
        // Each file a zone of its own: its size as the offset.
        return {ZoneFileContents::kRead, ZoneFileWithOffset(static_cast<std::int32_t>(files[path].size)), 0};
    }

    std::map<std::string, std::string> variables;
    std::map<std::string, ZoneFileStamp> files;
    // What reading a path gives, where not a zone of the file's size.
    std::map<std::string, ZoneFileContents> answers;
    int stats = 0;
    std::vector<std::string> reads;
};

constexpr std::int64_t kSecond = 1'000'000'000;
const ZoneFileStamp kBerlin{1, 100, 2298, 1'700'000'000 * kSecond, 1'700'000'000 * kSecond};

ZoneFileStamp Renamed(ZoneFileStamp s)
{
    s.inode = 200;
    return s;
}
// Rewritten in place a while later.
ZoneFileStamp Rewritten(ZoneFileStamp s)
{
    s.size = 309;
    s.modifiedNs += 90 * kSecond;
    s.changedNs += 90 * kSecond;
    return s;
}
// Rewritten in place with the old modification time kept (cp -p), or within its second.
ZoneFileStamp RewrittenKeepingTheTime(ZoneFileStamp s)
{
    s.changedNs += 1;
    return s;
}

struct ZoneChange {
    const char* name;
    std::map<std::string, std::string> variablesBefore;
    std::map<std::string, ZoneFileStamp> filesBefore;
    std::map<std::string, std::string> variablesAfter;
    std::map<std::string, ZoneFileStamp> filesAfter;
    bool read;  // read again: it changed
};

// By its name: gtest would print the bytes, addresses and all, into each test's name in CTest.
void PrintTo(const ZoneChange& change, std::ostream* out)
{
    *out << change.name;
}

class ZoneWatchTable : public ::testing::TestWithParam<ZoneChange> { };

TEST_P(ZoneWatchTable, ReadsTheZoneAgainOnceItChanged)
{
    const ZoneChange& c = GetParam();
    FakeZoneSystem system;
    system.variables = c.variablesBefore;
    system.files = c.filesBefore;
    ZoneWatch watch(system);
    EXPECT_FALSE(watch.Refresh()) << "nothing changed yet";
    const std::size_t readsAtStart = system.reads.size();

    system.variables = c.variablesAfter;
    system.files = c.filesAfter;
    system.stats = 0;
    EXPECT_EQ(watch.Refresh(), c.read);
    EXPECT_EQ(system.stats, 1) << "a look is one stat";
    EXPECT_EQ(system.reads.size() - readsAtStart, c.read ? 1u : 0u);
    // Read once: the next look finds the zone as it was read.
    EXPECT_FALSE(watch.Refresh());
    EXPECT_EQ(system.reads.size() - readsAtStart, c.read ? 1u : 0u);
}

const std::string kEtc = "/etc/localtime";
const std::string kFile = "/home/u/zone";
const std::string kTz = ":" + kFile;

INSTANTIATE_TEST_SUITE_P(
    Changes, ZoneWatchTable,
    ::testing::Values(
        ZoneChange{"unchanged", {}, {{kEtc, kBerlin}}, {}, {{kEtc, kBerlin}}, false},
        ZoneChange{"unchanged_with_TZ", {{"TZ", kTz}}, {{kFile, kBerlin}}, {{"TZ", kTz}}, {{kFile, kBerlin}}, false},
        ZoneChange{"localtime_replaced", {}, {{kEtc, kBerlin}}, {}, {{kEtc, Renamed(kBerlin)}}, true},
        ZoneChange{"localtime_in_place", {}, {{kEtc, kBerlin}}, {}, {{kEtc, Rewritten(kBerlin)}}, true},
        ZoneChange{"localtime_in_place_keeping_the_time",
                   {},
                   {{kEtc, kBerlin}},
                   {},
                   {{kEtc, RewrittenKeepingTheTime(kBerlin)}},
                   true},
        ZoneChange{"localtime_removed", {}, {{kEtc, kBerlin}}, {}, {}, true},
        ZoneChange{
            "TZ_file_replaced", {{"TZ", kTz}}, {{kFile, kBerlin}}, {{"TZ", kTz}}, {{kFile, Renamed(kBerlin)}}, true},
        ZoneChange{
            "TZ_file_in_place", {{"TZ", kTz}}, {{kFile, kBerlin}}, {{"TZ", kTz}}, {{kFile, Rewritten(kBerlin)}}, true},
        ZoneChange{"TZ_file_appears", {{"TZ", kTz}}, {}, {{"TZ", kTz}}, {{kFile, kBerlin}}, true},
        ZoneChange{"TZ_changed",
                   {{"TZ", kTz}},
                   {{kFile, kBerlin}, {"/usr/share/zoneinfo/Asia/Tokyo", Renamed(kBerlin)}},
                   {{"TZ", "Asia/Tokyo"}},
                   {{kFile, kBerlin}, {"/usr/share/zoneinfo/Asia/Tokyo", Renamed(kBerlin)}},
                   true},
        ZoneChange{"TZ_changed_to_the_same_file",
                   {{"TZ", kTz}},
                   {{kFile, kBerlin}},
                   {{"TZ", kFile}},
                   {{kFile, kBerlin}},
                   true},
        ZoneChange{"TZ_unset",
                   {{"TZ", kTz}},
                   {{kFile, kBerlin}, {kEtc, Renamed(kBerlin)}},
                   {},
                   {{kFile, kBerlin}, {kEtc, Renamed(kBerlin)}},
                   true},
        ZoneChange{"TZ_set",
                   {},
                   {{kEtc, kBerlin}, {kFile, kBerlin}},
                   {{"TZ", kTz}},
                   {{kEtc, kBerlin}, {kFile, kBerlin}},
                   true},
        ZoneChange{"TZDIR_changed",
                   {{"TZ", "Asia/Tokyo"}},
                   {{"/usr/share/zoneinfo/Asia/Tokyo", kBerlin}, {"/z/Asia/Tokyo", Renamed(kBerlin)}},
                   {{"TZ", "Asia/Tokyo"}, {"TZDIR", "/z"}},
                   {{"/usr/share/zoneinfo/Asia/Tokyo", kBerlin}, {"/z/Asia/Tokyo", Renamed(kBerlin)}},
                   true}),
    [](const ::testing::TestParamInfo<ZoneChange>& info) { return std::string(info.param.name); });

// A file in the zone file's place that cannot be a zone leaves the zone before in force, and
// says why; one that is not there at all gives TZ's own rule, or UTC, as the C library would.
TEST(ZoneWatch, ARefusedFileLeavesTheZoneInForce)
{
    const struct {
        const char* name;
        ZoneFileContents contents;
        std::optional<std::int32_t> offset;  // none: the one in force stays
        const char* problem;
    } cases[] = {
        {"FIFO", {ZoneFileContents::kNotRegular, {}, 0}, std::nullopt, "is not a regular file"},
        {"100 MB", {ZoneFileContents::kTooLarge, {}, 0}, std::nullopt, "is too large"},
        {"read fails", {ZoneFileContents::kFailed, {}, EIO}, std::nullopt, "could not be read: Input/output error"},
        {"not a zone file", {ZoneFileContents::kRead, "TZif2 and then nothing", 0}, std::nullopt, "is not a zone file"},
        {"gone: TZ's rule", {ZoneFileContents::kNone, {}, 0}, -5 * 3600, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeZoneSystem system;
        system.variables = {{"TZ", "EST5"}};
        system.files = {{"/usr/share/zoneinfo/EST5", kBerlin}};
        ZoneWatch watch(system);
        ASSERT_EQ(watch.Zone()->OffsetAt(0), static_cast<std::int32_t>(kBerlin.size));
        ASSERT_EQ(watch.Problem(), "");

        system.files = {{"/usr/share/zoneinfo/EST5", Renamed(kBerlin)}};
        system.answers = {{"/usr/share/zoneinfo/EST5", c.contents}};
        EXPECT_TRUE(watch.Refresh());
        EXPECT_EQ(watch.Zone()->OffsetAt(0), c.offset.value_or(static_cast<std::int32_t>(kBerlin.size)));
        EXPECT_NE(watch.Problem().find(c.problem), std::string::npos) << watch.Problem();
        if (*c.problem) {
            EXPECT_EQ(watch.Problem().find("/usr/share/zoneinfo/EST5"), std::string("the time zone file ").size());
        }
        // Refused once: not read again until it changes.
        EXPECT_FALSE(watch.Refresh());
        EXPECT_EQ(system.reads.size(), 2u);
    }
}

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

// The real file system with a zone file of our own in TZ, changed the ways a system changes
// it: the zone read next is the new one, and the environment is left as it was.
class SystemZoneTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (!zonefiles::Available())
            GTEST_SKIP() << "no zone files (tzdata) here";
        ASSERT_TRUE(directory.Made());
        file = directory.Path() + "/zone";
    }

    // The zone's offset from UTC at a fixed instant in November (no daylight saving).
    static long Offset(const ZoneWatch& watch) { return watch.Zone()->OffsetAt(1'700'000'000); }

    const zonefiles::SavedTz savedTz;
    const zonefiles::Directory directory;
    std::string file;
};

TEST_P(SystemZoneTest, TheNextLocalTimeIsInTheNewZone)
{
    namespace zf = zonefiles;
    const std::string how = GetParam();
    zf::Write(file, *zf::Read(zf::kBerlin));
    setenv("TZ", (":" + file).c_str(), 1);
    char** const environment = environ;
    const char* const tz = std::getenv("TZ");
    SystemZone system;
    ZoneWatch watch(system);
    ASSERT_EQ(Offset(watch), 3600);

    struct stat before { };
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    if (how == "renamed") {
        ASSERT_TRUE(zf::Replace(file, zf::kTokyo));
    } else {
        zf::Write(file, *zf::Read(zf::kTokyo));
        if (how == "in place, keeping the time") {
            const timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        }
    }
    EXPECT_EQ(Offset(watch), 3600) << "read again before it was looked at";
    EXPECT_TRUE(watch.Refresh());
    EXPECT_EQ(Offset(watch), 9 * 3600);
    // Not set, not even set back: another thread may be reading the environment meanwhile.
    EXPECT_EQ(environ, environment);
    EXPECT_EQ(std::getenv("TZ"), tz);
    EXPECT_EQ(std::string(std::getenv("TZ")), ":" + file) << "TZ is the user's again";
    EXPECT_FALSE(watch.Refresh());
}

INSTANTIATE_TEST_SUITE_P(Changes, SystemZoneTest,
                         ::testing::Values("renamed", "in place", "in place, keeping the time"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// What may lie in the zone file's place: only a regular file of a sane size is read, and
// nothing waits for a writer to a FIFO.
TEST(SystemZone, ReadsOnlyARegularFileOfASaneSize)
{
    namespace zf = zonefiles;
    const zf::Directory directory;
    ASSERT_TRUE(directory.Made());
    const std::string dir = directory.Path();
    zf::Write(dir + "/zone", zf::ZoneFileWithOffset(3600));
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    // Sparse: the size of the file in the report, none of its blocks.
    zf::Write(dir + "/huge", "");
    ASSERT_EQ(truncate((dir + "/huge").c_str(), 100 << 20), 0);
    ASSERT_EQ(mkdir((dir + "/directory").c_str(), 0700), 0);
    ASSERT_EQ(symlink("fifo", (dir + "/link-to-fifo").c_str()), 0);

    const struct {
        const char* name;
        ZoneFileContents::Outcome outcome;
    } cases[] = {
        {"zone", ZoneFileContents::kRead},
        {"fifo", ZoneFileContents::kNotRegular},
        {"link-to-fifo", ZoneFileContents::kNotRegular},
        {"huge", ZoneFileContents::kTooLarge},
        {"directory", ZoneFileContents::kNone},
        {"missing", ZoneFileContents::kNone},
    };
    SystemZone system;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        auto read = std::async(std::launch::async, [&] { return system.Read(path, ZoneRules::kMaxFileBytes); });
        if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            close(open(path.c_str(), O_WRONLY | O_NONBLOCK));  // lets a reader that waits go
            FAIL() << "waited for a writer";
        }
        const ZoneFileContents contents = read.get();
        EXPECT_EQ(contents.outcome, c.outcome);
        if (c.outcome == ZoneFileContents::kRead) {
            EXPECT_EQ(contents.bytes, zf::ZoneFileWithOffset(3600));
        }
    }
    EXPECT_EQ(system.Read("/dev/zero", ZoneRules::kMaxFileBytes).outcome, ZoneFileContents::kNotRegular);
}

}  // namespace
