#pragma once

#include "ZoneWatch.h"

// What the process was given to find its zone with: TZ and TZDIR.
struct ZoneVariables {
    std::optional<std::string> tz;
    std::optional<std::string> tzdir;

    static ZoneVariables FromProcess();

    // Before any thread runs: Qt converts file times to local time with the C library, which
    // reads the zone file itself, on whichever thread asks, blocking on a FIFO or a hung mount.
    // Given a TZ it resolves to UTC from a file that cannot hang and no zone directory, it
    // never reads one; the program's own zone comes from the variables taken before.
    static void KeepTheCLibraryOffZoneFiles();
};

// The variables as the process was given them, and the file system. Slow or blocking where
// the file system is (a hung network mount): for the zone's own thread only.
class SystemZone final : public ZoneSystem {
public:
    explicit SystemZone(ZoneVariables variables = ZoneVariables::FromProcess());

    std::optional<std::string> Variable(const char* name) override;
    std::optional<ZoneFileStamp> Stat(const std::string& path) override;
    ZoneFileContents Read(const std::string& path, std::int64_t maxBytes) override;

private:
    ZoneVariables variables_;
};
