#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// A signal handler can reach nothing but a global: the pipe's write end, and how many
// signals have come.
volatile sig_atomic_t gWriteFd = -1;
std::atomic<int> gReceived{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void OnSignal(int signal)
{
    // The first asks the event loop to close the program; if it cannot, the next one ends it
    // at once, the way the signal would have without us.
    if (gReceived.fetch_add(1) > 0) {
        ::signal(signal, SIG_DFL);
        raise(signal);
        return;
    }
    const int saved = errno;
    const char byte = 1;
    if (gWriteFd >= 0) [[maybe_unused]]
        const auto written = write(gWriteFd, &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent, std::function<void()> onSignal)
    : QObject(parent)
    , onSignal_(std::move(onSignal))
{
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0)
        return;  // no pipe: the signals keep their default effect
    gWriteFd = fds_[1];
    notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        while (read(fds_[0], buffer, sizeof buffer) > 0) { }
        onSignal_();
    });
    struct sigaction action { };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals)
        sigaction(s, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (fds_[0] < 0)
        return;
    for (int s : kSignals)
        signal(s, SIG_DFL);
    gWriteFd = -1;
    gReceived = 0;
    delete notifier_;
    close(fds_[0]);
    close(fds_[1]);
}
