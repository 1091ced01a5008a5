#include "PaintWithoutDescriptors.h"

#include "QtInternals.h"
#include "SystemVSegments.h"

#include <cstdlib>

void PaintWithoutDescriptors()
{
    // Failing that, no shared memory at all: Qt's X plugin reads only whether this is set.
    if (SharesMemoryWithoutDescriptors())
        return;
    setenv("QT_XCB_NO_MITSHM", "1", 0);
    QtInternals::ReportFailure(
        "the X plugin's question of the server's shared-memory version does not reach our answer",
        "painting without shared memory");
}
