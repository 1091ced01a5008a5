#include "Quirlex_Unit1.h"
#include "TTimerTest.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {

// A counter that only moves when the test says so.
class ManualCounter final : public PerformanceCounter {
public:
    std::int64_t Frequency() override { return 1'000'000; }
    std::int64_t Count() override { return now; }
    std::int64_t now = 1;
};

class FixedClock final : public WallClock {
public:
    TimeOfDay Now() override { return {14, 3, 27, 500}; }
};

QColor PanelPixel(TPanel* panel)
{
    return panel->grab().toImage().pixelColor(panel->width() / 2, panel->height() / 2);
}

} // namespace

class TForm1Test : public QObject {
    Q_OBJECT

private:
    ManualCounter counter;
    FixedClock clock;
    std::unique_ptr<TForm1> form;

    // Delivers a key press the way the platform does: to the native window.
    void PressKey(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
        QCoreApplication::sendEvent(form->windowHandle(), &press);
    }

    bool Armed() const { return form->btn2->Tag == TrialController::kArmed; }

private slots:
    void init()
    {
        form = std::make_unique<TForm1>(counter, clock, TimeFormat{});
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    void cleanup() { form.reset(); }

    void startsIdleWithTheLayoutOfTheForm()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Quirlex"));
        QCOMPARE(form->size(), QSize(826, 350));
        QCOMPARE(form->pnl2->geometry(), QRect(0, 0, 197, 350));
        QCOMPARE(form->pnl1->geometry(), QRect(197, 0, 629, 350));
        QCOMPARE(form->btn2->parentWidget(), form->pnl2);
        QCOMPARE(form->btn2->geometry(), QRect(8, 8, 177, 57));
        QCOMPARE(form->mmo1->parentWidget(), form->pnl2);
        QCOMPARE(form->mmo1->geometry(), QRect(10, 72, 175, 249));
        QCOMPARE(form->btn2->text(), QStringLiteral("start"));
        QCOMPARE(form->btn2->Tag, 0);
        QVERIFY(form->mmo1->ReadOnly());
        QVERIFY(form->mmo1->WordWrap());
        QVERIFY(form->mmo1->Text().isEmpty());
        QCOMPARE(form->mmo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(!form->tmr1->Enabled());
        QCOMPARE(PanelPixel(form->pnl1), QColor(192, 192, 192));
    }

    void signalColoursAreExactOnScreen()
    {
        PressKey(Qt::Key_Return, Qt::NoModifier);
        QCOMPARE(PanelPixel(form->pnl1), QColor(255, 0, 0));
        form->tmr1Timer();
        QCOMPARE(PanelPixel(form->pnl1), QColor(0, 128, 0));
        PressKey(Qt::Key_Return, Qt::NoModifier);
        QCOMPARE(PanelPixel(form->pnl1), QColor(192, 192, 192));
    }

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
            {"Space", Qt::Key_Space}, {"Escape", Qt::Key_Escape}, {"Tab", Qt::Key_Tab},
            {"A", Qt::Key_A},         {"T", Qt::Key_T},           {"M", Qt::Key_M},
            {"1", Qt::Key_1},         {"F4", Qt::Key_F4},         {"F6", Qt::Key_F6},
            {"Shift", Qt::Key_Shift}, {"Alt", Qt::Key_Alt},       {"Up", Qt::Key_Up},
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
        } buttons[] = {{"left", Qt::LeftButton}, {"right", Qt::RightButton}, {"middle", Qt::MiddleButton}};
        for (const auto& b : buttons) {
            QTest::addRow("%s on the button", b.name) << "btn2" << b.button << true;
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

        QWidget* widget = target == "btn2" ? static_cast<QWidget*>(form->btn2)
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

    void measuredTrialThroughTheWindow()
    {
        QTest::mousePress(form->btn2, Qt::RightButton);
        QCOMPARE(form->btn2->text(), QStringLiteral("ready"));
        QVERIFY(form->tmr1->Enabled());
        QCOMPARE(form->tmr1->Interval(), 2000u);
        counter.now = 5'000'000;
        form->tmr1Timer();
        QVERIFY(!form->tmr1->Enabled());
        QCOMPARE(form->btn2->text(), QStringLiteral("ready"));
        counter.now += 243'400;  // 243.4 ms at 1 MHz
        PressKey(Qt::Key_F5, Qt::NoModifier);
        QCOMPARE(form->btn2->text(), QStringLiteral("start"));
        QCOMPARE(form->mmo1->Text(), QStringLiteral("14:03:27 -> 243 ms\n"));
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

    void logAppendsAtTheEndAndKeepsTheNewestLineInView()
    {
        for (int i = 0; i < 60; ++i)
            PressKey(Qt::Key_Return, Qt::NoModifier);
        QCOMPARE(form->mmo1->LineCount(), 30);
        QVERIFY(form->mmo1->Text().endsWith(QStringLiteral("-> nervnichaem?\n")));
        QScrollBar* bar = form->mmo1->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(form->mmo1->viewport()->rect().contains(form->mmo1->LineRect(29)));
        QVERIFY(!form->mmo1->viewport()->rect().contains(form->mmo1->LineRect(0)));
    }

    void accessibility_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::newRow("signal") << "pnl1" << int(QAccessible::Indicator) << "Signal";
        QTest::newRow("column") << "pnl2" << int(QAccessible::Pane) << "Controls";
        QTest::newRow("button") << "btn2" << int(QAccessible::Button) << "start";
        QTest::newRow("log") << "mmo1" << int(QAccessible::EditableText) << "Results";
    }

    void accessibility()
    {
        QFETCH(QString, widget);
        QFETCH(int, role);
        QFETCH(QString, name);
        QWidget* w = widget == "pnl1" ? static_cast<QWidget*>(form->pnl1)
                     : widget == "pnl2" ? static_cast<QWidget*>(form->pnl2)
                     : widget == "btn2" ? static_cast<QWidget*>(form->btn2)
                                        : static_cast<QWidget*>(form->mmo1);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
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
        QVERIFY(!button->state().focusable);

        PressKey(Qt::Key_Return, Qt::NoModifier);
        QCOMPARE(signal->text(QAccessible::Description), QStringLiteral("Red: wait for green"));
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("ready"));
        form->tmr1Timer();
        QCOMPARE(signal->text(QAccessible::Description), QStringLiteral("Green: respond now"));
        counter.now += 187'000;
        PressKey(Qt::Key_Return, Qt::NoModifier);
        QAccessibleTextInterface* text = log->textInterface();
        QVERIFY(text);
        QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("14:03:27 -> 187 ms\n"));
    }

    // The benchmark's trace hooks in here: told of the green once it is on its way to the
    // screen and of each measured line with its stamps, never of a false start.
    void anObserverHearsOfTheGreenAndOfMeasuredTrialsOnly()
    {
        struct Recorder final : TrialObserver {
            TPanel* signal = nullptr;
            QStringList calls;
            void GreenShown() override { calls << (signal->Color() == clGreen ? "green shown" : "green too soon"); }
            void Measured(std::int64_t green, std::int64_t response, std::int64_t) override
            {
                calls << QStringLiteral("measured %1 %2").arg(green).arg(response);
            }
        } recorder;
        recorder.signal = form->pnl1;
        form->SetObserver(&recorder);

        PressKey(Qt::Key_Return, Qt::NoModifier);
        PressKey(Qt::Key_Return, Qt::NoModifier);  // a false start
        QCOMPARE(recorder.calls, QStringList());
        PressKey(Qt::Key_Return, Qt::NoModifier);
        counter.now = 1000;
        form->tmr1Timer();
        counter.now = 251'000;
        PressKey(Qt::Key_Return, Qt::NoModifier);
        QCOMPARE(recorder.calls, (QStringList{"green shown", "measured 1000 251000"}));
        form->SetObserver(nullptr);
    }

    void resizing_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wider and taller") << QSize(1200, 700);
        QTest::newRow("only wider") << QSize(1000, 350);
        QTest::newRow("smaller") << QSize(400, 200);
        QTest::newRow("back to the start") << QSize(826, 350);
    }

    void resizing()
    {
        QFETCH(QSize, size);
        form->resize(size);
        QCOMPARE(form->pnl2->geometry(), QRect(0, 0, 197, size.height()));
        QCOMPARE(form->pnl1->geometry(), QRect(197, 0, size.width() - 197, size.height()));
        QCOMPARE(form->btn2->geometry(), QRect(8, 8, 177, 57));
        QCOMPARE(form->mmo1->geometry(), QRect(10, 72, 175, 249));
    }
};

#include "TForm1Test.moc"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TForm1Test form;
    TTimerTest timer;
    int failed = QTest::qExec(&form, argc, argv);
    failed += QTest::qExec(&timer, argc, argv);
    return failed;
}
