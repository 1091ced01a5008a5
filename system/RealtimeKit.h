#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace RealtimeKit {

// Asks RealtimeKit on the bus at `address`, on a private connection, for real-time
// scheduling of the threads, within the run-time limit and the priority it allows: all of
// them or none. Blocks for up to a second for each step; meant for a thread of its own.
void MakeThreadsRealtime(const std::string& address, const std::vector<pid_t>& threads);

}  // namespace RealtimeKit
