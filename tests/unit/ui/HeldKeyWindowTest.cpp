// The window with assistive technology on: Qt's AT-SPI bridge holds each key from the platform
// up while a screen reader decides, then posts a copy of it to the window, or drops it.
#include "Accessibility.h"
#include "BridgeGiveUps.h"
#include "ManualClocks.h"
#include "Quirlex_Unit1.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <cstdint>
#include <memory>

class HeldKeyWindowTest : public QObject {
    Q_OBJECT

private:
    ManualCounter counter;
    FixedClock clock;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<BridgeGiveUps> giveUps;

    bool Armed() const { return form->btn2->Tag == TrialController::kArmed; }
    QString Log() const { return form->mmo1->Text(); }

    // A key event from the platform that the bridge takes: the window does not see it now.
    void KeyHeld(int key, std::uint32_t code, Qt::KeyboardModifiers modifiers = {}, bool autoRepeat = false,
                 QEvent::Type type = QEvent::KeyPress)
    {
        QKeyEvent event(type, key, modifiers, code, 0, 0, QString(), autoRepeat);
        // Delivered with the window seeing nothing of it.
        const InputOrder::Delivery outer = form->Input().Arrive(event);
        form->Input().Delivered(outer);
    }

    // The copy the bridge posts once the screen reader lets the key through, or gives up.
    void KeyHandedOn(int key, std::uint32_t code, Qt::KeyboardModifiers modifiers = {}, bool autoRepeat = false,
                     QEvent::Type type = QEvent::KeyPress)
    {
        QCoreApplication::postEvent(form->windowHandle(),
                                    new QKeyEvent(type, key, modifiers, code, 0, 0, QString(), autoRepeat));
        // In the order posted, as the event loop delivers them.
        QCoreApplication::sendPostedEvents();
    }

    // The bridge's warning as it gives up waiting, just before it hands on all it holds.
    void BridgeGivesUp()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^QSpiApplication::keyEventError"));
        qWarning() << "QSpiApplication::keyEventError " << QStringLiteral("org.freedesktop.DBus.Error.NoReply")
                   << QStringLiteral("Did not receive a reply.");
    }

    void PressTheButton(const QString& how)
    {
        if (how == "mouse")
            QTest::mousePress(form->btn2, Qt::LeftButton);
        else
            QAccessible::queryAccessibleInterface(form->btn2)
                ->actionInterface()
                ->doAction(QAccessibleActionInterface::pressAction());
    }

    // Arms a trial and turns it green at counter 5 s.
    void Green()
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(form->windowHandle(), &press);
        counter.now = 5'000'000;
        form->tmr1Timer();
    }

