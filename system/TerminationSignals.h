#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (a session ending, Ctrl+C in a terminal) into a call on
// the event loop's thread, so the program can close as if its window had been closed. A
// second signal before the program has ended ends it at once.
class TerminationSignals final : public QObject {
public:
    TerminationSignals(QObject* parent, std::function<void()> onSignal);
    ~TerminationSignals() override;

private:
    std::function<void()> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
    int fds_[2] = {-1, -1};
};
