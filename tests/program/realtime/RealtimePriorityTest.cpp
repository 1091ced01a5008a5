// Real-time scheduling of the measurement threads: taken directly by a process that may,
// granted by RealtimeKit to an unprivileged user, and left alone when neither works. The
// program's threads are read from outside, as `chrt -p` shows them.
#include "QuirlexProgramTest.h"
#include "RealtimeKit.h"
#include "RealtimePriority.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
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

// The directory with-realtimekit made for the test and removes after it.
const char* TestDir()
{
    return std::getenv("QUIRLEX_TEST_DIR");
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

// The program's "Max realtime timeout" line in /proc/PID/limits.
std::string RunTimeLimits(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with("Max realtime timeout"))
            return line;
    }
    return {};
}

// Whether the process has a handler of its own for SIGXCPU (SigCgt in /proc/PID/status).
bool CatchesRunLimit(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigCgt:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGXCPU - 1)) & 1;
    }
    return false;
}

// The program is started by each test itself, as another user or on another bus.
class RealtimePriorityTest : public QuirlexProgramTest {
protected:
    void SetUp() override { }

    // Starts the program as `user` (empty: as the test runs) with real-time priority 0 allowed,
    // on the given system bus, with what else `env` sets and under `under`; returns once its
    // window shows.
    void Launch(const std::string& user, const std::string& systemBus, std::vector<std::string> env = {},
                const std::vector<std::string>& under = {})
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
        // env takes its options before the variables it sets.
        options.prefix.push_back("env");
        options.prefix.insert(options.prefix.end(), env.begin(), env.end());
        options.prefix.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + systemBus);
        // Each user's runtime directory lies in the test's own, which checks it is left empty.
        if (const char* dir = TestDir())
            options.prefix.push_back("XDG_RUNTIME_DIR=" + std::string(dir) + "/runtime-" +
                                     (user.empty() ? "root" : user));
        if (!user.empty()) {
            options.executable = ExecutableForOthers();
            // A sanitizer build's leak suppressions lie in the build, which the other user
            // may not read; the leak check is the runs as ourselves' to make.
            options.prefix.push_back("ASAN_OPTIONS=detect_leaks=0");
        }
        options.prefix.insert(options.prefix.end(), under.begin(), under.end());
        options.captureStderr = true;
        try {
            program = std::make_unique<RunningQuirlex>(*x, options);
        } catch (const std::runtime_error& error) {
            FAIL() << error.what();
        }
    }

    // The build may lie under a directory only its owner may enter (a clone in mktemp -d):
    // another user runs a copy from the test's directory, which anyone may enter.
    static std::string ExecutableForOthers()
    {
        static const std::string copy = [] {
            if (!TestDir())
                return std::string();
            const std::string path = std::string(TestDir()) + "/quirlex";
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
    // The hard limit as it was: lowered, it could not be raised again.
    EXPECT_TRUE(std::regex_search(limits, std::regex(R"(\b100000\s+unlimited\s+us)"))) << limits;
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
    if (!IsRoot() || !TestDir())
        GTEST_SKIP() << "starts the program as another user, inside with-realtimekit";
    struct Case {
        const char* name;
        const char* user;
        std::string bus;
        const char* limits;  // as /proc/PID/limits shows them, or any
    };
    // With nobody to ask nothing is lowered: the limits and SIGXCPU as the program found them.
    std::vector<Case> cases{{"no system bus", "nobody", "unix:path=/nonexistent", R"(\bunlimited\s+unlimited\s+us)"}};
    if (TestSystemBus())
        cases.push_back({"RealtimeKit refuses", "daemon", TestSystemBus(), ""});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Launch(c.user, c.bus));
        // Long enough for any answer to have come.
        std::this_thread::sleep_for(1s);
        for (const auto& [name, scheduling] : ThreadsOf(ProgramPid()))
            EXPECT_EQ(scheduling.policy & ~SCHED_RESET_ON_FORK, SCHED_OTHER) << name;
        EXPECT_TRUE(std::regex_search(RunTimeLimits(ProgramPid()), std::regex(c.limits)))
            << RunTimeLimits(ProgramPid());
        EXPECT_FALSE(CatchesRunLimit(ProgramPid()));
        ExpectAMeasuredTrial();
        const std::string said = Process().TakeStderr();
        for (const char* word : {"RealtimeKit", "DBus", "D-Bus", "sched", "priority"})
            EXPECT_EQ(said.find(word), std::string::npos) << said;
        QuirlexProgramTest::TearDown();
    }
}

