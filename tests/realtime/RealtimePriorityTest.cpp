// Real-time scheduling of the measurement threads: taken directly by a process that may,
// granted by RealtimeKit to an unprivileged user, and left alone when neither works. The
// program's threads are read from outside, as `chrt -p` shows them.
#include "QuirlexProgramTest.h"
#include "RealtimePriority.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <thread>

using namespace std::chrono_literals;

namespace {

bool IsRoot()
{
    return geteuid() == 0;
}

// The system bus with RealtimeKit on it, when the test runs inside with-realtimekit.
const char* TestSystemBus()
{
    return std::getenv("QUIRLEX_TEST_SYSTEM_BUS");
}

struct Scheduling {
    int policy = -1;  // with SCHED_RESET_ON_FORK, if set
    int priority = 0;
};

// Each thread of the process by name, with its scheduling.
std::map<std::string, Scheduling> ThreadsOf(pid_t pid)
{
    std::map<std::string, Scheduling> threads;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(dir.c_str());
    if (!tasks)
        return threads;
    while (const dirent* entry = readdir(tasks)) {
        const pid_t tid = std::atoi(entry->d_name);
        if (tid <= 0)
            continue;
        std::string name;
        std::getline(std::ifstream(dir + "/" + entry->d_name + "/comm"), name);
        sched_param param{};
        sched_getparam(tid, &param);
        threads[name] = {sched_getscheduler(tid), param.sched_priority};
    }
    closedir(tasks);
    return threads;
}

// The program is started by each test itself, as another user or on another bus.
class RealtimePriorityTest : public QuirlexProgramTest {
protected:
    void SetUp() override { }

    // Starts the program as `user` (empty: as the test runs) with real-time priority 0 allowed,
    // on the given system bus; returns once its window shows.
    void Launch(const std::string& user, const std::string& systemBus)
    {
        RunningQuirlex::Options options;
        if (!user.empty()) {
            options.prefix = {"prlimit",
                              "--rtprio=0:0",
                              "--",
                              "setpriv",
                              "--reuid=" + user,
                              "--regid=nogroup",
                              "--clear-groups",
                              "--inh-caps=-all",
                              "--bounding-set=-all",
                              "--"};
        }
        options.prefix.insert(options.prefix.end(), {"env", "DBUS_SYSTEM_BUS_ADDRESS=" + systemBus});
        if (!user.empty()) {
            options.executable = ExecutableForOthers();
            // A sanitizer build's leak suppressions lie in the build, which the other user
            // may not read; the leak check is the runs as ourselves' to make.
            options.prefix.push_back("ASAN_OPTIONS=detect_leaks=0");
        }
        options.captureStderr = true;
        try {
            program = std::make_unique<RunningQuirlex>(*x, options);
        } catch (const std::runtime_error& error) {
            FAIL() << error.what();
        }
    }

    // The build may lie under a directory only its owner may enter (a clone in mktemp -d):
    // another user runs a copy from a directory anyone may.
    static std::string ExecutableForOthers()
    {
        static const std::string copy = [] {
            char dir[] = "/tmp/quirlex-realtime.XXXXXX";
            if (!mkdtemp(dir) || chmod(dir, 0755) != 0)
                return std::string();
            const std::string path = std::string(dir) + "/quirlex";
            std::filesystem::copy_file(RunningQuirlex::DefaultExecutable(), path);
            return path;
        }();
        return copy;
    }

    // Through prlimit, setpriv and env the program keeps the pid: each of them execs.
    pid_t ProgramPid() { return Process().Pid(); }

    // Waits until both measurement threads have the policy, or the patience runs out.
    std::map<std::string, Scheduling> WaitForPolicy(int policy, std::chrono::milliseconds patience)
    {
        const auto until = std::chrono::steady_clock::now() + patience;
        std::map<std::string, Scheduling> threads;
        do {
            threads = ThreadsOf(ProgramPid());
            if (threads["quirlex"].policy == policy && threads["QXcbEventQueue"].policy == policy)
                break;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < until);
        return threads;
    }

