#pragma once

#include <cstddef>
#include <optional>
#include <string>

struct DisplaySettings;
class XDisplayProbe;

// What the process must have before the toolkit starts, where Qt would otherwise abort or
// wait for ever: a display that answers, free descriptors, memory for its threads. Prepare
// gets the process ready first; Refusal only looks.
namespace StartupCheck {

// Free descriptors the program needs to start: it runs with about 20 open.
constexpr int kDescriptorsToStart = 32;
// Threads the program starts besides Qt's pool: X events, the bus, real-time priority, the
// zone watch.
constexpr int kThreadsBesidesThePool = 4;
// Measured: below about this much to spare, Qt's own start-up fails on an allocation.
constexpr std::size_t kMemoryBesideTheThreads = 16 << 20;

// The line when memory runs out before there is a window to say so in.
constexpr const char* kNoMemory = "Quirlex cannot start: not enough memory";

// What preparing found, for the check.
struct Prepared {
    bool descriptorsFree = false;  // kDescriptorsToStart free once the limit is raised
};

// Gets the process ready for the toolkit, before any thread starts: the descriptor limit
// raised to the hard one, painting without descriptor-passed shared memory, the session bus
// chosen.
Prepared Prepare();

// The one line to print before exiting with status 1, or none to go on. Changes nothing in
// the process; an X display that answered stays connected through `x` until the caller
// releases it.
std::optional<std::string> Refusal(const DisplaySettings& display, const Prepared& prepared, XDisplayProbe& x);

}  // namespace StartupCheck
