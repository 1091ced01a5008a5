/*
 * Drives the form through trials and reads it back through Qt's accessibility interfaces, as a
 * screen reader would. Each test gets a form of its own from init, and time is under the test's
 * control: the timer handler is called directly and the fixture's counter is moved by hand. A
 * trial goes from silver to red on the first press, to green on the timer, and back on the next
 * press, which writes a line to the log. The later tests check that the press action takes the
 * same path as the key and that new lines are announced.
 */
#include "FormFixture.h"

// The window as assistive technology sees it: roles and names, the signal's description, the button's action, each
// result announced.
class AccessibilityTest : public QObject, private FormFixture {
    Q_OBJECT

private slots:
    // As the program does, once for the application.
    void initTestCase() { InstallAccessibility(); }
    void init() { OpenForm(); }
    // Runs after each test and each data row, so no trial or log line carries over to the next
    // one.
    void cleanup() { form.reset(); }

    void accessibility_data()
    {
        QTest::addColumn<QString>("widget");
        // The role travels as an int, which QTest can store and print without the enum being
        // registered as a metatype.
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::newRow("window") << "form" << int(QAccessible::Window) << "Quirlex";
        QTest::newRow("signal") << "pnl1" << int(QAccessible::StatusBar) << "Signal";
        QTest::newRow("column") << "pnl2" << int(QAccessible::Pane) << "Controls";
        QTest::newRow("button") << "btn2" << int(QAccessible::Button) << "start";
        QTest::newRow("log") << "mmo1" << int(QAccessible::EditableText) << "Results";
    }

    void accessibility()
    {
        QFETCH(QString, widget);
        QFETCH(int, role);
        QFETCH(QString, name);
        // The casts give the branches one common type, which the conditional operator needs. Any
        // name not listed ends up at the log.
        QWidget* w = widget == "form"   ? static_cast<QWidget*>(form.get())
                     : widget == "pnl1" ? static_cast<QWidget*>(form->pnl1)
                     : widget == "pnl2" ? static_cast<QWidget*>(form->pnl2)
                     : widget == "btn2" ? static_cast<QWidget*>(form->btn2)
                                        : static_cast<QWidget*>(form->mmo1);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        // Returns from the test on null, before the interface is used below.
        QVERIFY(iface);
        QCOMPARE(int(iface->role()), role);
        QCOMPARE(iface->text(QAccessible::Name), name);
    }

    void accessibilityFollowsTheTrial()
    {
        QAccessibleInterface* signal = QAccessible::queryAccessibleInterface(form->pnl1);
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(form->btn2);
        QAccessibleInterface* log = QAccessible::queryAccessibleInterface(form->mmo1);
        QCOMPARE(signal->text(QAccessible::Description), QStringLiteral("Silver: no trial running"));
        QVERIFY(log->state().readOnly);
        // The button does not take the focus, so the keys of these tests have to work without it.
        QVERIFY(!button->state().focusable);

        PressKey(Qt::Key_Return, Qt::NoModifier);
        QCOMPARE(signal->text(QAccessible::Description), QStringLiteral("Red: wait for green"));
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("ready"));
        // Stands in for the timer running out, so the test does not have to wait through the red.
        form->tmr1Timer();
        QCOMPARE(signal->text(QAccessible::Description), QStringLiteral("Green: respond now"));
        // The counter runs at 1000 ticks per millisecond here, so 187'000 ticks must show up as
        // 187 ms.
        counter.now += 187'000;
        PressKey(Qt::Key_Return, Qt::NoModifier);
        QAccessibleTextInterface* text = log->textInterface();
        QVERIFY(text);
        QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("14:03:27 -> 187 ms\n"));
    }

    void theButtonsPressActionIsAMouseDown()
    {
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(form->btn2);
        QAccessibleActionInterface* actions = button->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // Linux accessibility key bindings have three parts with semicolons between them:
        // mnemonic, key sequence and shortcut. Only the shortcut is filled in, hence the two
        // semicolons in front.
        QCOMPARE(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
                 QStringList{QStringLiteral(";;Enter")});

        // The same action starts a trial and ends it, so it is called twice for one result.
        actions->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(Armed());
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("ready"));
        form->tmr1Timer();
        counter.now += 312'000;
        actions->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(!Armed());
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("start"));
        QCOMPARE(form->mmo1->Text(), QStringLiteral("14:03:27 -> 312 ms\n"));

        // One toggle per action, and the focus stays where it was.
        form->mmo1->setFocus();
        actions->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(Armed());
        actions->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(!Armed());
        // The second trial ended while still red, which also writes a line, so there are two with
        // the 312 ms from before.
        QCOMPARE(form->mmo1->LineCount(), 2);
        QCOMPARE(QApplication::focusWidget(), form->mmo1);
    }

    // Each line is shown as a notification, which screen readers speak as it appears; the
    // red and the green add none.
    void eachLineIsShownAsANotification()
    {
        // Notes the accessible name at the moment of each show, so a name set only after showing
        // would be caught. The cast holds because the filter is installed on a widget only.
        struct ShowRecorder final : QObject {
            QStringList shown;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (event->type() == QEvent::Show)
                    shown << static_cast<QWidget*>(watched)->accessibleName();
                // Lets the event go on to the notification, which would otherwise not get to
                // handle it.
                return false;
            }
        } recorder;
        auto* notification = form->findChild<ResultAnnouncer*>();
        QVERIFY(notification);
        QCOMPARE(QAccessible::queryAccessibleInterface(notification)->role(), QAccessible::Notification);
        // Nothing is announced before there is a result.
        QVERIFY(!notification->isVisible());
        notification->installEventFilter(&recorder);

        // Four presses make two trials that both end in the red. They give the same line twice,
        // and the second must be shown anew, not passed over as unchanged.
        PressKey(Qt::Key_Return, Qt::NoModifier);
        PressKey(Qt::Key_Return, Qt::NoModifier);
        PressKey(Qt::Key_Return, Qt::NoModifier);
        PressKey(Qt::Key_Return, Qt::NoModifier);  // the same line again
        PressKey(Qt::Key_Return, Qt::NoModifier);
        form->tmr1Timer();
        // Copied after a third trial has gone red and green but before it ends. It must still hold
        // just the two false starts, which shows that the colours announce nothing.
        const QStringList falseStarts = recorder.shown;
        counter.now += 251'000;
        PressKey(Qt::Key_Return, Qt::NoModifier);

        QCOMPARE(falseStarts, QStringList(2, QStringLiteral("14:03:27 -> nervnichaem?")));
        QCOMPARE(recorder.shown, falseStarts + QStringList{QStringLiteral("14:03:27 -> 251 ms")});
        QVERIFY(notification->isVisible());
        // Nothing to see or click: it takes no room and never the focus.
        QVERIFY(notification->size().isEmpty());
        QCOMPARE(notification->focusPolicy(), Qt::NoFocus);
        // The form's top left corner still belongs to pnl2, so the visible notification does not
        // lie over it and take its clicks.
        QCOMPARE(form->childAt(0, 0), form->pnl2);
    }
};

// Supplies main with a QApplication. The moc file is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_MAIN(AccessibilityTest)

#include "AccessibilityTest.moc"
