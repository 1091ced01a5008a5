#include "SystemZone.h"

#include "Environment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>

ZoneVariables ZoneVariables::FromProcess()
{
    return {Environment("TZ"), Environment("TZDIR")};
}

void ZoneVariables::KeepTheCLibraryOffZoneFiles()
{
    // An absolute path is opened as it stands, no zone directory asked; /dev/null holds no zone,
    // and its name is no rule, so the C library settles on UTC, once: the text never changes.
    setenv("TZ", "/dev/null", 1);
}

SystemZone::SystemZone(ZoneVariables variables)
    : variables_(std::move(variables))
{
}

std::optional<std::string> SystemZone::Variable(const char* name)
{
    const std::string_view n(name);
    if (n == "TZ")
        return variables_.tz;
    if (n == "TZDIR")
        return variables_.tzdir;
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

ZoneFileContents SystemZone::Read(const std::string& path, std::int64_t maxBytes)
{
    // Without blocking: a FIFO put in the file's place opens at once, with no writer, and is
    // then refused for what it is.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EIO || errno == ENOMEM || errno == EMFILE || errno == ENFILE || errno == EINTR)
            return {ZoneFileContents::kFailed, {}, errno};
        return {};  // as good as none there, for the C library as well
    }
    ZoneFileContents contents;
    struct stat st { };
    if (fstat(fd, &st) != 0) {
        contents = {ZoneFileContents::kFailed, {}, errno};
    } else if (S_ISDIR(st.st_mode)) {
        contents = {};
    } else if (!S_ISREG(st.st_mode)) {
        contents = {ZoneFileContents::kNotRegular, {}, 0};
    } else if (st.st_size > maxBytes) {
        contents = {ZoneFileContents::kTooLarge, {}, 0};
    } else {
        // One byte more than allowed tells a file that grew meanwhile.
        contents.outcome = ZoneFileContents::kRead;
        contents.bytes.resize(static_cast<std::size_t>(maxBytes) + 1);
        std::size_t got = 0;
        while (got < contents.bytes.size()) {
            const ssize_t n = read(fd, contents.bytes.data() + got, contents.bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                contents = {ZoneFileContents::kFailed, {}, errno};
                break;
            }
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (contents.outcome == ZoneFileContents::kRead) {
            if (got > static_cast<std::size_t>(maxBytes))
                contents = {ZoneFileContents::kTooLarge, {}, 0};
            else
                contents.bytes.resize(got);
        }
    }
    close(fd);
    return contents;
}
