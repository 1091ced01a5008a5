/*
 * Looks up Qt's own Wayland objects by name through its platform interface; the surface lookup
 * relies on the connection's to rule out other platforms.
 */
#include "WaylandAccess.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

namespace WaylandAccess {

wl_display* Display()
{
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
}

wl_surface* Surface(QWindow& window)
{
    // A non-null Display() also proves the platform interface exists, so it is used unchecked
    // below.
    if (!Display() || !window.handle())
        return nullptr;
    return static_cast<wl_surface*>(
        QGuiApplication::platformNativeInterface()->nativeResourceForWindow("surface", &window));
}

}  // namespace WaylandAccess
