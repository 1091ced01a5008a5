#pragma once

#include "ZoneWatch.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

// The zone watch on a thread of its own at normal scheduling, so that whoever takes the time
// of day never waits for the file system: a FIFO in the zone file's place, a hung network
// mount or a huge file holds up this thread alone. The zone it last read is handed over
// whole, never changed afterwards.
class ZoneThread {
public:
    // Starts the thread and waits up to `firstLookPatience` for its first look; UTC is in
    // force until it has one. With `idleLook`, it also looks by itself after that long without
    // being asked, so that a change is in force by the next line even where a busy machine
    // keeps the thread from answering within the patience of the one who asks.
    ZoneThread(std::shared_ptr<ZoneSystem> system, std::chrono::milliseconds firstLookPatience,
               std::optional<std::chrono::milliseconds> idleLook = std::nullopt);
    // Does not wait for a look that hangs: the thread is left to end by itself.
    ~ZoneThread();
    ZoneThread(const ZoneThread&) = delete;
    ZoneThread& operator=(const ZoneThread&) = delete;

    // The zone in force, after a fresh look if one can be had within `patience`; with a look
    // under way already, at once.
    std::shared_ptr<const ZoneRules> Current(std::chrono::milliseconds patience);
    // Why the zone in force is not the one asked for, if the last look says so: a file refused,
    // or no look yet.
    std::string Problem();

    // Looks finished so far, asked for or not.
    std::uint64_t Looks();

private:
    struct State;
    std::shared_ptr<State> state_;
};
