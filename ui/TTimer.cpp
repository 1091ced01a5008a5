#include "TTimer.h"

#include "PreciseTimerEngine.h"

TTimer::TTimer(QObject* parent)
    : QObject(parent)
    , engine_(std::make_unique<PreciseTimerEngine>())
{
}

TTimer::~TTimer()
{
    engine_->Stop();
}

void TTimer::SetInterval(std::uint32_t milliseconds)
{
    if (milliseconds == interval_)
        return;
    interval_ = milliseconds;
    Update();
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    Update();
}

void TTimer::SetOnTimer(std::function<void()> handler)
{
    onTimer_ = std::move(handler);
    Update();
}

void TTimer::SetEngine(std::unique_ptr<TimerEngine> engine)
{
    engine_->Stop();
    engine_ = std::move(engine);
    Update();
}

void TTimer::Update()
{
    engine_->Stop();
    if (!enabled_ || interval_ == 0 || !onTimer_)
        return;
    engine_->Start(std::int64_t{interval_} * 1'000'000, [this](std::int64_t latenessNs) {
        lastLatenessNs_ = latenessNs;
        // One call however many periods went by: like a message-based timer, expiries coalesce.
        onTimer_();
    });
}
