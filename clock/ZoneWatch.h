#pragma once

#include "ZoneRules.h"

#include <cstdint>
#include <memory>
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

// A zone file's contents, or why there are none.
struct ZoneFileContents {
    enum Outcome {
        kRead,
        // Nothing there to read (no such file, a directory, not ours to read): the C library
        // then takes TZ's text as a rule, or UTC.
        kNone,
        // There, but refused unread, or not read whole: the zone in force stays.
        kNotRegular,
        kTooLarge,
        kFailed,
    };
    Outcome outcome = kNone;
    std::string bytes;  // kRead
    int error = 0;  // kFailed: errno
};

// What the zone watch looks at and reads.
class ZoneSystem {
public:
    virtual ~ZoneSystem() = default;
    virtual std::optional<std::string> Variable(const char* name) = 0;
    // The stamp of the file a path leads to, through symbolic links; none if there is none.
    virtual std::optional<ZoneFileStamp> Stat(const std::string& path) = 0;
    // The file's contents, if it is a regular file of no more than maxBytes; never waits for a
    // writer, as a FIFO would have it.
    virtual ZoneFileContents Read(const std::string& path, std::int64_t maxBytes) = 0;
};

// Notices a change of the local time zone: TZ changed, or the zone file (TZ's, else
// /etc/localtime) replaced by rename or rewritten in place, and reads it again. A look costs
// two variables and a stat; the file is read only when they changed. Slow where the file
// system is: it runs on a thread of its own (ZoneThread), never where the time is taken.
class ZoneWatch {
public:
    // Takes the first look and reads the zone.
    explicit ZoneWatch(ZoneSystem& system);

    // True when the zone changed since the last look and was read again.
    bool Refresh();

    // The zone as last read. A file refused or not read whole leaves the one before in force.
    std::shared_ptr<const ZoneRules> Zone() const { return zone_; }
    // Why the last file read was refused; empty when it was not.
    const std::string& Problem() const { return problem_; }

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
    void Read();

    ZoneSystem& system_;
    Look last_;
    std::shared_ptr<const ZoneRules> zone_;
    std::string problem_;
};
