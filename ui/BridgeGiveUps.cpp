#include "BridgeGiveUps.h"

#include "QtInternals.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QString>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

// The one watch on the process's messages. Qt's callbacks carry no object, so it lives where
// they can find it; it is never destroyed, as threads may still log while the process exits.
struct MessageWatch {
    // The handler installed before ours, to print everything; null only between Qt taking
    // ours and our storing what it gave back.
    std::atomic<QtMessageHandler> previous{nullptr};
    // The logging rules' filter before ours, null while ours is being installed.
    std::atomic<QLoggingCategory::CategoryFilter> previousFilter{nullptr};
    // Whether the rules print warnings of the default category, the bridge's.
    std::atomic<bool> printDefaultWarnings{true};

    std::recursive_mutex mutex;
    std::vector<BridgeGiveUps*> watchers;  // the last one current
    std::set<QString> shmWarningsShown;

    static MessageWatch& Instance()
    {
        static MessageWatch* const watch = new MessageWatch;
        return *watch;
    }

    static bool IsCategory(const QMessageLogContext& context, const char* name)
    {
        return context.category && std::strcmp(context.category, name) == 0;
    }

    // The rules as they stand, with the default category's warnings kept on for us.
    static void Filter(QLoggingCategory* category)
    {
        MessageWatch& watch = Instance();
        const QLoggingCategory::CategoryFilter previous = watch.previousFilter.load();
        if (!previous)
            return;  // being installed: as the filter before left it, until it is known
        previous(category);
        if (std::strcmp(category->categoryName(), QtInternals::kBridgeWarningCategory) == 0) {
            watch.printDefaultWarnings = category->isWarningEnabled();
            category->setEnabled(QtWarningMsg, true);
        }
    }

    // Qt's X plugin warns of a failed shared-memory segment at every resize; once each is
    // enough.
    bool ShownBefore(const QString& message)
    {
        const QString kind = message.left(message.indexOf(QLatin1Char('(')));
        const std::lock_guard lock(mutex);
        return !shmWarningsShown.insert(kind).second;
    }

    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        MessageWatch& watch = Instance();
        QtMessageHandler previous = watch.previous.load();
        // Only while the installing thread is between Qt's answer and storing it.
        while (!previous) {
            std::this_thread::yield();
            previous = watch.previous.load();
        }
        if (type == QtWarningMsg && BridgeGiveUps::IsGiveUp(message)) {
            const QCoreApplication* const application = QCoreApplication::instance();
            if (application && QThread::currentThread() == application->thread()) {
                const std::lock_guard lock(watch.mutex);
                if (!watch.watchers.empty())
                    watch.watchers.back()->givingUp_();
            }
        }
        if (type == QtWarningMsg && IsCategory(context, QtInternals::kBridgeWarningCategory) &&
            !watch.printDefaultWarnings)
            return;  // the user's rules keep it quiet
        if (type == QtWarningMsg && IsCategory(context, "qt.qpa.xcb") &&
            (message.startsWith(QLatin1String("shm")) || message.startsWith(QLatin1String("xcb_shm"))) &&
            watch.ShownBefore(message))
            return;
        previous(type, context, message);
    }

    void Add(BridgeGiveUps* watcher)
    {
        {
            const std::lock_guard lock(mutex);
            watchers.push_back(watcher);
        }
        // Ours again if someone installed another handler since; never ours as our own
        // predecessor.
        const QtMessageHandler before = qInstallMessageHandler(&Handle);
        if (before != &Handle)
            previous = before;
        static std::once_flag filterInstalled;
        std::call_once(filterInstalled, [this] {
            // Qt runs the filter on every category as it installs it, before handing back
            // the one before: first installed knowing nothing, then once more knowing it.
            previousFilter = QLoggingCategory::installFilter(&Filter);
            QLoggingCategory::installFilter(&Filter);
        });
    }

    void Remove(BridgeGiveUps* watcher)
    {
        const std::lock_guard lock(mutex);
        watchers.erase(std::remove(watchers.begin(), watchers.end(), watcher), watchers.end());
    }
};

BridgeGiveUps::BridgeGiveUps(std::function<void()> givingUp)
    : givingUp_(std::move(givingUp))
{
    MessageWatch::Instance().Add(this);
}

BridgeGiveUps::~BridgeGiveUps()
{
    MessageWatch::Instance().Remove(this);
}

bool BridgeGiveUps::HearsWhateverTheRules()
{
    QLoggingCategory* const category = QLoggingCategory::defaultCategory();
    if (!category || category->isWarningEnabled())
        return true;
    // Our filter did not take: on by hand, printed as before.
    category->setEnabled(QtWarningMsg, true);
    return false;
}

bool BridgeGiveUps::IsGiveUp(const QString& message)
{
    return message.startsWith(QLatin1String(QtInternals::kBridgeGiveUpWarning));
}
