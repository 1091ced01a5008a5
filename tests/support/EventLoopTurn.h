#pragma once

#include "Clocks.h"

#include <QCoreApplication>
#include <QTest>

#include <cstdint>

// Lets CLOCK_MONOTONIC pass the moment (in nanoseconds), handling events meanwhile, then gives
// the event loop one more turn. A timer due by then is readable, so an expiry still pending
// is delivered in that turn: one that has not come by its end never comes.
inline void PassMomentAndTurn(std::int64_t momentNs)
{
    SteadyCounter clock;
    for (std::int64_t left; (left = momentNs - clock.Count()) >= 0;)
        QTest::qWait(static_cast<int>(left / 1'000'000) + 1);
    QCoreApplication::processEvents();
}
