#include "BridgeGiveUps.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <cstdio>
#include <utility>

std::atomic<BridgeGiveUps*> BridgeGiveUps::current_{nullptr};

BridgeGiveUps::BridgeGiveUps(std::function<void()> givingUp)
    : givingUp_(std::move(givingUp))
    , replaced_(current_.load())
    , previous_(nullptr)
{
    current_.store(this);
    // Qt hands back its own printing when no handler was installed before.
    previous_ = qInstallMessageHandler(&BridgeGiveUps::Handle);
}

BridgeGiveUps::~BridgeGiveUps()
{
    if (current_.load() == this) {
        qInstallMessageHandler(previous_);
        current_.store(replaced_);
        return;
    }
    // Ended before one that replaced it: out of the chain, leaving the handler as it is.
    for (BridgeGiveUps* w = current_.load(); w; w = w->replaced_) {
        if (w->replaced_ == this) {
            w->replaced_ = replaced_;
            if (!replaced_)
                w->previous_ = previous_;
            return;
        }
    }
}

bool BridgeGiveUps::IsGiveUp(const QString& message)
{
    return message.startsWith(QLatin1String("QSpiApplication::keyEventError"));
}

void BridgeGiveUps::Handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    BridgeGiveUps* const watcher = current_.load();
    if (!watcher) {
        // Only while the last watcher ends, on another thread.
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        return;
    }
    const QCoreApplication* const application = QCoreApplication::instance();
    if (type == QtWarningMsg && IsGiveUp(message) && application && QThread::currentThread() == application->thread())
        watcher->givingUp_();
    // A replaced watcher's handler is this one too: the first one's predecessor prints.
    const BridgeGiveUps* first = watcher;
    while (first->replaced_)
        first = first->replaced_;
    first->previous_(type, context, message);
}
