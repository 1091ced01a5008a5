#pragma once

#include "Clocks.h"
#include "TimerEngine.h"

class QTimer;

// The benchmark's baseline timer: Qt's default (coarse) timer, reporting how late its
// expiries come against the deadlines a precise timer would keep.
class QtTimerEngine final : public TimerEngine {
public:
    ~QtTimerEngine() override;

    void Start(std::int64_t periodNs) override;
    void Stop() override;

private:
    QTimer* timer_ = nullptr;
    SteadyCounter monotonic_;
    std::int64_t periodNs_ = 0;
    std::int64_t deadlineNs_ = 0;
};
