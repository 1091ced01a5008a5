#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace RealtimeKit {

// How long a bus connection or reply may take, on the asking thread.
constexpr int kReplyTimeoutMs = 1000;
// How long an unanswered request is still looked out for, the guard against the run-time
// limit kept meanwhile: libdbus's own default timeout, which RealtimeKit's bus waits too.
constexpr int kLateAnswerMs = 25'000;

// Asks RealtimeKit on the bus at `address`, on a private connection, for real-time
// scheduling of the threads at `priority`, within the run-time limit and the priority it
// allows: all of them or none. Blocks for up to a second for each step, and up to
// kLateAnswerMs more where a request went unanswered; meant for a thread of its own.
void MakeThreadsRealtime(const std::string& address, const std::vector<pid_t>& threads, int priority);

// The priority to ask RealtimeKit for, given its maximum and the one wanted; 0 for none.
int PriorityWithin(long long maximum, int wanted);

}  // namespace RealtimeKit
