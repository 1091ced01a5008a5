#pragma once

#include <string>

// Whether a display named by DISPLAY or WAYLAND_DISPLAY takes a client: the program asks
// before Qt does, as Qt aborts where it cannot connect.
bool XDisplayAnswers(const std::string& display);
// A relative name is a socket in XDG_RUNTIME_DIR, as for every Wayland client.
bool WaylandDisplayAnswers(const std::string& name);
