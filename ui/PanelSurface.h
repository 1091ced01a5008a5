#pragma once

#include "TColor.h"

#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>

class FrameClock;
class QWidget;

// A surface of the panel's own over its inside, whose colour is one tiny buffer: a colour
// change costs the display server a few bytes, not a repaint of the panel. Where the
// platform offers none, there is no such object, and the panel paints as any widget.
class PanelSurface {
public:
    // A commit's colour, when it was made and when it reached the screen (CLOCK_MONOTONIC, ns).
    using PresentedHandler = std::function<void(TColor color, std::int64_t commitNs, std::int64_t presentedNs)>;

    virtual ~PanelSurface() = default;

    // Shows the colour: false where the surface cannot, and the panel must paint it.
    virtual bool Fill(TColor color) = 0;
    // Keeps the surface over the inside (device pixels of the window) in the given colour.
    // Called as the panel paints, so that the window's commit that follows carries the
    // surface's place.
    virtual void Place(const QRect& inside, TColor color) = 0;
};

// The panel's surface on this platform, or null: the frame clock learns from its commits,
// and each presented commit is reported to the handler.
std::unique_ptr<PanelSurface> CreatePanelSurface(QWidget& panel, FrameClock& clock,
                                                 PanelSurface::PresentedHandler presented);
