#include "SessionBus.h"

#include <dbus/dbus.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

std::string SessionBusAddress(const char* given, const char* runtimeDir, uid_t user)
{
    if (given && *given)
        return given;
    const std::string dir =
        runtimeDir && *runtimeDir == '/' ? std::string(runtimeDir) : "/run/user/" + std::to_string(user);
    const std::string path = dir + "/bus";
    struct stat status { };
    // Only a socket of our own: anyone else's could pretend to be our session.
    if (lstat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode) || status.st_uid != user)
        return {};
    const std::unique_ptr<char, decltype(&dbus_free)> escaped(dbus_address_escape_value(path.c_str()), dbus_free);
    return escaped ? "unix:path=" + std::string(escaped.get()) : std::string();
}

void ChooseSessionBus()
{
    std::string address =
        SessionBusAddress(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"), getuid());
    // libdbus starts a bus for an empty address as for none; a transport it does not know
    // fails at once.
    if (address.empty())
        address = kNoSessionBus;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}
