#include "FormFixture.h"
#include "UiTests.h"

// Keys and mouse buttons through the window: which toggle a trial, when they are stamped, held keys and their copies.
class FormInputTest : public QObject, private FormFixture {
    Q_OBJECT

private slots:
    void init() { OpenForm(); }
    void cleanup() { form.reset(); }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<bool>("toggles");

        const struct {
            const char* name;
            Qt::KeyboardModifiers modifiers;
        } modifierSets[] = {
            {"plain", Qt::NoModifier},
            {"Shift", Qt::ShiftModifier},
            {"Ctrl", Qt::ControlModifier},
            {"Alt", Qt::AltModifier},
            {"Ctrl+Alt+Shift", Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier},
        };
        for (const auto& m : modifierSets) {
            QTest::addRow("Enter %s", m.name) << int(Qt::Key_Return) << m.modifiers << false << true;
            QTest::addRow("keypad Enter %s", m.name)
                << int(Qt::Key_Enter) << (m.modifiers | Qt::KeypadModifier) << false << true;
            QTest::addRow("F5 %s", m.name) << int(Qt::Key_F5) << m.modifiers << false << true;
        }
        QTest::newRow("Enter auto-repeated") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true << true;
        QTest::newRow("F5 auto-repeated") << int(Qt::Key_F5) << Qt::KeyboardModifiers() << true << true;

