#include "PreciseTimerEngine.h"

#include "Errors.h"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>

namespace {

int CreateTimerFd()
{
    return timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
}

// The system wakes a sleeping thread a fraction of a millisecond late, and later still on a
// busy machine: on Wayland, at load 5-9, 1-3 ms late even at real-time priority. So the
// timer wakes this much early and spends the rest of the wait awake.
constexpr std::int64_t kWakeEarlyNs = 6'000'000;

constexpr const char* kNoTimer = "Not enough timers available";

timespec ToTimespec(std::int64_t ns)
{
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

PreciseTimerEngine::PreciseTimerEngine()
    : PreciseTimerEngine(CreateTimerFd)
{
}

PreciseTimerEngine::PreciseTimerEngine(HandleSource source)
    : handleSource_(std::move(source))
{
    awake_.setInterval(0);
    connect(&awake_, &QTimer::timeout, this, [this] { CheckDeadline(); });
}

PreciseTimerEngine::~PreciseTimerEngine()
{
    Stop();
}

void PreciseTimerEngine::Start(std::int64_t periodNs)
{
    Stop();
    const int fd = handleSource_();
    if (fd < 0)
        throw EOutOfResources(kNoTimer);
    fd_ = fd;
    periodNs_ = periodNs;
    // An absolute deadline, so we know exactly when the expiry is due.
    deadlineNs_ = monotonic_.Count() + periodNs;
    targetNs_ = deadlineNs_;
    due_ = false;
    held_ = false;
    if (!Arm(deadlineNs_ - WakeEarly())) {
        ::close(fd_);
        fd_ = -1;
        throw EOutOfResources(kNoTimer);
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Woken(); });
}

void PreciseTimerEngine::SetAlignment(std::shared_ptr<ExpiryAlignment> alignment)
{
    alignment_ = std::move(alignment);
}

std::int64_t PreciseTimerEngine::WakeEarly() const
{
    return std::min(kWakeEarlyNs, periodNs_ / 2);
}

bool PreciseTimerEngine::Arm(std::int64_t firstWakeNs)
{
    itimerspec timing{};
    timing.it_value = ToTimespec(std::max<std::int64_t>(firstWakeNs, 1));
    timing.it_interval = ToTimespec(periodNs_);
    return timerfd_settime(fd_, TFD_TIMER_ABSTIME, &timing, nullptr) == 0;
}

void PreciseTimerEngine::Stop()
{
    awake_.stop();
    due_ = false;
    held_ = false;
    if (fd_ < 0)
        return;
    // We may be stopped from inside the notifier's own signal: switch it off now, delete it
    // once the signal has returned.
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
    ::close(fd_);
    fd_ = -1;
}

void PreciseTimerEngine::Woken()
{
    std::uint64_t wakes = 0;
    if (::read(fd_, &wakes, sizeof wakes) != sizeof wakes || wakes == 0)
        return;  // spurious wake-up: nothing expired
    if (held_) {
        // The wake moved to the aligned moment: that deadline's expiry, nothing new.
        held_ = false;
        due_ = true;
        return CheckDeadline();
    }
    // Periods that went by unhandled coalesce into one expiry, due at the latest deadline,
    // like a message-based timer's.
    deadlineNs_ += static_cast<std::int64_t>(wakes - (due_ ? 0 : 1)) * periodNs_;
    targetNs_ = alignment_ ? std::max(deadlineNs_, alignment_->Align(deadlineNs_)) : deadlineNs_;
    // Aligned further off than we wake early: sleep on until just before that moment.
    if (targetNs_ > deadlineNs_ && targetNs_ - monotonic_.Count() > WakeEarly() && Arm(targetNs_ - WakeEarly())) {
        held_ = true;
        due_ = false;
        awake_.stop();
        return;
    }
    due_ = true;
    CheckDeadline();
}

void PreciseTimerEngine::CheckDeadline()
{
    const std::int64_t now = monotonic_.Count();
    if (now < targetNs_) {
        // Not yet: look again on the loop's next round, after whatever input has come in.
        if (!awake_.isActive())
            awake_.start();
        return;
    }
    awake_.stop();
    due_ = false;
    const std::int64_t lateness = now - deadlineNs_;
    const bool moved = targetNs_ != deadlineNs_;
    deadlineNs_ += periodNs_;
    targetNs_ = deadlineNs_;
    // Back on the period's own wakes, where a held one moved them.
    if (moved)
        Arm(deadlineNs_ - WakeEarly());
    // A slot may stop or restart us: nothing of ours is touched after this.
    emit Expired(lateness);
}
