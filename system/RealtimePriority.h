#pragma once

#include <sys/types.h>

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
// long without blocking is put back to the scheduling it had rather than killed (see
// RunTimeLimits); the threads make no system call long enough to reach the hard limit from
// the soft one (the zone is read on a thread of normal scheduling).
namespace RealtimePriority {

// Modest: under what RealtimeKit gives audio servers (20) and takes itself (21).
constexpr int kPriority = 10;

// Once the window is up: returns at once, whatever the bus does.
void Request();

// The calling thread and every thread named as Qt's X event reader, Qt's Wayland event
// threads or the signal panel's feedback reader.
std::vector<pid_t> MeasurementThreads();

}  // namespace RealtimePriority