        const struct {
            const char* name;
            int key;
        } others[] = {
            {"Space", Qt::Key_Space},   {"Escape", Qt::Key_Escape}, {"Tab", Qt::Key_Tab}, {"A", Qt::Key_A},
            {"T", Qt::Key_T},           {"M", Qt::Key_M},           {"1", Qt::Key_1},     {"F4", Qt::Key_F4},
            {"F6", Qt::Key_F6},         {"Shift", Qt::Key_Shift},   {"Alt", Qt::Key_Alt}, {"Up", Qt::Key_Up},
            {"Delete", Qt::Key_Delete},
        };
        for (const auto& o : others) {
            QTest::addRow("%s", o.name) << o.key << Qt::KeyboardModifiers() << false << false;
            QTest::addRow("Ctrl+%s", o.name) << o.key << Qt::KeyboardModifiers(Qt::ControlModifier) << false << false;
        }
    }

    void keys()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, autoRepeat);
        QFETCH(bool, toggles);

        // Wherever the focus is: nowhere, then in the log.
        PressKey(key, modifiers, autoRepeat);
        QCOMPARE(Armed(), toggles);
        form->mmo1->setFocus();
        PressKey(key, modifiers, autoRepeat);
        QCOMPARE(Armed(), false);
        QCOMPARE(form->mmo1->LineCount(), toggles ? 1 : 0);
        QCOMPARE(form->mmo1->Text(), toggles ? QStringLiteral("14:03:27 -> nervnichaem?\n") : QString());
    }

    // With assistive technology on, the response is the moment the key came in, however long
    // it was held up before the window saw it.
    void keyHeldUp_data()
    {
        QTest::addColumn<int>("arrivingCode");  // the X key code that came in
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("seenCode");  // the key code of the press the window sees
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
        KeyArrives(std::uint8_t(arrivingCode));
        counter.now += 40'000;  // a screen reader takes 40 ms to decide
        KeyHandedOn(key, modifiers, std::uint8_t(seenCode), autoRepeat);
        QVERIFY(!Armed());
        QCOMPARE(form->mmo1->Text(), QStringLiteral("14:03:27 -> %1\n").arg(line));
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
        QTest::newRow("F5 not seen coming in") << "F5"
                                               << "300 ms";
    }

    void aKeptKeysMomentIsDropped()
    {
        QFETCH(QString, next);
        QFETCH(QString, line);
        Green();
        counter.now += 100'000;
        KeyArrives(36);
        KeyArrives(71);
        counter.now += 140'000;
        QVERIFY(Armed());  // nothing toggles on a key that never comes
        // Another key, seen: it takes its own reading and clears nothing else.
        KeyArrives(38);
        KeyHandedOn(Qt::Key_A, Qt::NoModifier, 38);
        QVERIFY(Armed());
        if (next == "Enter") {
            counter.now += 40'000;
            KeyArrives(36);
        }
        counter.now += 60'000;
        if (next == "mouse") {
            QTest::mousePress(form->btn2, Qt::LeftButton);
        } else if (next == "action") {
            QAccessible::queryAccessibleInterface(form->btn2)
                ->actionInterface()
                ->doAction(QAccessibleActionInterface::pressAction());
        } else if (next == "Enter") {
            KeyHandedOn(Qt::Key_Return, Qt::NoModifier, 36);
        } else {
            // The F5 reading left over from the kept key is not this press's: F5 made by a program.
            KeyHandedOn(Qt::Key_F5, Qt::NoModifier, 0);
        }
        QVERIFY(!Armed());
        QCOMPARE(form->mmo1->Text(), QStringLiteral("14:03:27 -> %1\n").arg(line));
    }

    void keyThroughThePlatformCountsOnce()
    {
        QTest::keyClick(form->windowHandle(), Qt::Key_Return);
        QVERIFY(Armed());
        QTest::keyClick(form->windowHandle(), Qt::Key_F5, Qt::AltModifier);
        QVERIFY(!Armed());
        QCOMPARE(form->mmo1->LineCount(), 1);
    }

    void heldEnterAlternatesBetweenArmingAndFalseStarts()
    {
        PressKey(Qt::Key_Return, Qt::NoModifier);
        for (int i = 0; i < 5; ++i)
            PressKey(Qt::Key_Return, Qt::NoModifier, true);
        QVERIFY(!Armed());
        QCOMPARE(form->mmo1->Text(), QStringLiteral("14:03:27 -> nervnichaem?\n").repeated(3));
    }

    void mouse_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("toggles");

        const struct {
            const char* name;
            Qt::MouseButton button;
            bool responds;
        } buttons[] = {{"left", Qt::LeftButton, true},
                       {"right", Qt::RightButton, true},
                       {"middle", Qt::MiddleButton, true},
                       {"back", Qt::BackButton, false},
                       {"forward", Qt::ForwardButton, false}};
        for (const auto& b : buttons) {
            QTest::addRow("%s on the button", b.name) << "btn2" << b.button << b.responds;
            QTest::addRow("%s on the signal", b.name) << "pnl1" << b.button << false;
            QTest::addRow("%s on the log", b.name) << "mmo1" << b.button << false;
            QTest::addRow("%s on the column", b.name) << "pnl2" << b.button << false;
        }
    }

    void mouse()
    {
        QFETCH(QString, target);
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, toggles);

        QWidget* widget = target == "btn2"   ? static_cast<QWidget*>(form->btn2)
                          : target == "pnl1" ? static_cast<QWidget*>(form->pnl1)
                          : target == "mmo1" ? static_cast<QWidget*>(form->mmo1)
                                             : static_cast<QWidget*>(form->pnl2);
        // On the column, a spot below the log where no child lies.
        const QPoint local = target == "pnl2" ? QPoint(100, 340) : widget->rect().center();
        QCOMPARE(form->childAt(widget->mapTo(form.get(), local)) == form->btn2, target == "btn2");

        // Through the native window, so Qt finds the widget under the pointer as it would.
        const QPoint at = widget->mapTo(form.get(), local);
        QWindow* window = form->windowHandle();
        QTest::mousePress(window, button, Qt::NoModifier, at);
        QCOMPARE(Armed(), toggles);
        QTest::mouseRelease(window, button, Qt::NoModifier, at);
        QCOMPARE(Armed(), toggles);  // the release does nothing
        QTest::mousePress(window, button, Qt::ShiftModifier, at);
        QCOMPARE(Armed(), false);
        QTest::mouseRelease(window, button, Qt::ShiftModifier, at);
        QCOMPARE(form->mmo1->LineCount(), toggles ? 1 : 0);
    }

    void signalPanelIgnoresPressesEvenWhenGreen()
    {
        PressKey(Qt::Key_Return, Qt::NoModifier);
        form->tmr1Timer();
        QTest::mousePress(form->pnl1, Qt::LeftButton);
        QVERIFY(Armed());
        QCOMPARE(PanelPixel(form->pnl1), QColor(0, 128, 0));
    }

    void doubleClickIsTwoToggles()
    {
        // Press, release, press with the double-click flag, release: Qt turns the second press
        // into a double-click event, which the button counts as a press.
        QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                           form->btn2->geometry().center() + form->pnl2->pos());
        QVERIFY(!Armed());
        QCOMPARE(form->mmo1->Text(), QStringLiteral("14:03:27 -> nervnichaem?\n"));
    }

    void theButtonNeverTakesFocus()
    {
        QCOMPARE(form->btn2->focusPolicy(), Qt::NoFocus);
        QCOMPARE(form->pnl1->focusPolicy(), Qt::NoFocus);
        QCOMPARE(form->pnl2->focusPolicy(), Qt::NoFocus);
        form->mmo1->setFocus();
        QTest::mouseClick(form->btn2, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), form->mmo1);
        form->mmo1->clearFocus();
        QTest::mouseClick(form->btn2, Qt::LeftButton);
        QVERIFY(QApplication::focusWidget() != form->btn2);
    }
};

int RunFormInputTest(int argc, char** argv)
{
    FormInputTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "FormInputTest.moc"
