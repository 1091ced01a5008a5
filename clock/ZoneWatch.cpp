#include "ZoneWatch.h"

#include <string.h>
#include <utility>

ZoneWatch::ZoneWatch(ZoneSystem& system)
    : system_(system)
    , last_(Take())
    , zone_(std::make_shared<const ZoneRules>(ZoneRules::Utc()))
{
    Read();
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
    last_ = std::move(now);
    Read();
    return true;
}

void ZoneWatch::Read()
{
    problem_.clear();
    // No file there: the zone is TZ's rule, as the C library would have it.
    const ZoneFileContents contents = system_.Read(last_.file, ZoneRules::kMaxFileBytes);
    const std::string file = "the time zone file " + last_.file;
    switch (contents.outcome) {
    case ZoneFileContents::kRead:
        if (std::optional<ZoneRules> zone = ZoneRules::FromFile(contents.bytes)) {
            zone_ = std::make_shared<const ZoneRules>(std::move(*zone));
            return;
        }
        problem_ = file + " is not a zone file";
        return;
    case ZoneFileContents::kNone:
        zone_ = std::make_shared<const ZoneRules>(ZoneRules::FromTzWithoutFile(last_.tz));
        return;
    case ZoneFileContents::kNotRegular:
        problem_ = file + " is not a regular file";
        return;
    case ZoneFileContents::kTooLarge:
        problem_ = file + " is too large to be one";
        return;
    case ZoneFileContents::kFailed:
        problem_ = file + " could not be read: " + [&] {
            const char* text = strerrordesc_np(contents.error);
            return std::string(text ? text : "error " + std::to_string(contents.error));
        }();
        return;
    }
}
