#include "SystemZone.h"

#include "Environment.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

std::optional<std::string> SystemZone::Variable(const char* name)
{
    return Environment(name);
}

std::optional<ZoneFileStamp> SystemZone::Stat(const std::string& path)
{
    struct stat st { };
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    constexpr std::int64_t kNs = 1'000'000'000;
    return ZoneFileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                         static_cast<std::int64_t>(st.st_size),
                         static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNs + st.st_mtim.tv_nsec,
                         static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNs + st.st_ctim.tv_nsec};
}

void SystemZone::Reread(bool libraryNotices)
{
    if (libraryNotices) {
        tzset();
        return;
    }
    // The C library reads the file again only when TZ's text changes: a fixed rule for a
    // moment, then the user's own. This runs on the one thread that takes the time of day and
    // only once the zone changed. The C library keeps a replaced variable's old text, so other
    // threads never read freed memory; only an unset TZ is added and taken away again.
    const char* tz = std::getenv("TZ");
    const std::optional<std::string> previous = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "UTC0", 1);
    tzset();
    if (previous)
        setenv("TZ", previous->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
