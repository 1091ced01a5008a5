#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <vector>

// The kernel's limit on real-time CPU time without blocking (RLIMIT_RTTIME) and the SIGXCPU
// that comes at its soft limit: there the threads raised, and whichever thread ran too long,
// drop to normal scheduling rather than reach the hard limit, where the kernel kills the
// process.
namespace RunTimeLimits {

// Real-time CPU time without blocking: at the soft limit the threads drop to normal
// scheduling. The hard limit would end the process, so it stays well above: RealtimeKit
// demands its own maximum (200 ms by default), otherwise it is ours.
constexpr long kRunLimitUs = 100'000;
constexpr long kHardLimitUs = 2'000'000;
// The kernel checks the limits once a scheduler tick (up to 10 ms): below this hard limit
// SIGXCPU may have no tick left to come before the SIGKILL.
constexpr long kTickUs = 10'000;
constexpr long kLeastHardLimitUs = 50'000;
// The most threads raised: the GUI thread and the X event reader, with room to spare.
constexpr int kMaxThreads = 8;

// The run-time limits to set for a hard limit asked for (none: the one in force, which an
// unprivileged process could not raise again once lowered), within those in force; none
// where they leave SIGXCPU too little time to come before the kill.
std::optional<rlimit> RunLimits(const rlimit& current, std::optional<long> hardLimitUs);

// Writes down the threads about to be raised and the scheduling each had, for the SIGXCPU
// handler, which may neither open /proc nor allocate.
void Remember(const std::vector<pid_t>& threads);
// Puts each raised thread back to the scheduling it had before, normal scheduling where that
// was real time too; safe in a signal handler: it needs no descriptor and no memory.
void DropAll();
// Puts each thread raised back to the scheduling it had, as when a request is refused.
void RestoreAll();

// Sets the run-time limits for a hard limit asked for, with SIGXCPU dropping the raised
// threads; false where that cannot be done.
bool LimitRunTime(std::optional<long> hardLimitUs);

// First thing at start: where the process was started at real-time priority under a hard
// run-time limit (prlimit --rttime=... chrt -f 50), the guard is put in place before anything
// runs long (a cold font cache): SIGXCPU drops the thread that ran too long, and the soft
// limit lies far enough below the hard one for it to come. Kept for the process's life.
void GuardInheritedPriority();
// SIGXCPU drops the raised threads and the one that ran too long to normal scheduling.
bool CatchRunLimit();

// The run-time limit and the SIGXCPU action as they were before the program set its own, to
// be put back after a refusal.
struct Before {
    rlimit limits{};
    struct sigaction action { };
};
std::optional<Before> TakeBefore();
void PutBack(const Before& before);

}  // namespace RunTimeLimits
