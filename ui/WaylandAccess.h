#pragma once

struct wl_display;
struct wl_surface;
class QWindow;

// The Wayland objects behind Qt's own: Qt 6.4 hands them out only through its private
// platform interface, so this is the one place that uses it.
namespace WaylandAccess {

// The connection, or null when the program is not on Wayland.
wl_display* Display();
// The window's surface, or null while it has none (before it is shown, after it is hidden).
wl_surface* Surface(QWindow& window);

}  // namespace WaylandAccess
