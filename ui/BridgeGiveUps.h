#pragma once

#include <QtGlobal>

#include <functional>

// Qt's accessibility bridge tells that it gave up waiting for the screen reader's answer on a
// key only in a warning, printed just before it hands on every key it holds. This watches the
// program's messages for that warning, on the GUI thread, where the bridge runs, and passes
// every message on to the handler there was before, so they are printed as ever.
//
// The watch is one for the process: made with the first watcher and kept for the process's
// life, so a message on another thread never meets a handler half made or a watcher half
// gone. It keeps the bridge's warning reaching it whatever the logging rules say
// (QT_LOGGING_RULES, qtlogging.ini); the rules still decide what is printed. One watcher is
// current at a time: a second one replaces the first until it ends.
class BridgeGiveUps {
public:
    explicit BridgeGiveUps(std::function<void()> givingUp);
    ~BridgeGiveUps();
    BridgeGiveUps(const BridgeGiveUps&) = delete;
    BridgeGiveUps& operator=(const BridgeGiveUps&) = delete;

    // Whether a message is the bridge's warning that it gave up.
    static bool IsGiveUp(const QString& message);
    // Whether, with a watcher made, the bridge's warnings reach the watch whatever the rules;
    // where not, they are turned on by hand (a later change of rules may turn them off).
    static bool HearsWhateverTheRules();

private:
    friend struct MessageWatch;
    std::function<void()> givingUp_;
};
