/*
 * Fits the inside to the area, then centres it together with its frame.
 */
#include "WindowPlacement.h"

#include <algorithm>

QRect PlacedInside(const QRect& area, const QMargins& frame, const QSize& size, const QSize& minimum)
{
    const QSize fitted = size.boundedTo(area.size().shrunkBy(frame)).expandedTo(minimum);
    const QSize outside = fitted.grownBy(frame);
    // An outside 400 wide in an area of 300 would otherwise start 50 left of it.
    const QPoint topLeft(area.x() + std::max(0, (area.width() - outside.width()) / 2),
                         area.y() + std::max(0, (area.height() - outside.height()) / 2));
    return QRect(topLeft + QPoint(frame.left(), frame.top()), fitted);
}
