#include "KeyArrivals.h"

#include <QByteArray>

#include <xcb/xcb.h>

#include <utility>

KeyArrivals::KeyArrivals(PerformanceCounter& counter)
    : counter_(counter)
{
}

bool KeyArrivals::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (qstrcmp(eventType, "xcb_generic_event_t") != 0)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Sent events too: Qt treats them as key presses like any other.
    if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
        const std::int64_t now = counter_.Count();
        latest_[static_cast<const xcb_key_press_event_t*>(message)->detail] = now;
    }
    // Only watched: Qt handles every event as before.
    return false;
}

std::optional<std::int64_t> KeyArrivals::Take(std::uint32_t scanCode)
{
    if (scanCode >= latest_.size())
        return std::nullopt;
    return std::exchange(latest_[scanCode], std::nullopt);
}
