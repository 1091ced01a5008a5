#include "TTimer.h"

#include "EOutOfResources.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>

namespace {

int CreateTimerFd()
{
    return timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
}

// The system wakes a sleeping thread a fraction of a millisecond late, and later still on a
// busy machine. So the timer wakes this much early and spends the rest of the wait awake,
// still handling input, so a press in those last moments is still a false start.
constexpr std::int64_t kWakeEarlyNs = 2'000'000;

timespec ToTimespec(std::int64_t ns)
{
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

} // namespace

TTimer::TTimer(QObject* parent)
    : QObject(parent)
    , handleSource_(CreateTimerFd)
{
}

TTimer::~TTimer()
{
    Release();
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

void TTimer::Update()
{
    Release();
    if (!enabled_ || interval_ == 0 || !onTimer_)
        return;

#ifdef QUIRLEX_BASELINE
    deadlineNs_ = monotonic_.Count() + std::int64_t{interval_} * 1'000'000;
    qtTimer_ = new QTimer(this);
    connect(qtTimer_, &QTimer::timeout, this, [this] {
        lastLatenessNs_ = monotonic_.Count() - deadlineNs_;
        deadlineNs_ += std::int64_t{interval_} * 1'000'000;
        onTimer_();
    });
    qtTimer_->start(static_cast<int>(interval_));
    return;
#endif
    const int fd = handleSource_();
    if (fd < 0)
        throw EOutOfResources("Not enough timers available");
    // An absolute deadline, so we know exactly when the expiry is due.
    const std::int64_t period = std::int64_t{interval_} * 1'000'000;
    deadlineNs_ = monotonic_.Count() + period;
    itimerspec timing{};
    timing.it_value = ToTimespec(deadlineNs_ - std::min(kWakeEarlyNs, period / 2));
    timing.it_interval = ToTimespec(period);
    if (timerfd_settime(fd, TFD_TIMER_ABSTIME, &timing, nullptr) != 0) {
        ::close(fd);
        throw EOutOfResources("Not enough timers available");
    }
    fd_ = fd;
    ++generation_;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Expired(); });
}

void TTimer::Release()
{
#ifdef QUIRLEX_BASELINE
    if (qtTimer_) {
        qtTimer_->stop();
        qtTimer_->deleteLater();
        qtTimer_ = nullptr;
    }
#endif
    if (fd_ < 0)
        return;
    // The handler may disable us from inside the notifier's own signal: switch it off now,
    // delete it once the signal has returned.
    ++generation_;
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
    ::close(fd_);
    fd_ = -1;
}

void TTimer::Expired()
{
    std::uint64_t expirations = 0;
    if (::read(fd_, &expirations, sizeof expirations) != sizeof expirations)
        return;  // spurious wake-up: nothing expired
    const std::int64_t period = std::int64_t{interval_} * 1'000'000;
    deadlineNs_ += static_cast<std::int64_t>(expirations - 1) * period;

    // Awake before the deadline: wait the rest out here, with events still flowing. A handler
    // that disables or restarts us meanwhile ends the wait: this expiry is then cancelled.
    const std::uint64_t generation = generation_;
    std::int64_t now = monotonic_.Count();
    while (now < deadlineNs_) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (generation != generation_)
            return;
        now = monotonic_.Count();
    }
    lastLatenessNs_ = now - deadlineNs_;
    deadlineNs_ += period;
    // One call however many periods went by: like a message-based timer, expiries coalesce.
    onTimer_();
}
