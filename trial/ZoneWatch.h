#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One version of a zone file. A rename brings another inode; writing in place another change
// time, which no program can set back, even where the modification time is kept.
struct ZoneFileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    friend bool operator==(const ZoneFileStamp&, const ZoneFileStamp&) = default;
};

// What the zone watch looks at, and how it has the C library read the zone again.
class ZoneSystem {
public:
    virtual ~ZoneSystem() = default;
    virtual std::optional<std::string> Variable(const char* name) = 0;
    // The stamp of the file a path leads to, through symbolic links; none if there is none.
    virtual std::optional<ZoneFileStamp> Stat(const std::string& path) = 0;
    // Has the C library read the zone again. With libraryNotices, its own check will see the
    // change (TZ's text, or the file's identity as it compares it); otherwise it must be made to.
    virtual void Reread(bool libraryNotices) = 0;
};

// Notices a change of the local time zone: TZ changed, or the zone file (TZ's, else
// /etc/localtime) replaced by rename or rewritten in place, and has the C library read it
// again, which it does not do by itself. A look costs two variables and a stat.
class ZoneWatch {
public:
    // Takes the first look.
    explicit ZoneWatch(ZoneSystem& system);

    // True when the zone changed since the last look and was read again.
    bool Refresh();

    // The file the C library takes the zone from for this TZ and TZDIR; none for TZ unset
    // means /etc/localtime.
    static std::string ZoneFile(const std::optional<std::string>& tz, const std::optional<std::string>& tzdir);

private:
    struct Look {
        std::optional<std::string> tz;
        std::string file;
        std::optional<ZoneFileStamp> stamp;
        friend bool operator==(const Look&, const Look&) = default;
    };
    Look Take();

    ZoneSystem& system_;
    Look last_;
};
