#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

// Where a top-level window opens on the screen's free area, as the geometry of its inside,
// the frame adding its margins around it. One larger than the area, as at a high scale on a
// small screen, is made as small as the area allows, never below its minimum; the whole
// window is centred where it fits, else its top-left corner, and with it the title bar, is at
// the area's.
QRect PlacedInside(const QRect& area, const QMargins& frame, const QSize& size, const QSize& minimum);
