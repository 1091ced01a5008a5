// Watching the program's messages for the warning Qt's accessibility bridge prints as it gives
// up waiting on a key.
#include "BridgeGiveUps.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// What reached the handler installed before the watchers.
std::atomic<int> passedOn{0};

void Recording(QtMsgType, const QMessageLogContext&, const QString&)
{
    ++passedOn;
}

}  // namespace

class BridgeGiveUpsTest : public QObject {
    Q_OBJECT

private:
    QtMessageHandler before_ = nullptr;

private slots:
    void init()
    {
        passedOn = 0;
        before_ = qInstallMessageHandler(&Recording);
    }

    void cleanup() { qInstallMessageHandler(before_); }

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
