#pragma once

#include "Clocks.h"
#include "TimerEngine.h"

#include <QTimer>

#include <functional>
#include <memory>

class QSocketNotifier;

// Expiries never early and late by microseconds, where Qt's own timers may be off by
// milliseconds either way. A Linux timerfd on CLOCK_MONOTONIC, held only while started, wakes
// the thread a little before each deadline; the event loop then goes round without sleeping,
// checking the clock once a round, so input in those last moments is still handled first.
// With an alignment, each expiry waits on from its deadline to the moment the alignment picks.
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
    void SetAlignment(std::shared_ptr<ExpiryAlignment> alignment) override;

private:
    // The next wake at firstWakeNs, then one a period: false if the system refuses.
    bool Arm(std::int64_t firstWakeNs);
    std::int64_t WakeEarly() const;
    void Woken();
    void CheckDeadline();

    HandleSource handleSource_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer awake_;  // a zero-time timer: one clock check per round of the event loop
    SteadyCounter monotonic_;  // CLOCK_MONOTONIC in nanoseconds, the timerfd's own clock
    std::int64_t periodNs_ = 0;
    std::int64_t deadlineNs_ = 0;  // of the next expiry to call back
    std::int64_t targetNs_ = 0;  // when it is delivered: the deadline, or later where aligned
    bool due_ = false;  // woken for that deadline, not yet called back
    bool held_ = false;  // the wake was moved to the aligned moment
    std::shared_ptr<ExpiryAlignment> alignment_;
};
