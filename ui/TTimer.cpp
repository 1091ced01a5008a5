#include "TTimer.h"

#include "EOutOfResources.h"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstring>

namespace {

int CreateTimerFd()
{
    return timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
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

    const int fd = handleSource_();
    if (fd < 0)
        throw EOutOfResources("Not enough timers available");
    itimerspec spec{};
    spec.it_value.tv_sec = interval_ / 1000;
    spec.it_value.tv_nsec = static_cast<long>(interval_ % 1000) * 1'000'000;
    spec.it_interval = spec.it_value;
    if (timerfd_settime(fd, 0, &spec, nullptr) != 0) {
        ::close(fd);
        throw EOutOfResources("Not enough timers available");
    }
    fd_ = fd;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Expired(); });
}

void TTimer::Release()
{
    if (fd_ < 0)
        return;
    // The handler may disable us from inside the notifier's own signal: switch it off now,
    // delete it once the signal has returned.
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
    // One call however many periods went by: like a message-based timer, expiries coalesce.
    onTimer_();
}
