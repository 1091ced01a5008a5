#pragma once

#include <QtGlobal>

#include <atomic>
#include <functional>

// Qt's accessibility bridge tells that it gave up waiting for the screen reader's answer on a
// key only in a warning, printed just before it hands on every key it holds. This watches the
// program's messages for that warning, on the GUI thread, where the bridge runs, and passes
// every message on to the handler there was before, so they are printed as ever.
//
// Qt has one message handler for the whole program, so one watcher is current at a time: a
// second one replaces the first until it ends.
class BridgeGiveUps {
public:
    explicit BridgeGiveUps(std::function<void()> givingUp);
    ~BridgeGiveUps();
    BridgeGiveUps(const BridgeGiveUps&) = delete;
    BridgeGiveUps& operator=(const BridgeGiveUps&) = delete;

    // Whether a message is the bridge's warning that it gave up.
    static bool IsGiveUp(const QString& message);

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    std::function<void()> givingUp_;
    BridgeGiveUps* replaced_;
    QtMessageHandler previous_;
    // The C callback Qt takes has no room for an object.
    static std::atomic<BridgeGiveUps*> current_;
};