// The lowest descriptor number not open: with the soft limit there, none is free.
int LowestFreeDescriptor()
{
    int fd = 0;
    while (fcntl(fd, F_GETFD) != -1)
        ++fd;
    return fd;
}

// A real-time thread that runs on without blocking is put back to normal scheduling at the
// soft limit, also with no descriptor left to open; the process lives on.
class RunawayThreadTest : public ::testing::TestWithParam<bool> { };

TEST_P(RunawayThreadTest, DropsToNormalScheduling)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs CAP_SYS_NICE";
    const bool descriptorsUsedUp = GetParam();
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    std::thread runaway([&] {
        RealtimePriority::Request();
        ASSERT_EQ(sched_getscheduler(0), SCHED_RR | SCHED_RESET_ON_FORK);
        if (descriptorsUsedUp) {
            const rlimit none{static_cast<rlim_t>(LowestFreeDescriptor()), files.rlim_max};
            ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
            ASSERT_EQ(open("/dev/null", O_RDONLY), -1);
        }
        const auto until = std::chrono::steady_clock::now() + 2s;
        while ((sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) != SCHED_OTHER &&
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
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, RunawayThreadTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "NoneFree" : "Free"; });

// How many threads the stand-in RealtimeKit has been asked to raise so far.
int StandInRaises()
{
    std::ifstream log(std::string(TestDir()) + "/standin.log");
    int raises = 0;
    for (std::string line; std::getline(log, line);)
        raises += line.starts_with("MakeThreadRealtime");
    return raises;
}

void SetStandInAnswers(const std::string& json)
{
    std::ofstream(std::getenv("QUIRLEX_TEST_STANDIN_ANSWERS")) << json;
}

struct StandInCase {
    const char* name;
    const char* answers;  // the stand-in's answers file
    bool granted;
    const char* limits;  // soft and hard, as /proc/PID/limits shows them, where granted
    friend void PrintTo(const StandInCase& c, std::ostream* out) { *out << c.name; }
};

// A stand-in RealtimeKit answers what each case says, to an unprivileged user. Only whole
// numbers that leave SIGXCPU time before the kill are taken; otherwise nothing is asked,
// nothing changes, and the program runs on.
class StandInRealtimeKitTest : public RealtimePriorityTest, public ::testing::WithParamInterface<StandInCase> { };

TEST_P(StandInRealtimeKitTest, OnlySoundAnswersAreTaken)
{
    if (!std::getenv("QUIRLEX_TEST_STANDIN_BUS"))
        GTEST_SKIP() << "runs inside with-realtimekit";
    const StandInCase& c = GetParam();
    SetStandInAnswers(c.answers);
    const int raisesBefore = StandInRaises();
    ASSERT_NO_FATAL_FAILURE(Launch("nobody", std::getenv("QUIRLEX_TEST_STANDIN_BUS")));
    if (c.granted) {
        auto threads = WaitForPolicy(kRealtime, 3s);
        for (const char* name : {"quirlex", "QXcbEventQueue"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(threads[name].policy, kRealtime);
            EXPECT_EQ(threads[name].priority, RealtimePriority::kPriority);
        }
        EXPECT_TRUE(std::regex_search(RunTimeLimits(ProgramPid()), std::regex(c.limits)))
            << RunTimeLimits(ProgramPid());
    } else {
        // Past the reply timeout: any answer has come or been given up on.
        std::this_thread::sleep_for(std::chrono::milliseconds(RealtimeKit::kReplyTimeoutMs) * 3 / 2);
        for (const auto& [name, scheduling] : ThreadsOf(ProgramPid()))
            EXPECT_EQ(scheduling.policy & ~SCHED_RESET_ON_FORK, SCHED_OTHER) << name;
        EXPECT_EQ(StandInRaises(), raisesBefore) << "a thread was raised on an answer that should be refused";
    }
    ExpectAMeasuredTrial();
    EXPECT_TRUE(Process().Running());
}

const StandInCase kStandInCases[] = {
    {"Granted", R"({"RTTimeUSecMax": ["x", 200000], "MaxRealtimePriority": ["i", 20]})", true,
     R"(\b100000\s+200000\s+us)"},
    // The soft limit two ticks under the hard one.
    {"SmallestHardLimit", R"({"RTTimeUSecMax": ["x", 50000], "MaxRealtimePriority": ["i", 20]})", true,
     R"(\b30000\s+50000\s+us)"},
    {"UnsignedAnswers", R"({"RTTimeUSecMax": ["t", 200000], "MaxRealtimePriority": ["u", 10]})", true,
     R"(\b100000\s+200000\s+us)"},
    {"LimitZero", R"({"RTTimeUSecMax": ["x", 0], "MaxRealtimePriority": ["i", 20]})", false, ""},
    {"LimitOne", R"({"RTTimeUSecMax": ["x", 1], "MaxRealtimePriority": ["i", 20]})", false, ""},
    {"LimitTooShortForATick", R"({"RTTimeUSecMax": ["x", 12000], "MaxRealtimePriority": ["i", 20]})", false, ""},
    {"LimitJustUnder", R"({"RTTimeUSecMax": ["x", 49999], "MaxRealtimePriority": ["i", 20]})", false, ""},
    {"LimitNegative", R"({"RTTimeUSecMax": ["x", -1], "MaxRealtimePriority": ["i", 20]})", false, ""},
    {"LimitString", R"({"RTTimeUSecMax": ["s", "abc"], "MaxRealtimePriority": ["i", 20]})", false, ""},
    {"LimitNumberAsString", R"({"RTTimeUSecMax": ["s", "200000"], "MaxRealtimePriority": ["i", 20]})", false, ""},
    {"LimitBool", R"({"RTTimeUSecMax": ["b", true], "MaxRealtimePriority": ["i", 20]})", false, ""},
    {"LimitFloat", R"({"RTTimeUSecMax": ["d", 200000.0], "MaxRealtimePriority": ["i", 20]})", false, ""},
    {"LimitNoReply", R"({"RTTimeUSecMax": "no reply", "MaxRealtimePriority": ["i", 20]})", false, ""},
    {"LimitError", R"({"RTTimeUSecMax": "error", "MaxRealtimePriority": ["i", 20]})", false, ""},
    {"PriorityZero", R"({"RTTimeUSecMax": ["x", 200000], "MaxRealtimePriority": ["i", 0]})", false, ""},
    {"PriorityString", R"({"RTTimeUSecMax": ["x", 200000], "MaxRealtimePriority": ["s", "20"]})", false, ""},
    {"PriorityNoReply", R"({"RTTimeUSecMax": ["x", 200000], "MaxRealtimePriority": "no reply"})", false, ""},
};

INSTANTIATE_TEST_SUITE_P(Answers, StandInRealtimeKitTest, ::testing::ValuesIn(kStandInCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct UserPolicyCase {
    const char* name;
    const char* bus;  // "standin", or an address
    const char* answers;  // for the stand-in
    friend void PrintTo(const UserPolicyCase& c, std::ostream* out) { *out << c.name; }
};

// Started with `chrt --batch`: when no real-time is had, each thread keeps batch scheduling,
// also the one raised before the other was refused.
class UserPolicyTest : public RealtimePriorityTest, public ::testing::WithParamInterface<UserPolicyCase> { };

TEST_P(UserPolicyTest, RefusalLeavesTheUsersScheduling)
{
    if (!std::getenv("QUIRLEX_TEST_STANDIN_BUS"))
        GTEST_SKIP() << "runs inside with-realtimekit";
    const UserPolicyCase& c = GetParam();
    SetStandInAnswers(c.answers);
    const std::string bus = std::string(c.bus) == "standin" ? std::getenv("QUIRLEX_TEST_STANDIN_BUS") : c.bus;
    ASSERT_NO_FATAL_FAILURE(Launch("nobody", bus, {}, {"chrt", "--batch", "0"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(RealtimeKit::kReplyTimeoutMs) * 3 / 2);
    auto threads = ThreadsOf(ProgramPid());
    for (const char* name : {"quirlex", "QXcbEventQueue"})
        EXPECT_EQ(threads[name].policy & ~SCHED_RESET_ON_FORK, SCHED_BATCH) << name;
    // A thread started while the GUI thread was briefly real-time begins, reset on fork, with
    // normal scheduling; none is left real-time.
    for (const auto& [name, scheduling] : threads)
        EXPECT_NE(scheduling.policy & ~SCHED_RESET_ON_FORK, SCHED_RR) << name;
    ExpectAMeasuredTrial();
}

const UserPolicyCase kUserPolicyCases[] = {
    {"NoSystemBus", "unix:path=/nonexistent", "{}"},
    {"BothRefused", "standin",
     R"({"RTTimeUSecMax": ["x", 200000], "MaxRealtimePriority": ["i", 20], "MakeThreadRealtime": "refuse"})"},
    {"SecondRefused", "standin",
     R"({"RTTimeUSecMax": ["x", 200000], "MaxRealtimePriority": ["i", 20], "MakeThreadRealtime": "refuse-event-reader"})"},
};

INSTANTIATE_TEST_SUITE_P(Refusals, UserPolicyTest, ::testing::ValuesIn(kUserPolicyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A system bus that takes the connection and never says a word: the window works at once,
// and a termination signal ends the program as ever.
TEST_F(RealtimePriorityTest, WedgedSystemBusKeepsNothingWaiting)
{
    if (!IsRoot() || !TestDir())
        GTEST_SKIP() << "starts the program as another user, inside with-realtimekit";
    const std::string path = std::string(TestDir()) + "/wedged_bus_socket";
    const int wedged = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(wedged, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(wedged, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    // Connections wait in the backlog, complete for the client, and are never read.
    ASSERT_EQ(listen(wedged, 16), 0);

    ASSERT_NO_FATAL_FAILURE(Launch("nobody", "unix:path=" + path));
    ExpectAMeasuredTrial();
    for (const auto& [name, scheduling] : ThreadsOf(ProgramPid()))
        EXPECT_EQ(scheduling.policy & ~SCHED_RESET_ON_FORK, SCHED_OTHER) << name;
    ASSERT_EQ(kill(ProgramPid(), SIGTERM), 0);
    EXPECT_EQ(Process().WaitForExit(5s), 0);
    close(wedged);
    unlink(path.c_str());
}

// With no session bus given and no per-user one, the program starts none (libdbus would
// run dbus-launch): here a dbus-launch of the test's own says whether it was run.
TEST_F(RealtimePriorityTest, NoSessionBusIsStarted)
{
    if (!IsRoot() || !TestDir())
        GTEST_SKIP() << "starts the program as another user, inside with-realtimekit";
    const std::string bin = std::string(TestDir()) + "/bin";
    const std::string marker = bin + "/ran";
    std::filesystem::create_directories(bin);
    std::ofstream(bin + "/dbus-launch") << "#!/bin/sh\necho \"$@\" > " << marker << "\nexit 1\n";
    std::filesystem::permissions(bin + "/dbus-launch", std::filesystem::perms::all);
    std::filesystem::permissions(bin, std::filesystem::perms::all);
    const char* path = std::getenv("PATH");
    for (const char* user : {"", "nobody"}) {
        SCOPED_TRACE(*user ? user : "root");
        ASSERT_NO_FATAL_FAILURE(Launch(user, "unix:path=/nonexistent",
                                       {"-u", "DBUS_SESSION_BUS_ADDRESS", "PATH=" + bin + ":" + (path ? path : "")}));
        ExpectAMeasuredTrial();
        EXPECT_FALSE(std::filesystem::exists(marker)) << "a session bus was launched";
        QuirlexProgramTest::TearDown();
    }
}

// Refused: the run-time limits go back as far as the kernel lets an unprivileged process (the
// hard limit RealtimeKit demanded cannot be raised again, the soft one returns to what it was,
// or to that hard limit where it was above), SIGXCPU to what it was. RealtimeKit gone while
// asked may grant yet: the guard stays.
struct RefusalCase {
    const char* name;
    const char* answers;
    const char* parentLimits;  // prlimit's --rttime, or none
    const char* limits;  // as /proc/PID/limits shows them afterwards
    bool guarded;  // SIGXCPU caught
    friend void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }
};

class LimitsAfterRefusalTest : public RealtimePriorityTest, public ::testing::WithParamInterface<RefusalCase> { };

TEST_P(LimitsAfterRefusalTest, TheLimitsGoBackAsFarAsTheyMay)
{
    if (!std::getenv("QUIRLEX_TEST_STANDIN_BUS"))
        GTEST_SKIP() << "runs inside with-realtimekit";
    const RefusalCase& c = GetParam();
    SetStandInAnswers(c.answers);
    const int raisesBefore = StandInRaises();
    std::vector<std::string> under;
    if (c.parentLimits)
        under = {"prlimit", std::string("--rttime=") + c.parentLimits, "--"};
    ASSERT_NO_FATAL_FAILURE(Launch("nobody", std::getenv("QUIRLEX_TEST_STANDIN_BUS"), {}, under));
    // Asked, so the program's own limits were set; then, within the reply timeout and a
    // margin, back.
    auto until = std::chrono::steady_clock::now() + 10s;
    while (StandInRaises() == raisesBefore && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    ASSERT_GT(StandInRaises(), raisesBefore) << "RealtimeKit was never asked";
    until = std::chrono::steady_clock::now() + std::chrono::milliseconds(RealtimeKit::kReplyTimeoutMs) * 3;
    while (!std::regex_search(RunTimeLimits(ProgramPid()), std::regex(c.limits)) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(std::regex_search(RunTimeLimits(ProgramPid()), std::regex(c.limits))) << RunTimeLimits(ProgramPid());
    EXPECT_EQ(CatchesRunLimit(ProgramPid()), c.guarded);
    for (const auto& [name, scheduling] : ThreadsOf(ProgramPid()))
        EXPECT_EQ(scheduling.policy & ~SCHED_RESET_ON_FORK, SCHED_OTHER) << name;
    ExpectAMeasuredTrial();
}

const RefusalCase kRefusalCases[] = {
    {"Refused", R"({"RTTimeUSecMax": ["x", 200000], "MaxRealtimePriority": ["i", 20], "MakeThreadRealtime": "refuse"})",
     nullptr, R"(\b200000\s+200000\s+us)", false},
    {"SecondRefused",
     R"({"RTTimeUSecMax": ["x", 200000], "MaxRealtimePriority": ["i", 20], "MakeThreadRealtime": "refuse-event-reader"})",
     nullptr, R"(\b200000\s+200000\s+us)", false},
    {"GoneWhileAsked",
     R"({"RTTimeUSecMax": ["x", 200000], "MaxRealtimePriority": ["i", 20], "MakeThreadRealtime": "no reply"})", nullptr,
     R"(\b100000\s+200000\s+us)", true},
    {"RefusedUnderTheParentsLimits",
     R"({"RTTimeUSecMax": ["x", 200000], "MaxRealtimePriority": ["i", 20], "MakeThreadRealtime": "refuse"})",
     "150000:900000", R"(\b150000\s+200000\s+us)", false},
    // Within RealtimeKit's maximum already: nothing lowered, all as it was.
    {"RefusedWithinItsMaximum",
     R"({"RTTimeUSecMax": ["x", 200000], "MaxRealtimePriority": ["i", 20], "MakeThreadRealtime": "refuse"})",
     "150000:200000", R"(\b150000\s+200000\s+us)", false},
};

INSTANTIATE_TEST_SUITE_P(Refusals, LimitsAfterRefusalTest, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever limit RealtimeKit or the parent sets, a 100 MB zone file put in place while the
// program runs kills nothing: the GUI and X threads stay real-time, the lines come.
struct SurvivalCase {
    const char* name;
    long realtimeKitMaxUs;
    const char* parentLimits;  // prlimit's --rttime, or none
    const char* limits;  // as /proc/PID/limits shows them, once granted
    friend void PrintTo(const SurvivalCase& c, std::ostream* out) { *out << c.name; }
};

class HugeZoneFileTest : public RealtimePriorityTest, public ::testing::WithParamInterface<SurvivalCase> { };

TEST_P(HugeZoneFileTest, KillsNothingUnderAnyRunTimeLimit)
{
    if (!std::getenv("QUIRLEX_TEST_STANDIN_BUS"))
        GTEST_SKIP() << "runs inside with-realtimekit";
    const SurvivalCase& c = GetParam();
    SetStandInAnswers(R"({"RTTimeUSecMax": ["x", )" + std::to_string(c.realtimeKitMaxUs) +
                      R"(], "MaxRealtimePriority": ["i", 20]})");
    const std::string zone = std::string(TestDir()) + "/zone";
    std::filesystem::copy_file("/usr/share/zoneinfo/Europe/Berlin", zone,
                               std::filesystem::copy_options::overwrite_existing);
    std::vector<std::string> under;
    if (c.parentLimits)
        under = {"prlimit", std::string("--rttime=") + c.parentLimits, "--"};
    ASSERT_NO_FATAL_FAILURE(
        Launch("nobody", std::getenv("QUIRLEX_TEST_STANDIN_BUS"), {"TZ=:" + zone, "LC_ALL=C.UTF-8"}, under));
    auto threads = WaitForPolicy(kRealtime, 3s);
    ASSERT_EQ(threads["quirlex"].policy, kRealtime);
    EXPECT_TRUE(std::regex_search(RunTimeLimits(ProgramPid()), std::regex(c.limits))) << RunTimeLimits(ProgramPid());
    ExpectAMeasuredTrial();

    // Sparse: 100 MB to any reader, written in no time.
    const std::string huge = zone + ".new";
    std::ofstream{huge};
    ASSERT_EQ(truncate(huge.c_str(), 100 << 20), 0);
    std::filesystem::rename(huge, zone);
    for (int i = 0; i < 3; ++i) {
        x->TapKey(XK_Return);
        ASSERT_TRUE(Window().SignalBecomes(QuirlexWindow::kRed, 1s));
        x->TapKey(XK_Return);
        ASSERT_TRUE(Window().SignalBecomes(QuirlexWindow::kSilver, 1s));
    }
    const std::string log = Window().CopyLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
    std::printf("    %s: %s", c.name, log.c_str());
    EXPECT_TRUE(Process().Running());
    threads = ThreadsOf(ProgramPid());
    for (const char* name : {"quirlex", "QXcbEventQueue"})
        EXPECT_EQ(threads[name].policy, kRealtime) << name << " was demoted: it ran into the soft limit";
    EXPECT_EQ(threads["ZoneWatch"].policy & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
    std::filesystem::remove(zone);
}

const SurvivalCase kSurvivalCases[] = {
    {"RealtimeKit2s", 2'000'000, nullptr, R"(\b100000\s+2000000\s+us)"},
    {"RealtimeKit200ms", 200'000, nullptr, R"(\b100000\s+200000\s+us)"},
    {"RealtimeKit60ms", 60'000, nullptr, R"(\b40000\s+60000\s+us)"},
    {"Parent30000to60000", 200'000, "30000:60000", R"(\b30000\s+60000\s+us)"},
};

INSTANTIATE_TEST_SUITE_P(Limits, HugeZoneFileTest, ::testing::ValuesIn(kSurvivalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The user's own, higher real-time priority stays: not lowered to ours, the limits untouched.
TEST_F(RealtimePriorityTest, AHigherPriorityTheUserGaveIsKept)
{
    if (!IsRoot())
        GTEST_SKIP() << "chrt -f 50 needs CAP_SYS_NICE";
    ASSERT_NO_FATAL_FAILURE(Launch("", "unix:path=/nonexistent", {}, {"chrt", "-f", "50"}));
    // Where the process may, the request is carried out on the GUI thread once the window is
    // up: done once the program's loop has gone round.
    x->RoundTrip(Window().Id());
    auto threads = ThreadsOf(ProgramPid());
    for (const char* name : {"quirlex", "QXcbEventQueue"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(threads[name].policy, SCHED_FIFO);
        EXPECT_EQ(threads[name].priority, 50);
    }
    // The zone's reads on normal scheduling, whatever it was started with.
    EXPECT_EQ(threads["ZoneWatch"].policy & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
    EXPECT_TRUE(std::regex_search(RunTimeLimits(ProgramPid()), std::regex(R"(\bunlimited\s+unlimited\s+us)")))
        << RunTimeLimits(ProgramPid());
    ExpectAMeasuredTrial();
}

// The GUI thread's CPU time so far, in ms (utime and stime in /proc/PID/task/PID/stat).
long MainThreadCpuMs(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);
}

// How many late grants the stand-in RealtimeKit has made so far.
int StandInLateGrants()
{
    std::ifstream log(std::string(TestDir()) + "/standin.log");
    int grants = 0;
    for (std::string line; std::getline(log, line);)
        grants += line.starts_with("granted late");
    return grants;
}

// RealtimeKit granting after the program stopped waiting for it: the grant is undone as soon
// as its answer comes, the guard in place until then, and a frame far longer than the run-time
// limit (the window grown to 6000×6000) kills nothing.
TEST_F(RealtimePriorityTest, AGrantAfterTheProgramStoppedWaitingIsUndone)
{
    if (!std::getenv("QUIRLEX_TEST_STANDIN_BUS"))
        GTEST_SKIP() << "runs inside with-realtimekit";
    SetStandInAnswers(
        R"({"RTTimeUSecMax": ["x", 200000], "MaxRealtimePriority": ["i", 20], "MakeThreadRealtime": "grant late"})");
    const int grantsBefore = StandInLateGrants();
    ASSERT_NO_FATAL_FAILURE(Launch("nobody", std::getenv("QUIRLEX_TEST_STANDIN_BUS")));
    auto until = std::chrono::steady_clock::now() + 20s;
    bool guarded = true;
    while (StandInLateGrants() == grantsBefore && std::chrono::steady_clock::now() < until) {
        // Past the reply timeout and not yet answered: RealtimeKit may grant yet, so guarded.
        guarded = guarded && CatchesRunLimit(ProgramPid());
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_GT(StandInLateGrants(), grantsBefore) << "the stand-in never granted";
    EXPECT_TRUE(guarded) << "SIGXCPU went back to its default while a grant could still come";
    auto threads = WaitForPolicy(SCHED_OTHER, 3s);
    for (const char* name : {"quirlex", "QXcbEventQueue"})
        EXPECT_EQ(threads[name].policy & ~SCHED_RESET_ON_FORK, SCHED_OTHER) << name << ": the late grant stayed";

    // The long frame: waited for by the CPU time it takes, up to a patience.
    const long before = MainThreadCpuMs(ProgramPid());
    x->Resize(Window().Id(), 6000, 6000);
    until = std::chrono::steady_clock::now() + 15s;
    while (MainThreadCpuMs(ProgramPid()) - before < 250 && Process().Running() &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    std::printf("    the 6000x6000 frame took the GUI thread %ld ms of CPU\n", MainThreadCpuMs(ProgramPid()) - before);
    ASSERT_TRUE(Process().Running()) << "killed by the long frame";
    x->Resize(Window().Id(), QuirlexWindow::kWidth, QuirlexWindow::kHeight);
    ExpectAMeasuredTrial();
}

// Started at real-time priority under a run-time limit, with a font cache to build first (a
// long run without blocking): SIGXCPU demotes the thread that ran too long, from the very
// start; the program lives and works. Ten starts each.
struct InheritedCase {
    const char* name;
    const char* limits;  // prlimit's --rttime
    friend void PrintTo(const InheritedCase& c, std::ostream* out) { *out << c.name; }
};

class InheritedPriorityTest : public RealtimePriorityTest, public ::testing::WithParamInterface<InheritedCase> { };

TEST_P(InheritedPriorityTest, StartsAliveWithAColdFontCache)
{
    if (!IsRoot())
        GTEST_SKIP() << "chrt -f 50 needs CAP_SYS_NICE";
    char dir[] = "/tmp/quirlex-fonts-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::unique_ptr<char, void (*)(char*)> removed(dir, [](char* d) { std::filesystem::remove_all(d); });
    // The fonts with a cache of their own, empty: fontconfig reads every font file anew.
    const std::string config = std::string(dir) + "/fonts.conf";
    constexpr int kStarts = 10;
    int alive = 0;
    for (int i = 0; i < kStarts; ++i) {
        const std::string cache = std::string(dir) + "/cache" + std::to_string(i);
        std::ofstream(config) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                 "<fontconfig><dir>/usr/share/fonts</dir><cachedir>"
                              << cache << "</cachedir></fontconfig>\n";
        ASSERT_NO_FATAL_FAILURE(
            Launch("", "unix:path=/nonexistent", {"FONTCONFIG_FILE=" + config},
                   {"prlimit", std::string("--rttime=") + GetParam().limits, "--", "chrt", "-f", "50"}))
            << "start " << i;
        if (Process().Running()) {
            ++alive;
            if (i == 0)
                ExpectAMeasuredTrial();
            QuirlexProgramTest::TearDown();
        }
        program.reset();
    }
    EXPECT_EQ(alive, kStarts);
}

const InheritedCase kInheritedCases[] = {
    {"SoftUnderHard", "100000:200000"},
    {"SoftAtHard", "200000:200000"},
};

INSTANTIATE_TEST_SUITE_P(Limits, InheritedPriorityTest, ::testing::ValuesIn(kInheritedCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
