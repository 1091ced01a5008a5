/*
 * Sends synthetic key and mouse events to a fresh window for each test row and reads the result
 * from the armed state, the log and, in one test, the signal's colour. Qt Test runs each table
 * from a _data function through the function of the same name. Many checks work in pairs: the
 * first toggle arms a trial, and a second one before green is a false start that disarms it and
 * logs one line. The state and the line count together thus tell how many toggles got through. The
 * clock is fixed, so the logged text can be compared whole.
 */
#include "FormFixture.h"

// Keys and mouse buttons through the window: which toggle a trial, when they are stamped, held keys and their copies.
class FormInputTest : public QObject, private FormFixture {
    Q_OBJECT

private slots:
    // As the program does, once for the application.
    void initTestCase() { InstallAccessibility(); }
    // Runs before each row, so a row starts with no trial armed and an empty log, whatever the row
    // before it did.
    void init() { OpenForm(); }
    void cleanup() { form.reset(); }

    // Makes 43 rows: 5 modifier sets times 3 keys, 2 auto-repeats, and 13 other keys both plain
    // and with Ctrl.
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
            // Qt Test requires each value to have exactly its column's type, hence int() around
            // the key here and the explicit Qt::KeyboardModifiers further down.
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
        // For a toggling key this second press is the false start. For the others it shows that a
        // key such as A or Delete leaves the log's text alone even with the focus there.
        PressKey(key, modifiers, autoRepeat);
        QCOMPARE(Armed(), false);
        QCOMPARE(form->mmo1->LineCount(), toggles ? 1 : 0);
        QCOMPARE(form->mmo1->Text(), toggles ? QStringLiteral("14:03:27 -> nervnichaem?\n") : QString());
    }

    void keyThroughThePlatformCountsOnce()
    {
        // A press handled twice would arm and disarm within this one click, and the next check
        // would find nothing armed.
        QTest::keyClick(form->windowHandle(), Qt::Key_Return);
        QVERIFY(Armed());
        QTest::keyClick(form->windowHandle(), Qt::Key_F5, Qt::AltModifier);
        QVERIFY(!Armed());
        QCOMPARE(form->mmo1->LineCount(), 1);
    }

    void heldEnterAlternatesBetweenArmingAndFalseStarts()
    {
        PressKey(Qt::Key_Return, Qt::NoModifier);
        // With the first press this makes six toggles: armed three times and ended three times,
        // hence three lines and no trial left armed.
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
        // Gives 20 rows, of which only left, right and middle on btn2 toggle.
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
        // Guards the test's own geometry: the spot must hit btn2 exactly when btn2 is the target,
        // or a row would pass or fail for the wrong widget.
        QCOMPARE(form->childAt(widget->mapTo(form.get(), local)) == form->btn2, target == "btn2");

        // Through the native window, so Qt finds the widget under the pointer as it would.
        const QPoint at = widget->mapTo(form.get(), local);
        QWindow* window = form->windowHandle();
        QTest::mousePress(window, button, Qt::NoModifier, at);
        QCOMPARE(Armed(), toggles);
        QTest::mouseRelease(window, button, Qt::NoModifier, at);
        QCOMPARE(Armed(), toggles);  // the release does nothing
        // Shift must make no difference: on a responding button this press ends the trial that the
        // first one armed.
        QTest::mousePress(window, button, Qt::ShiftModifier, at);
        QCOMPARE(Armed(), false);
        QTest::mouseRelease(window, button, Qt::ShiftModifier, at);
        QCOMPARE(form->mmo1->LineCount(), toggles ? 1 : 0);
    }

    void signalPanelIgnoresPressesEvenWhenGreen()
    {
        PressKey(Qt::Key_Return, Qt::NoModifier);
        // Calls the timer's handler directly, so the panel turns green without waiting for real
        // time.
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
        // Had the double-click event been dropped, the trial would still be armed and the log
        // empty.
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
        // With no widget focused, the button must still not pick up the focus from a click.
        form->mmo1->clearFocus();
        QTest::mouseClick(form->btn2, Qt::LeftButton);
        QVERIFY(QApplication::focusWidget() != form->btn2);
    }
};

QTEST_MAIN(FormInputTest)

#include "FormInputTest.moc"
