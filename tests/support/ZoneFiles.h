#pragma once

// Real zone files and a place of the test's own to change them in, for tests that change the
// zone under the C library the ways a system does.

#include <stdlib.h>
#include <time.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace zonefiles {

inline constexpr const char* kBerlin = "/usr/share/zoneinfo/Europe/Berlin";
inline constexpr const char* kTokyo = "/usr/share/zoneinfo/Asia/Tokyo";

// The second the program reads, from the same clock: time() gives the kernel's coarse second,
// which here lags CLOCK_REALTIME by up to 4.4 ms after each second begins, so a line the
// program wrote just after a second began could look later than a time() taken after it.
inline std::time_t RealTimeSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

inline std::optional<std::string> Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void Write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Both zones can be read: without tzdata the tests have nothing to swap.
inline bool Available()
{
    return Read(kBerlin) && Read(kTokyo);
}

// The file replaced by one with the zone's contents, as a package update or timedatectl does.
inline bool Replace(const std::string& file, const char* zone)
{
    const std::string next = file + ".new";
    Write(next, *Read(zone));
    std::error_code error;
    std::filesystem::rename(next, file, error);
    return !error;
}

// A fresh directory under /tmp, removed with all in it.
class Directory {
public:
    Directory()
    {
        char pattern[] = "/tmp/quirlex-zone-XXXXXX";
        if (mkdtemp(pattern))
            path_ = pattern;
    }
    ~Directory()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    bool Made() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// TZ as it was when made, given back (and read again by the C library) when it ends.
class SavedTz {
public:
    SavedTz()
    {
        if (const char* tz = getenv("TZ"))
            saved_ = tz;
    }
    ~SavedTz()
    {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    SavedTz(const SavedTz&) = delete;
    SavedTz& operator=(const SavedTz&) = delete;

private:
    std::optional<std::string> saved_;
};

// The hour in a zone at an instant, as the C library works it out.
inline int HourIn(const char* zoneFile, time_t instant)
{
    const SavedTz saved;
    setenv("TZ", (std::string(":") + zoneFile).c_str(), 1);
    tzset();
    tm local{};
    localtime_r(&instant, &local);
    return local.tm_hour;
}

}  // namespace zonefiles
