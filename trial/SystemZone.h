#pragma once

#include "ZoneWatch.h"

// The process's environment, the file system and the C library's zone.
class SystemZone final : public ZoneSystem {
public:
    std::optional<std::string> Variable(const char* name) override;
    std::optional<ZoneFileStamp> Stat(const std::string& path) override;
    void Reread(bool libraryNotices) override;
};
