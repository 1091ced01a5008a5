#pragma once

#include <string>

struct xcb_connection_t;

// Whether the X display named by DISPLAY takes a client: the program asks before Qt does, as
// Qt aborts where it cannot connect. The connection is kept until Release, once Qt has its
// own: an X server left without clients resets (Xvfb, xvfb-run) and breaks the connection
// of whoever comes next.
class XDisplayProbe {
public:
    XDisplayProbe() = default;
    ~XDisplayProbe();
    XDisplayProbe(const XDisplayProbe&) = delete;
    XDisplayProbe& operator=(const XDisplayProbe&) = delete;

    bool Answers(const std::string& display);
    void Release();

private:
    xcb_connection_t* connection_ = nullptr;
};

// Whether a Wayland compositor listens on WAYLAND_DISPLAY; a relative name is a socket in
// XDG_RUNTIME_DIR, as for every Wayland client.
bool WaylandDisplayAnswers(const std::string& name);
