#include "TTimer.h"

#include "PreciseTimerEngine.h"

#include <QMetaMethod>

TTimer::TTimer(QObject* parent)
    : QObject(parent)
{
    SetEngine(std::make_unique<PreciseTimerEngine>());
}

TTimer::~TTimer() = default;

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

void TTimer::SetEngine(std::unique_ptr<TimerEngine> engine)
{
    // The old engine stops as it goes.
    engine_ = std::move(engine);
    engine_->SetAlignment(alignment_);
    connect(engine_.get(), &TimerEngine::Expired, this, &TTimer::OnTimer);
    Update();
}

void TTimer::SetAlignment(std::shared_ptr<ExpiryAlignment> alignment)
{
    alignment_ = std::move(alignment);
    engine_->SetAlignment(alignment_);
}

bool TTimer::Listened() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&TTimer::OnTimer));
}

// Only the first handler starts anything: a running period goes on.
void TTimer::connectNotify(const QMetaMethod& signal)
{
    if (!running_ && signal == QMetaMethod::fromSignal(&TTimer::OnTimer))
        Update();
}

void TTimer::Update()
{
    running_ = false;
    // Starting drops a running period itself: one stop per start.
    if (enabled_ && interval_ != 0 && Listened()) {
        engine_->Start(std::int64_t{interval_} * 1'000'000);
        running_ = true;
    } else {
        engine_->Stop();
    }
}
