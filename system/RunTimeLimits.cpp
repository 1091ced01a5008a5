#include "RunTimeLimits.h"

#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>

namespace {

// The threads raised and the scheduling each had, for the SIGXCPU handler: it may neither
// open /proc nor allocate, so they are written down before any of them is raised.
struct Raised {
    std::atomic<pid_t> thread{0};
    std::atomic<int> policy{SCHED_OTHER};
    std::atomic<int> priority{0};
};
Raised gRaised[RunTimeLimits::kMaxThreads];
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

bool IsRealtimePolicy(int policy)
{
    policy &= ~SCHED_RESET_ON_FORK;
    return policy == SCHED_RR || policy == SCHED_FIFO || policy == SCHED_DEADLINE;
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
    RunTimeLimits::DropAll();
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

}  // namespace

void RunTimeLimits::Remember(const std::vector<pid_t>& threads)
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

void RunTimeLimits::DropAll()
{
    RestoreEach(true);
}

void RunTimeLimits::RestoreAll()
{
    RestoreEach(false);
}

bool RunTimeLimits::CatchRunLimit()
{
    struct sigaction action { };
    action.sa_handler = OnRunLimit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGXCPU, &action, nullptr) == 0;
}

std::optional<RunTimeLimits::Before> RunTimeLimits::TakeBefore()
{
    Before before;
    if (getrlimit(RLIMIT_RTTIME, &before.limits) != 0 || sigaction(SIGXCPU, nullptr, &before.action) != 0)
        return std::nullopt;
    return before;
}

void RunTimeLimits::PutBack(const Before& before)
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

std::optional<rlimit> RunTimeLimits::RunLimits(const rlimit& current, std::optional<long> hardLimitUs)
{
    // Never raise a limit someone else set lower.
    const rlim_t hard = hardLimitUs
                            ? std::min<rlim_t>(current.rlim_max, static_cast<rlim_t>(std::max(*hardLimitUs, 0L)))
                            : current.rlim_max;
    if (hard < static_cast<rlim_t>(kLeastHardLimitUs))
        return std::nullopt;
    // Ticks below the hard limit, or the kernel's SIGKILL comes before our SIGXCPU.
    rlim_t soft = std::min<rlim_t>(current.rlim_cur, static_cast<rlim_t>(kRunLimitUs));
    if (hard != RLIM_INFINITY)
        soft = std::min<rlim_t>(soft, hard - static_cast<rlim_t>(2 * kTickUs));
    return rlimit{soft, hard};
}

void RunTimeLimits::GuardInheritedPriority()
{
    const int policy = sched_getscheduler(0);
    rlimit current{};
    if (policy < 0 || !IsRealtimePolicy(policy) || getrlimit(RLIMIT_RTTIME, &current) != 0 ||
        current.rlim_max == RLIM_INFINITY)
        return;  // no real time, or no kill to come
    if (LimitRunTime(std::nullopt))
        return;
    // A hard limit under the ticks our own needs: half of it is the best chance left.
    const rlimit half{std::min<rlim_t>(current.rlim_cur, current.rlim_max / 2), current.rlim_max};
    if (CatchRunLimit())
        setrlimit(RLIMIT_RTTIME, &half);
}

bool RunTimeLimits::LimitRunTime(std::optional<long> hardLimitUs)
{
    rlimit current{};
    if (getrlimit(RLIMIT_RTTIME, &current) != 0)
        return false;
    const std::optional<rlimit> limits = RunLimits(current, hardLimitUs);
    if (!limits)
        return false;
    return CatchRunLimit() && setrlimit(RLIMIT_RTTIME, &*limits) == 0;
}
