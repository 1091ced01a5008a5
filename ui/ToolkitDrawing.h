#pragma once

class QWidget;

// Whether Qt draws into the widget's window. On an X visual it has no image format for (an
// 8-bit colour map) its backing store holds no image: every painter on the window stays
// inactive, and what the window shows is only what the X server draws itself. Asked only while
// the widget paints: before, the backing store may not have its device yet.
bool ToolkitDraws(const QWidget& widget);
