#include "ToolkitDrawing.h"

#include <QBackingStore>
#include <QPaintDevice>
#include <QWidget>

bool ToolkitDraws(const QWidget& widget)
{
    QBackingStore* store = widget.window()->backingStore();
    const QPaintDevice* device = store ? store->paintDevice() : nullptr;
    // A null image has no engine to paint with; any other device has one.
    return !device || device->paintEngine() != nullptr;
}