    // One measured trial still works, answered as soon as the green shows.
    void ExpectAMeasuredTrial()
    {
        x->TapKey(XK_Return);
        ASSERT_TRUE(Window().SignalBecomes(QuirlexWindow::kRed, 1s));
        ASSERT_TRUE(Window().SignalBecomes(QuirlexWindow::kGreen, 5s));
        x->TapKey(XK_Return);
        ASSERT_TRUE(Window().SignalBecomes(QuirlexWindow::kSilver, 1s));
        EXPECT_TRUE(std::regex_match(Window().CopyLog(), std::regex(R"(\d\d:\d\d:\d\d -> \d+ ms\n)")));
    }

    static constexpr int kRealtime = SCHED_RR | SCHED_RESET_ON_FORK;
};

TEST_F(RealtimePriorityTest, TakenDirectlyWhereTheProcessMay)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs CAP_SYS_NICE";
    ASSERT_NO_FATAL_FAILURE(Launch("", "unix:path=/nonexistent"));
    auto threads = WaitForPolicy(kRealtime, 3s);
    for (const char* name : {"quirlex", "QXcbEventQueue"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(threads[name].policy, kRealtime);
        EXPECT_EQ(threads[name].priority, RealtimePriority::kPriority);
    }
    // Nothing else is raised.
    for (const auto& [name, scheduling] : threads) {
        if (name != "quirlex" && name != "QXcbEventQueue") {
            EXPECT_EQ(scheduling.policy & ~SCHED_RESET_ON_FORK, SCHED_OTHER) << name;
        }
    }
    std::string limits;
    std::ifstream file("/proc/" + std::to_string(ProgramPid()) + "/limits");
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with("Max realtime timeout"))
            limits = line;
    }
    EXPECT_TRUE(std::regex_search(limits, std::regex(R"(\b100000\s+2000000\s+us)"))) << limits;
    ExpectAMeasuredTrial();
}

TEST_F(RealtimePriorityTest, GrantedByRealtimeKitToAnUnprivilegedUser)
{
    if (!TestSystemBus())
        GTEST_SKIP() << "runs inside with-realtimekit";
    ASSERT_NO_FATAL_FAILURE(Launch("nobody", TestSystemBus()));
    auto threads = WaitForPolicy(kRealtime, 3s);
    for (const char* name : {"quirlex", "QXcbEventQueue"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(threads[name].policy, kRealtime);
        EXPECT_EQ(threads[name].priority, RealtimePriority::kPriority);
    }
    ExpectAMeasuredTrial();
    EXPECT_EQ(Process().TakeStderr().find("RealtimeKit"), std::string::npos);
}

// Nobody to ask, or a refusal: the program runs as ever, and says nothing about it.
TEST_F(RealtimePriorityTest, WithoutItEverythingStaysAsItWas)
{
    if (!IsRoot())
        GTEST_SKIP() << "starts the program as another user";
    struct Case {
        const char* name;
        const char* user;
        std::string bus;
    };
    std::vector<Case> cases{{"no system bus", "nobody", "unix:path=/nonexistent"}};
    if (TestSystemBus())
        cases.push_back({"RealtimeKit refuses", "daemon", TestSystemBus()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Launch(c.user, c.bus));
        // Long enough for any answer to have come.
        std::this_thread::sleep_for(1s);
        for (const auto& [name, scheduling] : ThreadsOf(ProgramPid()))
            EXPECT_EQ(scheduling.policy & ~SCHED_RESET_ON_FORK, SCHED_OTHER) << name;
        ExpectAMeasuredTrial();
        const std::string said = Process().TakeStderr();
        for (const char* word : {"RealtimeKit", "DBus", "D-Bus", "sched", "priority"})
            EXPECT_EQ(said.find(word), std::string::npos) << said;
        QuirlexProgramTest::TearDown();
    }
}

// A real-time thread that runs on without blocking is put back to normal scheduling at the
// soft limit; the process lives on.
TEST(RealtimePriority, RunawayThreadDropsToNormalScheduling)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs CAP_SYS_NICE";
    std::thread runaway([] {
        RealtimePriority priority;
        priority.Request();
        ASSERT_EQ(sched_getscheduler(0), SCHED_RR | SCHED_RESET_ON_FORK);
        const auto until = std::chrono::steady_clock::now() + 2s;
        while (sched_getscheduler(0) != (SCHED_OTHER | SCHED_RESET_ON_FORK) &&
               std::chrono::steady_clock::now() < until) { }
        EXPECT_EQ(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        // At the soft limit, well before the hard one would have killed us.
        const long ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
                        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
        EXPECT_LT(ms, 200);
    });
    runaway.join();
}

}  // namespace
