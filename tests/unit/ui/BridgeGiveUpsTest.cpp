// Watching the program's messages for the warning Qt's accessibility bridge prints as it gives
// up waiting on a key.
#include "BridgeGiveUps.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What reached the handler installed before the watchers.
std::atomic<int> passedOn{0};
std::mutex printedMutex;
QStringList printed;

void Recording(QtMsgType, const QMessageLogContext&, const QString& message)
{
    ++passedOn;
    const std::lock_guard lock(printedMutex);
    printed << message;
}

Q_LOGGING_CATEGORY(lcXcb, "qt.qpa.xcb")

}  // namespace

class BridgeGiveUpsTest : public QObject {
    Q_OBJECT

private:
    QtMessageHandler before_ = nullptr;

private slots:
    // First, before any watcher was ever made: threads logging while watchers come and go,
    // the very first one among them. Every message reaches the handler before exactly once.
    void threadsLoggingWhileWatchersComeAndGo()
    {
        passedOn = 0;
        before_ = qInstallMessageHandler(&Recording);
        constexpr int kThreads = 3;
        constexpr int kMessages = 2000;
        std::atomic<int> started{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&started] {
                ++started;
                for (int i = 0; i < kMessages; ++i)
                    qWarning(i % 2 ? "QSpiApplication::keyEventError " : "a message from elsewhere");
            });
        }
        while (started.load() < kThreads)
            std::this_thread::yield();
        int calls = 0;
        int made = 0;
        for (; made < 200 || passedOn.load() < kThreads * kMessages / 2; ++made) {
            auto one = std::make_unique<BridgeGiveUps>([&] { ++calls; });
            auto two = std::make_unique<BridgeGiveUps>([&] { ++calls; });
            if (made % 2)
                std::swap(one, two);  // ending in either order
        }
        for (std::thread& thread : threads)
            thread.join();
        QCOMPARE(passedOn.load(), kThreads * kMessages);
        QCOMPARE(calls, 0);  // none of them on the GUI thread
        qInstallMessageHandler(before_);
    }

    void init()
    {
        passedOn = 0;
        printed.clear();
        before_ = qInstallMessageHandler(&Recording);
    }

    void cleanup()
    {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(before_);
    }

    // The user's logging rules decide what is printed, never what the watch hears.
    void theRulesDecideOnlyWhatIsPrinted_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<bool>("printed");
        QTest::newRow("no rules") << QString() << true;
        QTest::newRow("every warning off") << "*.warning=false" << false;
        QTest::newRow("the default category's warnings off") << "default.warning=false" << false;
        QTest::newRow("everything off") << "*=false" << false;
        QTest::newRow("off, then on again") << "*.warning=false\ndefault.warning=true" << true;
        QTest::newRow("another category's warnings off") << "qt.qpa.*.warning=false" << true;
    }

    void theRulesDecideOnlyWhatIsPrinted()
    {
        QFETCH(QString, rules);
        QFETCH(bool, printed);
        int calls = 0;
        BridgeGiveUps watcher([&] { ++calls; });
        QLoggingCategory::setFilterRules(rules);
        qWarning("QSpiApplication::keyEventError  \"org.freedesktop.DBus.Error.NoReply\"");
        qWarning("another warning");
        QCOMPARE(calls, 1);
        QCOMPARE(passedOn.load(), printed ? 2 : 0);
        // The category's own answer stays on for the bridge's warning to be made at all.
        QVERIFY(QLoggingCategory::defaultCategory()->isWarningEnabled());
    }

    // A filter installed after ours that turns the bridge's warnings off: the start-up check
    // finds it and turns them on again by hand.
    void aFilterPastOursIsCaughtAtStartUp()
    {
        BridgeGiveUps watcher([] {});
        QVERIFY(BridgeGiveUps::HearsWhateverTheRules());
        static QLoggingCategory::CategoryFilter ours = nullptr;
        ours = QLoggingCategory::installFilter([](QLoggingCategory* category) {
            if (ours)  // null while it is being installed
                ours(category);
            if (qstrcmp(category->categoryName(), "default") == 0)
                category->setEnabled(QtWarningMsg, false);
        });
        QVERIFY(!QLoggingCategory::defaultCategory()->isWarningEnabled());
        QVERIFY(!BridgeGiveUps::HearsWhateverTheRules());
        QVERIFY(QLoggingCategory::defaultCategory()->isWarningEnabled());
        QVERIFY(BridgeGiveUps::HearsWhateverTheRules());
        QLoggingCategory::installFilter(ours);
    }

    // Qt's X plugin warns at every resize when a segment cannot be had: each kind once.
    void sharedMemoryWarningsOnceEach()
    {
        BridgeGiveUps watcher([] {});
        for (int i = 0; i < 3; ++i) {
            qCWarning(lcXcb, "shmget() failed (28: No space left on device) for size %d", 1000 + i);
            qCWarning(lcXcb, "shmat() failed (22: Invalid argument) for id %d", i);
            qCWarning(lcXcb, "another xcb warning");
        }
        qWarning("shmget() failed (28: No space left on device) for size 1");  // not the plugin's
        QCOMPARE(printed, QStringList({"shmget() failed (28: No space left on device) for size 1000",
                                       "shmat() failed (22: Invalid argument) for id 0", "another xcb warning",
                                       "another xcb warning", "another xcb warning",
                                       "shmget() failed (28: No space left on device) for size 1"}));
    }

    void onlyTheGiveUpWarningCounts_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("givingUp");
        const int warning = QtWarningMsg;
        QTest::newRow("the bridge gives up")
            << warning
            << "QSpiApplication::keyEventError  \"org.freedesktop.DBus.Error.NoReply\" \"Did not receive a reply\""
            << 1;
        QTest::newRow("an answer with no key held")
            << warning << "QSpiApplication::notifyKeyboardListenerCallback with no queued key called" << 0;
        QTest::newRow("the words elsewhere") << warning << "not QSpiApplication::keyEventError" << 0;
        QTest::newRow("not a warning") << int(QtDebugMsg) << "QSpiApplication::keyEventError " << 0;
    }

    void onlyTheGiveUpWarningCounts()
    {
        QFETCH(int, type);
        QFETCH(QString, message);
        QFETCH(int, givingUp);
        int calls = 0;
        {
            BridgeGiveUps watcher([&] { ++calls; });
            qt_message_output(QtMsgType(type), QMessageLogContext(), message);
        }
        QCOMPARE(calls, givingUp);
        QCOMPARE(passedOn.load(), 1);  // printed as ever
        // Gone with the watcher.
        qt_message_output(QtMsgType(type), QMessageLogContext(), message);
        QCOMPARE(calls, givingUp);
        QCOMPARE(passedOn.load(), 2);
    }

    void aSecondWatcherTakesOverUntilItEnds()
    {
        int first = 0;
        int second = 0;
        BridgeGiveUps one([&] { ++first; });
        {
            BridgeGiveUps two([&] { ++second; });
            qWarning("QSpiApplication::keyEventError ");
            QCOMPARE(first, 0);
            QCOMPARE(second, 1);
        }
        qWarning("QSpiApplication::keyEventError ");
        QCOMPARE(first, 1);
        QCOMPARE(second, 1);
        QCOMPARE(passedOn.load(), 2);
    }

    void watchersEndingInAnyOrderLeaveTheHandlerAsBefore()
    {
        int calls = 0;
        auto one = std::make_unique<BridgeGiveUps>([&] { ++calls; });
        auto two = std::make_unique<BridgeGiveUps>([&] { ++calls; });
        one.reset();
        qWarning("QSpiApplication::keyEventError ");
        QCOMPARE(calls, 1);
        two.reset();
        qWarning("QSpiApplication::keyEventError ");
        QCOMPARE(calls, 1);
        QCOMPARE(passedOn.load(), 2);
    }

    // The bridge warns on the GUI thread, where the window is; elsewhere it is not the bridge.
    void anotherThreadsWarningDoesNotCount()
    {
        int calls = 0;
        BridgeGiveUps watcher([&] { ++calls; });
        std::thread([] { qWarning("QSpiApplication::keyEventError "); }).join();
        QCOMPARE(calls, 0);
        QCOMPARE(passedOn.load(), 1);
    }
};

QTEST_GUILESS_MAIN(BridgeGiveUpsTest)

#include "BridgeGiveUpsTest.moc"
