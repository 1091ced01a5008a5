#pragma once

#include <cstddef>
#include <optional>
#include <string>

class XDisplayProbe;

// What the process must have before the toolkit starts, where Qt would otherwise abort or
// wait for ever: a display that answers, free descriptors, memory for its threads. On the
// way it gets the process ready: the descriptor limit raised, painting without shared
// memory, the session bus chosen.
namespace StartupCheck {

// Free descriptors the program needs to start: it runs with about 20 open.
constexpr int kDescriptorsToStart = 32;
// Threads the program starts besides Qt's pool: X events, the bus, real-time priority.
constexpr int kThreadsBesidesThePool = 3;
// Measured: below about this much to spare, Qt's own start-up fails on an allocation.
constexpr std::size_t kMemoryBesideTheThreads = 16 << 20;

// The line when memory runs out before there is a window to say so in.
constexpr const char* kNoMemory = "Quirlex cannot start: not enough memory";

// The one line to print before exiting with status 1, or none to go on. An X display that
// answered stays connected through `x` until the caller releases it.
std::optional<std::string> Refusal(int argc, char** argv, XDisplayProbe& x);

}  // namespace StartupCheck
