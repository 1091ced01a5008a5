#include "QtTimerEngine.h"

#include <QTimer>

QtTimerEngine::~QtTimerEngine()
{
    Stop();
}

void QtTimerEngine::Start(std::int64_t periodNs)
{
    Stop();
    periodNs_ = periodNs;
    deadlineNs_ = monotonic_.Count() + periodNs;
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] {
        const std::int64_t lateness = monotonic_.Count() - deadlineNs_;
        deadlineNs_ += periodNs_;
        emit Expired(lateness);  // a slot may restart us: nothing of ours is touched after it
    });
    timer_->start(static_cast<int>(periodNs / 1'000'000));
}

void QtTimerEngine::Stop()
{
    if (!timer_)
        return;
    // We may be stopped from inside the timer's own signal.
    timer_->stop();
    timer_->deleteLater();
    timer_ = nullptr;
}
