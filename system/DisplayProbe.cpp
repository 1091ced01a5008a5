/*
 * Tests whether a display server accepts a connection, X through xcb and Wayland through a plain
 * socket; the X connection is kept open afterwards, the Wayland one closed at once.
 */
#include "DisplayProbe.h"

#include "Environment.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

XDisplayProbe::~XDisplayProbe()
{
    Release();
}

bool XDisplayProbe::Answers(const std::string& display)
{
    Release();
    connection_ = xcb_connect(display.c_str(), nullptr);
    // xcb_connect returns an object even when it fails, and that too must be disconnected, so it
    // stays in connection_ for Release.
    return xcb_connection_has_error(connection_) == 0;
}

void XDisplayProbe::Release()
{
    if (connection_)
        xcb_disconnect(connection_);
    connection_ = nullptr;
}

bool WaylandDisplayAnswers(const std::string& name)
{
    std::string path = name;
    if (path.empty() || path.front() != '/') {
        const std::string runtime = Environment("XDG_RUNTIME_DIR").value_or("");
        if (runtime.empty())
            return false;
        path = runtime + "/" + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit as well: with Linux's 108-byte sun_path, 107 characters is the
    // longest path.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answers = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answers;
}
