#include "RealtimePriority.h"

#include "RealtimeKit.h"
#include "RunTimeLimits.h"

#include "Environment.h"
#include "QtInternals.h"

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace {

constexpr const char* kDefaultSystemBus = "unix:path=/var/run/dbus/system_bus_socket";

// The threads an expiry, an input or a frame's feedback passes through, by the names the
// kernel keeps (15 characters at most): Qt's X event reader and Wayland event threads, and
// the signal panel's own feedback reader (named so by the panel).
constexpr const char* kMeasurementThreadNames[] = {QtInternals::kEventReaderThread, QtInternals::kWaylandEventThread,
                                                   "QuirlexFeedback"};

bool IsRealtimePolicy(int policy)
{
    policy &= ~SCHED_RESET_ON_FORK;
    return policy == SCHED_RR || policy == SCHED_FIFO || policy == SCHED_DEADLINE;
}

// Whether the thread has real-time scheduling at `priority` or above already, as the user may
// have given it (chrt -f 50): it keeps that.
bool HasAtLeast(pid_t thread, int priority)
{
    const int policy = sched_getscheduler(thread);
    sched_param param{};
    return policy >= 0 && IsRealtimePolicy(policy) && sched_getparam(thread, &param) == 0 &&
           param.sched_priority >= priority;
}

bool SetRealtime(pid_t thread, int priority)
{
    sched_param param{};
    param.sched_priority = priority;
    // Reset on fork: nothing the program starts inherits the priority.
    return sched_setscheduler(thread, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
}

// The highest priority the process may take by itself.
int DirectPriority()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0)
        return std::min<int>(RealtimePriority::kPriority, static_cast<int>(limit.rlim_cur));
    // With CAP_SYS_NICE the limit does not apply; the attempt tells.
    return RealtimePriority::kPriority;
}

}  // namespace

void RealtimePriority::Request()
{
    std::vector<pid_t> threads;
    for (pid_t thread : MeasurementThreads()) {
        if (!HasAtLeast(thread, kPriority))
            threads.push_back(thread);
    }
    const std::optional<RunTimeLimits::Before> before = RunTimeLimits::TakeBefore();
    if (!before)
        return;
    if (threads.empty()) {
        // A limit set by whoever started us: its SIGXCPU demotes too, and never ends the program.
        if (before->limits.rlim_cur != RLIM_INFINITY)
            RunTimeLimits::CatchRunLimit();
        return;
    }
    RunTimeLimits::Remember(threads);
    // The hard limit in force: lowered, it could not be raised again after a refusal.
    if (!RunTimeLimits::LimitRunTime(std::nullopt)) {
        RunTimeLimits::PutBack(*before);
        return;  // no safety net, no real-time
    }
    const int priority = DirectPriority();
    bool granted = true;
    for (pid_t thread : threads)
        granted = granted && SetRealtime(thread, priority);
    if (granted)
        return;
    RunTimeLimits::RestoreAll();
    RunTimeLimits::PutBack(*before);
    const std::string address = Environment("DBUS_SYSTEM_BUS_ADDRESS").value_or("");
    // Nothing here waits for the asking thread: a wedged bus keeps it, not the program, and
    // the process ends without it.
    try {
        std::thread(RealtimeKit::MakeThreadsRealtime, address.empty() ? std::string(kDefaultSystemBus) : address,
                    threads, kPriority)
            .detach();
    } catch (const std::system_error&) {
        // No thread to be had: no real-time either.
    }
}

std::vector<pid_t> RealtimePriority::MeasurementThreads()
{
    std::vector<pid_t> threads{gettid()};
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return threads;
    while (const dirent* entry = readdir(tasks)) {
        const pid_t thread = static_cast<pid_t>(std::atoi(entry->d_name));
        if (thread <= 0 || thread == threads.front())
            continue;
        std::string name;
        std::getline(std::ifstream("/proc/self/task/" + std::string(entry->d_name) + "/comm"), name);
        if (std::find(std::begin(kMeasurementThreadNames), std::end(kMeasurementThreadNames), name) !=
            std::end(kMeasurementThreadNames))
            threads.push_back(thread);
    }
    closedir(tasks);
    return threads;
}
