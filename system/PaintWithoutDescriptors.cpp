#include "PaintWithoutDescriptors.h"

#include "SystemVSegments.h"

#include <cstdlib>

void PaintWithoutDescriptors()
{
    // Failing that, no shared memory at all: Qt's X plugin reads only whether this is set.
    if (!SharesMemoryWithoutDescriptors())
        setenv("QT_XCB_NO_MITSHM", "1", 0);
}
