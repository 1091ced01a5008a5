#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// Asks, once, for real-time scheduling of the threads a measurement passes through: the GUI
// thread, which stamps and paints, Qt's X event reader or its Wayland event threads, which
// hand it the input, and the panel's reader of the frames' feedback. On a
// busy machine they then run as soon as they are woken instead of waiting their turn.
//
// Directly where the process may (RLIMIT_RTPRIO, CAP_SYS_NICE); otherwise through
// RealtimeKit on the system bus, from a thread of its own on a private connection, so the
// window never waits for the bus. Without either, or on a refusal, each thread keeps the
// scheduling it had, the run-time limits are as they were, and nothing is said. A thread the
// user gave real-time priority as high or higher (chrt -f 50) keeps it. A thread that runs too
// long without blocking is put back to the scheduling it had rather than killed; the threads
// make no system call long enough to reach the hard limit from the soft one (the zone is read
// on a thread of normal scheduling).
namespace RealtimePriority {

// Modest: under what RealtimeKit gives audio servers (20) and takes itself (21).
constexpr int kPriority = 10;
// Real-time CPU time without blocking: at the soft limit the threads drop to normal
// scheduling. The hard limit would end the process, so it stays well above: RealtimeKit
// demands its own maximum (200 ms by default), otherwise it is ours.
constexpr long kRunLimitUs = 100'000;
constexpr long kHardLimitUs = 2'000'000;
// The kernel checks the limits once a scheduler tick (up to 10 ms): below this hard limit
// SIGXCPU may have no tick left to come before the SIGKILL.
constexpr long kTickUs = 10'000;
constexpr long kLeastHardLimitUs = 50'000;
// How long a bus connection or reply may take, on the asking thread.
constexpr int kReplyTimeoutMs = 1000;
// The most threads raised: the GUI thread and the event and feedback readers, with room to spare.
constexpr int kMaxThreads = 8;

// Once the window is up: returns at once, whatever the bus does.
void Request();

// The run-time limits to set for a hard limit asked for, within those in force; none
// where they leave SIGXCPU too little time to come before the kill.
std::optional<rlimit> RunLimits(const rlimit& current, long hardLimitUs);
// The priority to ask RealtimeKit for, given its maximum; 0 for none.
int PriorityWithin(long long maximum);

// Puts each raised thread back to the scheduling it had before, normal scheduling where that
// was real time too; safe in a signal handler: it needs no descriptor and no memory.
void DropAll();

// The calling thread and every thread named as Qt's X event reader, Qt's Wayland event
// threads or the signal panel's feedback reader.
std::vector<pid_t> MeasurementThreads();
// Sets the run-time limits for a hard limit asked for, with SIGXCPU dropping the raised
// threads; false where that cannot be done.
bool LimitRunTime(long hardLimitUs);
// Puts each thread raised back to the scheduling it had, as when a request is refused.
void RestoreAll();

// The run-time limit and the SIGXCPU action as they were before the program set its own, to
// be put back after a refusal.
struct RunLimitsBefore {
    rlimit limits{};
    struct sigaction action { };
};
std::optional<RunLimitsBefore> TakeRunLimitsBefore();
void PutBack(const RunLimitsBefore& before);

}  // namespace RealtimePriority
