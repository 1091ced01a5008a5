#pragma once

#include "Clocks.h"

#include <QAbstractNativeEventFilter>

#include <array>
#include <cstdint>
#include <optional>

// When each key was last pressed, read on the counter as the key press comes in from the X
// server, before Qt hands it on. With assistive technology on, Qt holds every key press until
// the screen reader has decided whether it wants it; this reading is the key's own moment.
//
// Kept per key code, the latest only: the window takes the reading of the key it sees and
// clears it. A reading is thus never from before the press the window sees (a press whose
// event never came, because the screen reader kept it, is overwritten by the next one) and
// never from after the window saw it.
class KeyArrivals final : public QAbstractNativeEventFilter {
public:
    explicit KeyArrivals(PerformanceCounter& counter);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // The reading for the key with this native scan code (the X key code), once.
    std::optional<std::int64_t> Take(std::uint32_t scanCode);

private:
    PerformanceCounter& counter_;
    // X key codes are 8..255.
    std::array<std::optional<std::int64_t>, 256> latest_{};
};
