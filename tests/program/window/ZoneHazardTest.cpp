// What may lie where the zone file should be, at start and while the program runs: a FIFO, a
// 100 MB file, a mount that answers only after seconds. Each time the window works, a line
// comes at once, and its time of day is the response's, in UTC or the zone in force before.
#include "DisplayTraffic.h"
#include "QuirlexProgramTest.h"
#include "ZoneFiles.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

using namespace std::chrono_literals;

namespace {

using namespace zonefiles;

constexpr const char* kUtc = "/usr/share/zoneinfo/UTC";

enum class Hazard { kFifo, kHuge, kSlowMount };

struct ZoneHazard {
    const char* name;
    Hazard hazard;
    bool atStart;  // else put in the file's place once a line in Berlin's time is logged
};

void PrintTo(const ZoneHazard& h, std::ostream* out)
{
    *out << h.name;
}

// The seconds each stat or open of the file takes on the slow mount.
constexpr int kMountDelaySeconds = 5;

class ZoneHazardTest : public QuirlexProgramTest, public ::testing::WithParamInterface<ZoneHazard> {
protected:
    void SetUp() override
    {
        if (!Available() || !std::filesystem::exists(kUtc))
            GTEST_SKIP() << "no zone files (tzdata) here";
        if (GetParam().hazard == Hazard::kSlowMount && access("/usr/bin/strace", X_OK) != 0)
            GTEST_SKIP() << "no strace to slow the zone file's system calls with";
        ASSERT_TRUE(directory_.Made());
        file_ = directory_.Path() + "/zone";
        if (GetParam().atStart && GetParam().hazard != Hazard::kSlowMount)
            PutHazard();
        else
            Write(file_, *Read(kBerlin));
        QuirlexProgramTest::SetUp();
    }

    RunningQuirlex::Options Options() const override
    {
        RunningQuirlex::Options options;
        options.captureStderr = true;
        if (GetParam().hazard == Hazard::kSlowMount) {
            // Every system call on the file waits, in whichever thread makes it, as on a network
            // mount that hangs.
            options.prefix = {"strace",    "-f",
                              "-qq",       "-o",
                              "/dev/null", "--seccomp-bpf",
                              "-e",        "trace=%stat,openat,open",
                              "-P",        file_,
                              "-e",        "inject=all:delay_enter=" + std::to_string(kMountDelaySeconds * 1'000'000)};
            const std::vector<std::string> noLeakCheck = WithoutLeakCheck();
            options.prefix.insert(options.prefix.end(), noLeakCheck.begin(), noLeakCheck.end());
        }
        options.prefix.insert(options.prefix.end(), {"env", "LC_ALL=C.UTF-8", "TZ=:" + file_});
        return options;
    }

    void PutHazard()
    {
        const std::string next = file_ + ".new";
        if (GetParam().hazard == Hazard::kFifo) {
            ASSERT_EQ(mkfifo(next.c_str(), 0600), 0);
        } else {
            Write(next, "");
            ASSERT_EQ(truncate(next.c_str(), 100 << 20), 0);
        }
        std::filesystem::rename(next, file_);
    }

