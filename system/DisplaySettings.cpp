/*
 * Takes a snapshot of the variables and the option that choose Qt's display, and words an error
 * from it. FromProcess fills the snapshot, Missing judges it without touching a display, and
 * Unreachable calls the probes passed in to try the displays it names. Both checks return an empty
 * string when they have nothing to report.
 */
#include "DisplaySettings.h"

#include "Environment.h"

#include <cstdlib>
#include <cstring>

namespace {

// An unset variable and an empty one read the same from here on.
std::string Variable(const char* name)
{
    return Environment(name).value_or("");
}

}  // namespace

DisplaySettings DisplaySettings::FromProcess(int argc, char** argv)
{
    DisplaySettings settings;
    settings.platform = Variable("QT_QPA_PLATFORM");
    settings.display = Variable("DISPLAY");
    settings.waylandDisplay = Variable("WAYLAND_DISPLAY");
    settings.waylandSocket = Variable("WAYLAND_SOCKET");
    for (int i = 1; i < argc; ++i) {
        // Qt takes its options with one dash or two.
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            settings.platformOption = true;
    }
    return settings;
}

std::string DisplaySettings::Missing() const
{
    if (!platform.empty() || platformOption || !display.empty() || !waylandDisplay.empty() || !waylandSocket.empty())
        return {};
    return "Quirlex needs a graphical display: neither DISPLAY nor WAYLAND_DISPLAY is set";
}

std::string DisplaySettings::Unreachable(const Probe& xAnswers, const Probe& waylandAnswers) const
{
    // A compositor that handed over its connection has answered already.
    if (platformOption || !waylandSocket.empty())
        return {};
    const bool tryX = (platform.empty() || platform == "xcb") && !display.empty();
    // Wayland by name with no WAYLAND_DISPLAY: the Wayland library's own default, as Qt tries it.
    const bool defaultWayland = platform == "wayland" && waylandDisplay.empty();
    const std::string wayland = defaultWayland ? std::string(kDefaultWaylandDisplay) : waylandDisplay;
    const bool tryWayland = (platform.empty() || platform == "wayland") && !wayland.empty();
    // One answer is enough, and X goes first: when it answers, the Wayland probe is not called.
    if ((tryX && xAnswers(display)) || (tryWayland && waylandAnswers(wayland)))
        return {};
    std::string silent;
    if (tryX)
        silent = "DISPLAY=" + display;
    if (tryWayland)
        silent += (silent.empty() ? "" : " and ") +
                  (defaultWayland ? "WAYLAND_DISPLAY is not set and " + wayland : "WAYLAND_DISPLAY=" + wayland);
    // Neither kind was tried, as with a platform such as "offscreen", so there is no display to
    // blame.
    if (silent.empty())
        return {};
    // With DISPLAY=:0 and WAYLAND_DISPLAY=wayland-0 both silent, the line ends "DISPLAY=:0 and
    // WAYLAND_DISPLAY=wayland-0 do not answer"; with one tried, "does".
    return "Quirlex cannot reach its graphical display: " + silent + (tryX && tryWayland ? " do" : " does") +
           " not answer";
}
