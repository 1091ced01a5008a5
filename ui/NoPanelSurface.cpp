#include "PanelSurface.h"

// Built without Wayland: every panel paints itself.
std::unique_ptr<PanelSurface> CreatePanelSurface(QWidget&, FrameClock&, PanelSurface::PresentedHandler)
{
    return nullptr;
}
