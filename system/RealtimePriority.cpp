#include "RealtimePriority.h"

#include "RealtimeKit.h"

#include "Environment.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

constexpr const char* kDefaultSystemBus = "unix:path=/var/run/dbus/system_bus_socket";

// The threads an expiry, an input or a frame's feedback passes through, by the names the
// kernel keeps (15 characters at most): Qt's X event reader, named after its class; Qt's
// Wayland event threads, after their object name; the signal panel's feedback reader.
constexpr const char* kMeasurementThreadNames[] = {"QXcbEventQueue", "WaylandEventThr", "QuirlexFeedback"};

// The threads raised and the scheduling each had, for the SIGXCPU handler: it may neither
// open /proc nor allocate, so they are written down before any of them is raised.
struct Raised {
    std::atomic<pid_t> thread{0};
    std::atomic<int> policy{SCHED_OTHER};
    std::atomic<int> priority{0};
};
Raised gRaised[RealtimePriority::kMaxThreads];
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

bool IsRealtimePolicy(int policy)
{
    policy &= ~SCHED_RESET_ON_FORK;
    return policy == SCHED_RR || policy == SCHED_FIFO || policy == SCHED_DEADLINE;
}

void Remember(const std::vector<pid_t>& threads)
{
    std::size_t slot = 0;
    for (pid_t thread : threads) {
        if (slot == std::size(gRaised))
            break;
        const int policy = sched_getscheduler(thread);
        sched_param param{};
        if (policy < 0 || sched_getparam(thread, &param) != 0)
            continue;
        gRaised[slot].policy = policy;
        gRaised[slot].priority = param.sched_priority;
        gRaised[slot].thread = thread;
        ++slot;
    }
    for (; slot < std::size(gRaised); ++slot)
        gRaised[slot].thread = 0;
}

// Back to what the thread had; where that was real time itself and the thread ran too long,
// to normal scheduling. Only an unprivileged caller may not clear reset-on-fork once set; it
// then stays, which changes nothing for normal scheduling.
void Restore(const Raised& raised, bool ranTooLong)
{
    const pid_t thread = raised.thread;
    if (thread <= 0)
        return;
    int policy = raised.policy;
    sched_param param{};
    param.sched_priority = raised.priority;
    if (ranTooLong && IsRealtimePolicy(policy)) {
        policy = SCHED_OTHER;
        param.sched_priority = 0;
    }
    if (sched_setscheduler(thread, policy, &param) != 0)
        sched_setscheduler(thread, policy | SCHED_RESET_ON_FORK, &param);
}

void RestoreEach(bool ranTooLong)
{
    // Only system calls on what was written down: this runs in the SIGXCPU handler.
    const int saved = errno;
    for (const Raised& raised : gRaised)
        Restore(raised, ranTooLong);
    errno = saved;
}

void OnRunLimit(int)
{
    RealtimePriority::DropAll();
    // Whichever thread ran too long takes the signal: one the user made real-time is put to
    // normal scheduling as well, rather than killed at the hard limit.
    const int saved = errno;
    const int policy = sched_getscheduler(0);
    if (policy >= 0 && IsRealtimePolicy(policy)) {
        sched_param normal{};
        sched_setscheduler(0, SCHED_OTHER | (policy & SCHED_RESET_ON_FORK), &normal);
    }
    errno = saved;
}

bool CatchRunLimit()
{
    struct sigaction action { };
    action.sa_handler = OnRunLimit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGXCPU, &action, nullptr) == 0;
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
    const std::optional<RunLimitsBefore> before = TakeRunLimitsBefore();
    if (!before)
        return;
    if (threads.empty()) {
        // A limit set by whoever started us: its SIGXCPU demotes too, and never ends the program.
        if (before->limits.rlim_cur != RLIM_INFINITY)
            CatchRunLimit();
        return;
    }
    Remember(threads);
    if (!LimitRunTime(kHardLimitUs)) {
        PutBack(*before);
        return;  // no safety net, no real-time
    }
    const int priority = DirectPriority();
    bool granted = true;
    for (pid_t thread : threads)
        granted = granted && SetRealtime(thread, priority);
    if (granted)
        return;
    RestoreAll();
    PutBack(*before);
    const std::string address = Environment("DBUS_SYSTEM_BUS_ADDRESS").value_or("");
    // Nothing here waits for the asking thread: a wedged bus keeps it, not the program, and
    // the process ends without it.
    try {
        std::thread(RealtimeKit::MakeThreadsRealtime, address.empty() ? std::string(kDefaultSystemBus) : address,
                    threads)
            .detach();
    } catch (const std::system_error&) {
        // No thread to be had: no real-time either.
    }
}

std::optional<RealtimePriority::RunLimitsBefore> RealtimePriority::TakeRunLimitsBefore()
{
    RunLimitsBefore before;
    if (getrlimit(RLIMIT_RTTIME, &before.limits) != 0 || sigaction(SIGXCPU, nullptr, &before.action) != 0)
        return std::nullopt;
    return before;
}

void RealtimePriority::PutBack(const RunLimitsBefore& before)
{
    // Only a privileged process may raise its hard limit again: otherwise the soft limit goes
    // back as far as the hard one RealtimeKit demanded lets it.
    if (setrlimit(RLIMIT_RTTIME, &before.limits) != 0) {
        rlimit now{};
        if (getrlimit(RLIMIT_RTTIME, &now) == 0) {
            now.rlim_cur = std::min(before.limits.rlim_cur, now.rlim_max);
            setrlimit(RLIMIT_RTTIME, &now);
        }
    }
    sigaction(SIGXCPU, &before.action, nullptr);
}

std::optional<rlimit> RealtimePriority::RunLimits(const rlimit& current, long hardLimitUs)
{
    // Never raise a limit someone else set lower.
    const rlim_t hard = std::min<rlim_t>(current.rlim_max, static_cast<rlim_t>(std::max(hardLimitUs, 0L)));
    if (hard < static_cast<rlim_t>(kLeastHardLimitUs))
        return std::nullopt;
    // Ticks below the hard limit, or the kernel's SIGKILL comes before our SIGXCPU.
    const rlim_t soft =
        std::min<rlim_t>({current.rlim_cur, static_cast<rlim_t>(kRunLimitUs), hard - static_cast<rlim_t>(2 * kTickUs)});
    return rlimit{soft, hard};
}

int RealtimePriority::PriorityWithin(long long maximum)
{
    if (maximum < 1 || maximum > 99)
        return 0;
    return static_cast<int>(std::min<long long>(kPriority, maximum));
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

void RealtimePriority::DropAll()
{
    RestoreEach(true);
}

void RealtimePriority::RestoreAll()
{
    RestoreEach(false);
}

bool RealtimePriority::LimitRunTime(long hardLimitUs)
{
    rlimit current{};
    if (getrlimit(RLIMIT_RTTIME, &current) != 0)
        return false;
    const std::optional<rlimit> limits = RunLimits(current, hardLimitUs);
    if (!limits)
        return false;
    return CatchRunLimit() && setrlimit(RLIMIT_RTTIME, &*limits) == 0;
}
