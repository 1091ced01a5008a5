#include "ZoneWatch.h"

#include <utility>

namespace {

// What the C library compares before it reads the file again: device, inode and the
// modification time in whole seconds.
bool SameForTheLibrary(const std::optional<ZoneFileStamp>& a, const std::optional<ZoneFileStamp>& b)
{
    if (!a || !b)
        return a.has_value() == b.has_value();
    return a->device == b->device && a->inode == b->inode &&
           a->modifiedNs / 1'000'000'000 == b->modifiedNs / 1'000'000'000;
}

}  // namespace

ZoneWatch::ZoneWatch(ZoneSystem& system)
    : system_(system)
    , last_(Take())
{
}

std::string ZoneWatch::ZoneFile(const std::optional<std::string>& tz, const std::optional<std::string>& tzdir)
{
    if (!tz)
        return "/etc/localtime";
    // The C library's reading: an empty TZ is UTC from the zone directory, a leading colon
    // adds nothing, and a name that is not a path is a file in the zone directory (a POSIX
    // rule such as CET-1CEST names none that exists).
    std::string name = tz->empty() ? std::string("Universal") : *tz;
    if (name.front() == ':')
        name.erase(0, 1);
    if (!name.empty() && name.front() == '/')
        return name;
    const std::string directory = tzdir && !tzdir->empty() ? *tzdir : std::string("/usr/share/zoneinfo");
    return directory + "/" + name;
}

ZoneWatch::Look ZoneWatch::Take()
{
    Look look;
    look.tz = system_.Variable("TZ");
    look.file = ZoneFile(look.tz, system_.Variable("TZDIR"));
    look.stamp = system_.Stat(look.file);
    return look;
}

bool ZoneWatch::Refresh()
{
    Look now = Take();
    if (now == last_)
        return false;
    const bool libraryNotices = now.tz != last_.tz || (!now.tz && !SameForTheLibrary(now.stamp, last_.stamp));
    last_ = std::move(now);
    system_.Reread(libraryNotices);
    return true;
}