private slots:
    // As the program does, once for the application.
    void initTestCase() { InstallAccessibility(); }

    void init()
    {
        counter.now = 1;
        form = std::make_unique<TForm1>(counter, clock, TimeFormat{});
        giveUps = std::make_unique<BridgeGiveUps>([this] { form->Input().BridgeGivingUp(); });
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    void cleanup()
    {
        giveUps.reset();
        form.reset();
    }

    // The response is the moment the key came in, however long it was held up.
    void keyHeldUp_data()
    {
        QTest::addColumn<int>("arrivingCode");  // the key code of the press that came in
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("seenCode");  // the key code of the copy the window sees
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<QString>("line");

        const Qt::KeyboardModifiers none;
        QTest::newRow("Enter") << 36 << int(Qt::Key_Return) << none << 36 << false << "243 ms";
        QTest::newRow("keypad Enter") << 104 << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 104
                                      << false << "243 ms";
        QTest::newRow("F5") << 71 << int(Qt::Key_F5) << none << 71 << false << "243 ms";
        QTest::newRow("Alt+F5") << 71 << int(Qt::Key_F5) << Qt::KeyboardModifiers(Qt::AltModifier) << 71 << false
                                << "243 ms";
        QTest::newRow("auto-repeated Enter") << 36 << int(Qt::Key_Return) << none << 36 << true << "243 ms";
        QTest::newRow("another key came in") << 50 << int(Qt::Key_Return) << none << 36 << false << "283 ms";
        QTest::newRow("a press made by a program") << 36 << int(Qt::Key_Return) << none << 0 << false << "283 ms";
    }

    void keyHeldUp()
    {
        QFETCH(int, arrivingCode);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, seenCode);
        QFETCH(bool, autoRepeat);
        QFETCH(QString, line);

        Green();
        counter.now += 243'400;
        KeyHeld(key, arrivingCode, modifiers, autoRepeat);
        counter.now += 40'000;  // a screen reader takes 40 ms to decide
        KeyHandedOn(key, seenCode, modifiers, autoRepeat);
        QVERIFY(!Armed());
        QCOMPARE(Log(), QStringLiteral("14:03:27 -> %1\n").arg(line));
    }

    // A key the screen reader keeps never reaches the window: nothing toggles, and its moment
    // is never used for another input.
    void aKeptKeysMomentIsDropped_data()
    {
        QTest::addColumn<QString>("next");  // the input that responds
        QTest::addColumn<QString>("line");
        QTest::newRow("a mouse press") << "mouse"
                                       << "300 ms";
        QTest::newRow("the Press action") << "action"
                                          << "300 ms";
        QTest::newRow("Enter, held up in turn") << "Enter"
                                                << "280 ms";
        QTest::newRow("F5 made by a program") << "F5"
                                              << "300 ms";
    }

    void aKeptKeysMomentIsDropped()
    {
        QFETCH(QString, next);
        QFETCH(QString, line);
        Green();
        counter.now += 100'000;
        KeyHeld(Qt::Key_Return, 36);
        KeyHeld(Qt::Key_F5, 71);
        counter.now += 140'000;
        QVERIFY(Armed());  // nothing toggles on a key that never comes
        // Another key, let through: it takes its own moment, and the kept ones go.
        KeyHeld(Qt::Key_A, 38);
        KeyHandedOn(Qt::Key_A, 38);
        QVERIFY(Armed());
        if (next == "Enter") {
            counter.now += 40'000;
            KeyHeld(Qt::Key_Return, 36);
        }
        counter.now += 60'000;
        if (next == "Enter")
            KeyHandedOn(Qt::Key_Return, 36);
        else if (next == "F5")
            KeyHandedOn(Qt::Key_F5, 0);
        else
            PressTheButton(next);
        QVERIFY(!Armed());
        QCOMPARE(Log(), QStringLiteral("14:03:27 -> %1\n").arg(line));
    }

    // A second input while the first key is held: the first ends the trial at its own moment,
    // the second, in its turn, arms the next one.
    void aSecondInputWithinTheHold_data()
    {
        QTest::addColumn<QString>("second");
        QTest::newRow("Enter") << "Enter";
        QTest::newRow("auto-repeated Enter") << "repeat";
        QTest::newRow("F5") << "F5";
        QTest::newRow("a mouse press") << "mouse";
        QTest::newRow("the Press action") << "action";
    }

    void aSecondInputWithinTheHold()
    {
        QFETCH(QString, second);
        const int key = second == "F5" ? Qt::Key_F5 : Qt::Key_Return;
        const std::uint32_t code = second == "F5" ? 71 : 36;
        const bool repeat = second == "repeat";
        Green();
        counter.now += 100'000;
        KeyHeld(Qt::Key_Return, 36);
        counter.now += 20'000;
        const bool byKey = second != "mouse" && second != "action";
        if (byKey)
            KeyHeld(key, code, {}, repeat);
        else
            PressTheButton(second);
        QVERIFY(Armed());  // a mouse press waits for the key before it
        counter.now += 20'000;
        KeyHandedOn(Qt::Key_Return, 36);
        if (byKey) {
            QVERIFY(!Armed());
            counter.now += 20'000;
            KeyHandedOn(key, code, {}, repeat);
        }
        QVERIFY(Armed());
        QCOMPARE(Log(), QStringLiteral("14:03:27 -> 100 ms\n"));
    }

    // A mouse press behind a key the screen reader keeps acts once the key can no longer come
    // back as a response, at its own moment: when its answer is overdue, or at once when the
    // bridge gives up on it.
    void aMousePressBehindAKeptKey_data()
    {
        QTest::addColumn<bool>("givenUp");
        QTest::newRow("answer overdue") << false;
        QTest::newRow("bridge gives up") << true;
    }

    void aMousePressBehindAKeptKey()
    {
        QFETCH(bool, givenUp);
        Green();
        counter.now += 100'000;
        KeyHeld(Qt::Key_Return, 36);
        counter.now += 30'000;
        PressTheButton("mouse");
        QVERIFY(Armed());
        if (givenUp) {
            counter.now += 70'000;
            BridgeGivesUp();
            KeyHandedOn(Qt::Key_Return, 36);
            QVERIFY(!Armed());
        } else {
            counter.now += 120'000;
            QTRY_VERIFY_WITH_TIMEOUT(!Armed(), 2000);
        }
        QCOMPARE(Log(), QStringLiteral("14:03:27 -> 130 ms\n"));
    }

    // A key the screen reader keeps does nothing: whether it says so in time, or the bridge
    // gives up waiting and hands on everything it holds; pressed once or held.
    void aKeptKeyDoesNothing_data()
    {
        QTest::addColumn<int>("answerMs");  // 0: kept in time, the copy never comes
        QTest::addColumn<bool>("held");
        QTest::newRow("kept, pressed once") << 0 << false;
        QTest::newRow("kept, held") << 0 << true;
        QTest::newRow("given up on, pressed once") << 150 << false;
        QTest::newRow("given up on, held") << 150 << true;
    }

    void aKeptKeyDoesNothing()
    {
        QFETCH(int, answerMs);
        QFETCH(bool, held);
        for (const bool green : {false, true}) {
            cleanup();
            init();
            if (green) {
                Green();
            } else {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QCoreApplication::sendEvent(form->windowHandle(), &press);
            }
            // Held: X repeats a key as a release and a press, both marked auto-repeated.
            const int repeats = held ? 3 : 0;
            const std::int64_t first = counter.now;
            for (int i = 0; i <= repeats; ++i) {
                counter.now = first + i * 33'000;
                KeyHeld(Qt::Key_Return, 36, {}, i > 0);
                KeyHeld(Qt::Key_Return, 36, {}, i < repeats, QEvent::KeyRelease);
            }
            if (answerMs) {
                // The bridge gives up on the first and hands on all it holds at once.
                counter.now = first + answerMs * 1000;
                BridgeGivesUp();
            }
            for (int i = 0; i <= repeats; ++i) {
                if (answerMs) {
                    KeyHandedOn(Qt::Key_Return, 36, {}, i > 0);
                } else {
                    // Only the presses are kept; each release comes back in its turn.
                    counter.now = first + i * 33'000 + 40'000;
                }
                KeyHandedOn(Qt::Key_Return, 36, {}, i < repeats, QEvent::KeyRelease);
            }
            QVERIFY(Armed());
            QVERIFY(Log().isEmpty());
        }
    }

    // A key the bridge gave up on acts, at its own moment, when the screen reader let it
    // through the last time it answered in time: one slow with a queue of keys answers late.
    void aKeyGivenUpOnActsAsLastAnsweredInTime()
    {
        KeyHeld(Qt::Key_Return, 36);
        counter.now += 40'000;
        KeyHandedOn(Qt::Key_Return, 36);
        QVERIFY(Armed());
        counter.now = 5'000'000;
        form->tmr1Timer();
        counter.now += 251'000;
        KeyHeld(Qt::Key_Return, 36);
        counter.now += 100'000;
        BridgeGivesUp();
        KeyHandedOn(Qt::Key_Return, 36);
        QVERIFY(!Armed());
        QCOMPARE(Log(), QStringLiteral("14:03:27 -> 251 ms\n"));
    }

    // Space does nothing anywhere, in the log neither, in any state.
    void spaceDoesNothing()
    {
        form->mmo1->setFocus();
        for (int i = 0; i < 60; ++i)
            form->mmo1->AppendLine(QStringLiteral("14:03:27 -> nervnichaem?"));
        QScrollBar* bar = form->mmo1->verticalScrollBar();
        for (const bool armed : {false, true}) {
            bar->setValue(bar->maximum() / 2);
            for (const Qt::KeyboardModifiers modifiers :
                 {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
                QTest::keyClick(form->windowHandle(), Qt::Key_Space, modifiers);
                QCOMPARE(bar->value(), bar->maximum() / 2);
                QCOMPARE(Armed(), armed);
                QCOMPARE(form->mmo1->LineCount(), 60);
            }
            QTest::keyClick(form->windowHandle(), Qt::Key_Return);
        }
        // The keys that move do as before.
        QTest::keyClick(form->windowHandle(), Qt::Key_PageDown);
        QVERIFY(bar->value() > bar->maximum() / 2);
    }
};

QTEST_MAIN(HeldKeyWindowTest)

#include "HeldKeyWindowTest.moc"
