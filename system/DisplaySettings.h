#pragma once

#include <functional>
#include <string>

// What the process was given to find a display with. Qt, finding none, prints advice meant
// for packagers and aborts; the program says what is missing and exits instead.
struct DisplaySettings {
    std::string platform;  // QT_QPA_PLATFORM
    std::string display;  // DISPLAY
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string waylandSocket;  // WAYLAND_SOCKET, a connection a compositor hands over
    bool platformOption = false;  // -platform on the command line

    // Where a Wayland client connects when WAYLAND_DISPLAY is not set.
    static constexpr const char* kDefaultWaylandDisplay = "wayland-0";

    static DisplaySettings FromProcess(int argc, char** argv);

    // The line to print when no window can open, or empty when one may: once a platform is
    // chosen by name, Qt knows best whether it needs a display.
    std::string Missing() const;

    // The line to print when the displays that are named all fail to answer, or empty. Asked
    // only where Qt would try them: no platform named, or xcb or wayland by name; wayland by
    // name also without WAYLAND_DISPLAY, where Qt tries the default and aborts.
    using Probe = std::function<bool(const std::string&)>;
    std::string Unreachable(const Probe& xAnswers, const Probe& waylandAnswers) const;
};
