#pragma once

#include "SteadyCounter.h"

#include <QObject>

#include <cstdint>
#include <functional>

class QSocketNotifier;
class QTimer;

// A periodic timer: while Enabled, OnTimer runs every Interval milliseconds on the owner's
// thread. Disabling cancels a pending expiry; setting a property to the value it holds does
// nothing; changing Interval while enabled starts the period anew.
//
// It holds a Linux timerfd on CLOCK_MONOTONIC only while enabled, due a little before the
// deadline; the last moments are waited out awake, so the expiry is never early and late by
// microseconds, where Qt's own timers may be off by milliseconds either way. When no timerfd can be had, enabling throws
// EOutOfResources("Not enough timers available") and no expiry is pending.
class TTimer final : public QObject {
public:
    // Makes the timer's file descriptor: -1 with errno set on failure. Replaceable for tests.
    using HandleSource = std::function<int()>;

    explicit TTimer(QObject* parent);
    ~TTimer() override;

    std::uint32_t Interval() const { return interval_; }
    void SetInterval(std::uint32_t milliseconds);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    void SetOnTimer(std::function<void()> handler);
    void SetHandleSource(HandleSource source) { handleSource_ = std::move(source); }

    // How late the last expiry was handled, in nanoseconds past its deadline.
    std::int64_t LastLatenessNs() const { return lastLatenessNs_; }

private:
    void Update();
    void Release();
    void Expired();

    std::uint32_t interval_ = 1000;
    bool enabled_ = true;
    std::function<void()> onTimer_;
    HandleSource handleSource_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    SteadyCounter monotonic_;  // CLOCK_MONOTONIC in nanoseconds, the timerfd's own clock
    std::int64_t deadlineNs_ = 0;
    std::uint64_t generation_ = 0;  // changes whenever the system timer is made or released
    std::int64_t lastLatenessNs_ = 0;
#ifdef QUIRLEX_BASELINE
    QTimer* qtTimer_ = nullptr;  // the benchmark's baseline: Qt's default timer
#endif
};
