#pragma once

#include "Clocks.h"
#include "TimerEngine.h"

#include <QTimer>

#include <functional>

class QSocketNotifier;

// Expiries never early and late by microseconds, where Qt's own timers may be off by
// milliseconds either way. A Linux timerfd on CLOCK_MONOTONIC, held only while started, wakes
// the thread a little before each deadline; the event loop then goes round without sleeping,
// checking the clock once a round, so input in those last moments is still handled first.
class PreciseTimerEngine final : public TimerEngine {
public:
    // Makes the timer's file descriptor: -1 with errno set on failure.
    using HandleSource = std::function<int()>;

    PreciseTimerEngine();
    // A source of the caller's, for tests.
    explicit PreciseTimerEngine(HandleSource source);
    ~PreciseTimerEngine() override;

    void Start(std::int64_t periodNs) override;
    void Stop() override;

private:
    void Woken();
    void CheckDeadline();

    HandleSource handleSource_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer awake_;  // a zero-time timer: one clock check per round of the event loop
    SteadyCounter monotonic_;  // CLOCK_MONOTONIC in nanoseconds, the timerfd's own clock
    std::int64_t periodNs_ = 0;
    std::int64_t deadlineNs_ = 0;  // of the next expiry to call back
    bool due_ = false;  // woken for that deadline, not yet called back
};
