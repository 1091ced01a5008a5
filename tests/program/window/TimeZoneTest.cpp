// The zone changed while the program runs, the ways a system changes it: the next line must
// show the new zone's hour.
#include "QuirlexProgramTest.h"
#include "ZoneFiles.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace std::chrono_literals;

namespace {

using namespace zonefiles;

struct ZoneChange {
    const char* name;
    bool localtime;  // /etc/localtime with TZ unset, else a file of our own in TZ
    bool inPlace;  // rewritten, else replaced by rename
    friend void PrintTo(const ZoneChange& c, std::ostream* out) { *out << c.name; }
};

// The program's zone comes from a file in a temporary directory that the test can change under it.
// With TZ the program is given that file's path; with localtime the directory is mounted over the
// one /etc/localtime leads into, so the system's own files stay untouched.
class TimeZoneTest : public QuirlexProgramTest, public ::testing::WithParamInterface<ZoneChange> {
protected:
    void SetUp() override
    {
        if (!Available())
            GTEST_SKIP() << "no zone files (tzdata) here";
        ASSERT_TRUE(directory_.Made());
        std::string name = "zone";
        if (GetParam().localtime) {
            // /etc/localtime leads into the zone directory: there, in a mount namespace of the
            // program's own, the directory it leads to is ours.
            char* target = realpath("/etc/localtime", nullptr);
            struct stat link { };
            // A plain file or a dangling link ends in the skip below: realpath then gives no
            // target, or lstat sees no link.
            const bool isLink = lstat("/etc/localtime", &link) == 0 && S_ISLNK(link.st_mode) && target;
            const std::string resolved = target ? target : "";
            std::free(target);
            if (!isLink)
                GTEST_SKIP() << "/etc/localtime is no link into the zone directory";
            // A link to /usr/share/zoneinfo/Europe/Berlin gives the name Berlin and the directory
            // /usr/share/zoneinfo/Europe. Our file must carry that same name for the link to find
            // it.
            name = resolved.substr(resolved.rfind('/') + 1);
            zoneDirectory_ = resolved.substr(0, resolved.rfind('/'));
            // Tries a harmless bind mount first, as unshare and mount need rights that not every
            // system grants; the mount goes with the probe's namespace.
            ChildProcess probe({"unshare", "-m", "mount", "--bind", directory_.Path(), directory_.Path()});
            if (probe.WaitForExit(10s) != 0)
                GTEST_SKIP() << "no private mount namespace can be had here";
        }
        file_ = directory_.Path() + "/" + name;
        Write(file_, *Read(kBerlin));
        // Last, as Options() reads file_ and zoneDirectory_ for the program's start, and the zone
        // file must be there by then.
        QuirlexProgramTest::SetUp();
    }

    RunningQuirlex::Options Options() const override
    {
        RunningQuirlex::Options options;
        if (GetParam().localtime) {
            // In the shell, the word after the script is $0, our directory $1 and the zone
            // directory $2; after the shift, "$@" is the program's own command. A whole directory
            // is bound, not the one file, as a file's mount would go on showing the old file after
            // a rename.
            options.prefix = {"env",
                              "-u",
                              "TZ",
                              "LC_ALL=C.UTF-8",
                              "unshare",
                              "-m",
                              "sh",
                              "-c",
                              "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"",
                              "sh",
                              directory_.Path(),
                              zoneDirectory_};
        } else {
            options.prefix = {"env", "LC_ALL=C.UTF-8", "TZ=:" + file_};
        }
        return options;
    }

    // A false start, and the hour of the line it logs.
    int HourOfTheNextLine(int lines)
    {
        // The second press comes while the signal is red, so a line is logged without waiting for
        // the green.
        x->TapKey(XK_Return);
        EXPECT_TRUE(Window().SignalBecomes(QuirlexWindow::kRed, 1s));
        x->TapKey(XK_Return);
        EXPECT_TRUE(Window().SignalBecomes(QuirlexWindow::kSilver, 1s));
        const std::string text = Window().CopyLog();
        // The argument is how many lines the log already holds: with 1, the new line starts after
        // the first newline.
        const std::size_t start = lines == 0 ? 0 : text.find('\n') + 1;
        std::printf("    %s: %s", GetParam().name, text.substr(start).c_str());
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), lines + 1) << text;
        return std::stoi(text.substr(start, 2));
    }

    Directory directory_;
    std::string zoneDirectory_;
    std::string file_;
};

TEST_P(TimeZoneTest, TheNextLineShowsTheNewZonesHour)
{
    std::time_t before = RealTimeSeconds();
    const int berlin = HourOfTheNextLine(0);
    std::time_t after = RealTimeSeconds();
    // Either hour will do, as the clock may pass a full hour between the two readings: 13 before
    // and 14 after.
    EXPECT_TRUE(berlin == HourIn(kBerlin, before) || berlin == HourIn(kBerlin, after)) << berlin;

    if (GetParam().inPlace)
        Write(file_, *Read(kTokyo));
    else
        ASSERT_TRUE(Replace(file_, kTokyo));
    before = RealTimeSeconds();
    const int tokyo = HourOfTheNextLine(1);
    after = RealTimeSeconds();
    // Tokyo is seven or eight hours ahead of Berlin, so a line still in the old zone cannot pass.
    EXPECT_TRUE(tokyo == HourIn(kTokyo, before) || tokyo == HourIn(kTokyo, after))
        << tokyo << " is not Tokyo's hour; Berlin's was " << berlin;
}

INSTANTIATE_TEST_SUITE_P(Changes, TimeZoneTest,
                         ::testing::Values(ZoneChange{"TZ_file_replaced", false, false},
                                           ZoneChange{"TZ_file_rewritten", false, true},
                                           ZoneChange{"localtime_replaced", true, false},
                                           ZoneChange{"localtime_rewritten", true, true}),
                         [](const ::testing::TestParamInfo<ZoneChange>& info) { return std::string(info.param.name); });

}  // namespace
