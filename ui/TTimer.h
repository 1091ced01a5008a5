#pragma once

#include "TimerEngine.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

// A periodic timer: while Enabled, OnTimer runs every Interval milliseconds on the owner's
// thread. Disabling cancels a pending expiry; setting a property to the value it holds does
// nothing; changing Interval while enabled starts the period anew.
//
// Its engine does the waiting: a PreciseTimerEngine unless another is set. When the engine
// can get no system timer, enabling throws EOutOfResources("Not enough timers available") and
// no expiry is pending.
class TTimer final : public QObject {
    Q_OBJECT

public:
    explicit TTimer(QObject* parent);
    ~TTimer() override;

    std::uint32_t Interval() const { return interval_; }
    void SetInterval(std::uint32_t milliseconds);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    void SetOnTimer(std::function<void()> handler);
    // Replaces the engine; a running period starts anew on the new one.
    void SetEngine(std::unique_ptr<TimerEngine> engine);

    // How late the last expiry was handled, in nanoseconds past its deadline.
    std::int64_t LastLatenessNs() const { return lastLatenessNs_; }

private:
    void Update();

    std::uint32_t interval_ = 1000;
    bool enabled_ = true;
    std::function<void()> onTimer_;
    std::unique_ptr<TimerEngine> engine_;
    std::int64_t lastLatenessNs_ = 0;
};
