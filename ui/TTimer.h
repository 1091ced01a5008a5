#pragma once

#include "TimerEngine.h"

#include <QObject>

#include <cstdint>
#include <memory>

// A periodic timer: while Enabled, once something is connected to OnTimer, OnTimer is emitted
// every Interval milliseconds on the owner's thread. Disabling cancels a pending expiry;
// setting a property to the value it holds does nothing; changing Interval while enabled
// starts the period anew.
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
    // Replaces the engine; a running period starts anew on the new one.
    void SetEngine(std::unique_ptr<TimerEngine> engine);
    // Where expiries are delivered, at or after their deadlines (null: at them), on this
    // engine and any later one.
    void SetAlignment(std::shared_ptr<ExpiryAlignment> alignment);

signals:
    // An expiry, handled latenessNs past its deadline. However many periods went by, one
    // emission: like a message-based timer's, expiries coalesce.
    void OnTimer(std::int64_t latenessNs);

protected:
    // Until something is connected to OnTimer, the timer holds no system timer.
    void connectNotify(const QMetaMethod& signal) override;

private:
    bool Listened() const;
    void Update();

    std::uint32_t interval_ = 1000;
    bool enabled_ = true;
    bool running_ = false;  // the engine was started and not stopped since
    std::unique_ptr<TimerEngine> engine_;
    std::shared_ptr<ExpiryAlignment> alignment_;
};