    // A false start; the line it logs must come within `patience` and carry the response's time
    // in one of the zones. Returns the zone it was in.
    const char* FalseStartIn(std::vector<const char*> zones, int lines)
    {
        x->TapKey(XK_Return);
        EXPECT_TRUE(Window().SignalBecomes(QuirlexWindow::kRed, 2s));
        const std::time_t before = RealTimeSeconds();
        const auto pressed = std::chrono::steady_clock::now();
        x->TapKey(XK_Return);
        EXPECT_TRUE(Window().SignalBecomes(QuirlexWindow::kSilver, 1s)) << "the window is held up";
        const double toSilver =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pressed).count();
        const std::time_t after = RealTimeSeconds();
        const std::string text = Window().CopyLog();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), lines + 1) << text;
        std::size_t start = 0;
        for (int i = 0; i < lines; ++i)
            start = text.find('\n', start) + 1;
        const std::string line = text.substr(start, text.find('\n', start) - start);
        std::printf("    %s: %s (response to silver %.0f ms)\n", GetParam().name, line.c_str(), toSilver);
        for (const char* zone : zones) {
            for (std::time_t t = before; t <= after; ++t) {
                char expected[64];
                const SavedTz saved;
                setenv("TZ", (std::string(":") + zone).c_str(), 1);
                tzset();
                std::tm local{};
                localtime_r(&t, &local);
                std::strftime(expected, sizeof expected, "%H:%M:%S -> nervnichaem?", &local);
                if (line == expected)
                    return zone;
            }
        }
        ADD_FAILURE() << line << " is not the response's time in the zones expected";
        return nullptr;
    }

    Directory directory_;
    std::string file_;
};

TEST_P(ZoneHazardTest, TheWindowWorksAndTheLineHasTheResponsesTime)
{
    const ZoneHazard& h = GetParam();
    int lines = 0;
    if (h.hazard == Hazard::kSlowMount) {
        // Not read before the window shows: UTC, said once on stderr, until the first look ends.
        // The first look takes a stat and an open: two delays.
        const bool early = std::chrono::steady_clock::now() - program->Started() < kMountDelaySeconds * 2s;
        const char* zone = FalseStartIn({kUtc, kBerlin}, lines++);
        if (early) {
            EXPECT_STREQ(zone, kUtc);
        }
        EXPECT_NE(Process().TakeStderr().find("the time zone was not read in time"), std::string::npos);
        // Then Berlin, and each line after it at once, though each look takes seconds.
        std::this_thread::sleep_for(kMountDelaySeconds * 2s);
        for (int i = 0; i < 3; ++i)
            EXPECT_STREQ(FalseStartIn({kBerlin}, lines++), kBerlin);
    } else if (h.atStart) {
        const std::string said = Process().TakeStderr();
        std::printf("    said: %s", said.c_str());
        EXPECT_NE(said.find(h.hazard == Hazard::kFifo ? "is not a regular file" : "is too large"), std::string::npos)
            << said;
        EXPECT_NE(said.find(file_), std::string::npos) << said;
        EXPECT_STREQ(FalseStartIn({kUtc}, lines++), kUtc);
    } else {
        EXPECT_STREQ(FalseStartIn({kBerlin}, lines++), kBerlin);
        PutHazard();
        // The zone before stays in force.
        EXPECT_STREQ(FalseStartIn({kBerlin}, lines++), kBerlin);
        EXPECT_STREQ(FalseStartIn({kBerlin}, lines++), kBerlin);
    }
    // A measured trial as well, and the first termination signal ends the program as ever.
    x->TapKey(XK_Return);
    ASSERT_TRUE(Window().SignalBecomes(QuirlexWindow::kGreen, 7s));
    x->TapKey(XK_Return);
    ASSERT_TRUE(Window().SignalBecomes(QuirlexWindow::kSilver, 1s));
    if (h.hazard != Hazard::kSlowMount) {
        ASSERT_EQ(kill(Process().Pid(), SIGTERM), 0);
        EXPECT_EQ(Process().WaitForExit(5s), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Hazards, ZoneHazardTest,
                         ::testing::Values(ZoneHazard{"FIFO_at_start", Hazard::kFifo, true},
                                           ZoneHazard{"huge_file_at_start", Hazard::kHuge, true},
                                           ZoneHazard{"FIFO_swapped_in", Hazard::kFifo, false},
                                           ZoneHazard{"huge_file_swapped_in", Hazard::kHuge, false},
                                           ZoneHazard{"slow_mount", Hazard::kSlowMount, true}),
                         [](const ::testing::TestParamInfo<ZoneHazard>& info) { return std::string(info.param.name); });

}  // namespace
