/*
 * Puts a TForm1 through its trials as a user, a mouse or a screen reader would, and checks what
 * then shows on the window, in the log and through accessibility. The counter is set by hand and
 * the clock stands still, and the tests call the timer's handler themselves, so each log line is
 * known to the letter. A trial takes two toggles: the first arms it, the second ends it, as a
 * false start unless the timer's handler ran in between. Each test works on a new window. main
 * runs these tests and then those of TTimerTest in one application.
 */
#include "ManualClocks.h"
#include "Quirlex_Unit1.h"
#include "TTimerTest.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTest>
#include <QWindow>

#include <memory>
#include <utility>

namespace {

// Renders the panel and reads the pixel in its middle, so the tests see the colour that is painted
// and not just the one that is stored.
QColor PanelPixel(TPanel* panel)
{
    return panel->grab().toImage().pixelColor(panel->width() / 2, panel->height() / 2);
}

// Where line `line` (0-based) of the log is, in its viewport.
QRect LineRect(TMemo* memo, int line)
{
    // Unites the caret's rectangles at the start and the end of the line. They are in viewport
    // coordinates, so a line that is scrolled out of view gives a rectangle outside the viewport,
    // which is what the callers test for.
    const QTextBlock block = memo->document()->findBlockByNumber(line);
    QTextCursor start(block);
    QTextCursor end(block);
    end.movePosition(QTextCursor::EndOfBlock);
    return memo->cursorRect(start).united(memo->cursorRect(end));
}

}  // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name with _data
// supplies rows. init and cleanup run around every row, so no row sees the log or the armed state
// of another.
class TForm1Test : public QObject {
    Q_OBJECT

private:
    // The counter belongs to the test object and not to the window, so its value carries over from
    // one test to the next. Tests therefore set it outright or add to it, and none may count on it
    // starting at 0. The form is declared last and so is destroyed before the clocks it was given.
    ManualCounter counter;
    FixedClock clock;
    std::unique_ptr<TForm1> form;

    // Delivers a key press the way the platform does: to the native window.
    void PressKey(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false)
    {
        // sendEvent returns once the event is handled, so the caller can check the outcome on the
        // next line. Just the press is sent, with no release. autoRepeat sets the mark that a held
        // key's repeated presses carry.
        QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
        QCoreApplication::sendEvent(form->windowHandle(), &press);
    }

    // Reads the state from the button's Tag. It holds from the first toggle to the second, through
    // red and green alike, so it does not tell whether the signal has turned.
    bool Armed() const { return form->btn2->Tag == TrialController::kArmed; }

    // Arms a trial and turns it green at counter 5 s.
    void Green()
    {
        PressKey(Qt::Key_Return, Qt::NoModifier);
        counter.now = 5'000'000;
        form->tmr1Timer();
    }

private slots:
    void init()
    {
        // PressKey and the mouse tests send to windowHandle(), which is there only once show() has
        // created the native window. Waiting for exposure makes sure the window is on screen
        // before anything is sent to it or measured on it.
        form = std::make_unique<TForm1>(counter, clock, TimeFormat{});
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    // Destroys the window after each row, also after one that failed halfway, so a trial left
    // armed cannot reach the next row.
    void cleanup() { form.reset(); }

    void startsIdleWithItsComponentsLaidOut()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Quirlex"));
        QCOMPARE(form->size(), QSize(826, 350));
        // The column and the signal share the width without a gap: 197 + 629 = 826. The log ends
        // at 72 + 249 = 321, which leaves 29 of the column's 350 free below it; the mouse test
        // relies on that strip.
        QCOMPARE(form->pnl2->geometry(), QRect(0, 0, 197, 350));
        QCOMPARE(form->pnl1->geometry(), QRect(197, 0, 629, 350));
        QCOMPARE(form->btn2->parentWidget(), form->pnl2);
        QCOMPARE(form->btn2->geometry(), QRect(8, 8, 177, 57));
        QCOMPARE(form->mmo1->parentWidget(), form->pnl2);
        QCOMPARE(form->mmo1->geometry(), QRect(10, 72, 175, 249));
        QCOMPARE(form->btn2->text(), QStringLiteral("start"));
        QCOMPARE(form->btn2->Tag, 0);
        QVERIFY(form->mmo1->isReadOnly());
        QCOMPARE(form->mmo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(form->mmo1->maximumBlockCount(), 0);  // no length limit
        QCOMPARE(form->mmo1->font(), form->font());
        QVERIFY(form->mmo1->Text().isEmpty());
        QCOMPARE(form->mmo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(!form->tmr1->Enabled());
        QCOMPARE(PanelPixel(form->pnl1), QColor(192, 192, 192));
    }

    void signalColoursAreExactOnScreen()
    {
        // Goes through the three colours in the order of a trial: armed is red, the timer's
        // handler turns it green, and the second press brings back silver. Calling the handler
        // directly spares the wait for the real interval.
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

        // Each modifier set is crossed with Enter, keypad Enter and F5, since a response must
        // count whatever else is held down: 5 sets by 3 keys give 15 rows that toggle. The
        // keypad's Enter also carries KeypadModifier, as it does in a real key event.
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
        // A repeated press of a held key toggles like a first one.
        // heldEnterAlternatesBetweenArmingAndFalseStarts shows what that comes to over several
        // repeats.
        QTest::newRow("Enter auto-repeated") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true << true;
        QTest::newRow("F5 auto-repeated") << int(Qt::Key_F5) << Qt::KeyboardModifiers() << true << true;

        // Keys that must do nothing, among them the neighbours of F5 and the modifier keys by
        // themselves. Each is tried plain and with Ctrl, which adds 26 rows for the 13 keys.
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
        // The same key goes in twice. One that toggles arms first and then makes a false start, as
        // the timer's handler never ran, and leaves one line. One that does not leaves the trial
        // unarmed both times and the log empty.
        QCOMPARE(Armed(), toggles);
        form->mmo1->setFocus();
        PressKey(key, modifiers, autoRepeat);
        QCOMPARE(Armed(), false);
        QCOMPARE(form->mmo1->LineCount(), toggles ? 1 : 0);
        QCOMPARE(form->mmo1->Text(), toggles ? QStringLiteral("14:03:27 -> nervnichaem?\n") : QString());
    }

    void keyThroughThePlatformCountsOnce()
    {
        // keyClick sends a press and a release. If the release counted as well, the first click
        // would arm and end the trial at once, and Armed() would be false here.
        QTest::keyClick(form->windowHandle(), Qt::Key_Return);
        QVERIFY(Armed());
        QTest::keyClick(form->windowHandle(), Qt::Key_F5, Qt::AltModifier);
        QVERIFY(!Armed());
        QCOMPARE(form->mmo1->LineCount(), 1);
    }

    void heldEnterAlternatesBetweenArmingAndFalseStarts()
    {
        PressKey(Qt::Key_Return, Qt::NoModifier);
        // With the first press there are six: the first, third and fifth arm, the second, fourth
        // and sixth are false starts. That leaves three lines and no trial running.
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

        // The back and forward buttons must do nothing even on the button. Crossed with the four
        // targets this gives 20 rows, of which just three toggle: left, right and middle on btn2.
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

        // The casts give all the branches one type; pointers to different widget classes have no
        // common type that the conditional operator would find by itself.
        QWidget* widget = target == "btn2"   ? static_cast<QWidget*>(form->btn2)
                          : target == "pnl1" ? static_cast<QWidget*>(form->pnl1)
                          : target == "mmo1" ? static_cast<QWidget*>(form->mmo1)
                                             : static_cast<QWidget*>(form->pnl2);
        // On the column, a spot below the log where no child lies.
        const QPoint local = target == "pnl2" ? QPoint(100, 340) : widget->rect().center();
        // Checks the set-up before the test proper: the point lies on the button exactly when the
        // button is the target. Without it, a change of layout could have the other rows press the
        // wrong widget and still pass.
        QCOMPARE(form->childAt(widget->mapTo(form.get(), local)) == form->btn2, target == "btn2");

        // Through the native window, so Qt finds the widget under the pointer as it would.
        const QPoint at = widget->mapTo(form.get(), local);
        QWindow* window = form->windowHandle();
        QTest::mousePress(window, button, Qt::NoModifier, at);
        QCOMPARE(Armed(), toggles);
        QTest::mouseRelease(window, button, Qt::NoModifier, at);
        QCOMPARE(Armed(), toggles);  // the release does nothing
        // A second press, now with Shift, ends the trial that the first one armed, so the log gets
        // one line. Where the first press did nothing this one must not arm either, and the log
        // stays empty.
        QTest::mousePress(window, button, Qt::ShiftModifier, at);
        QCOMPARE(Armed(), false);
        QTest::mouseRelease(window, button, Qt::ShiftModifier, at);
        QCOMPARE(form->mmo1->LineCount(), toggles ? 1 : 0);
    }

    void signalPanelIgnoresPressesEvenWhenGreen()
    {
        PressKey(Qt::Key_Return, Qt::NoModifier);
        form->tmr1Timer();
        // Sent straight to the panel and while it is green, when a press taken for a response
        // would end the trial. It must stay armed and green.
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
        // The first press arms and the second ends the trial before green, hence a single false
        // start. Had the double-click event been ignored, the trial would still be armed and the
        // log empty.
        QVERIFY(!Armed());
        QCOMPARE(form->mmo1->Text(), QStringLiteral("14:03:27 -> nervnichaem?\n"));
    }

    void measuredTrialThroughTheWindow()
    {
        // Follows one trial from start to end. The caption changes at both toggles but not when
        // the signal turns green, so "ready" must still stand after the timer's handler.
        QTest::mousePress(form->btn2, Qt::RightButton);
        QCOMPARE(form->btn2->text(), QStringLiteral("ready"));
        QVERIFY(form->tmr1->Enabled());
        QCOMPARE(form->tmr1->Interval(), 2000u);
        counter.now = 5'000'000;
        form->tmr1Timer();
        // The handler switches the timer off, so a trial turns green once and does not have its
        // green stamp taken anew at the next interval.
        QVERIFY(!form->tmr1->Enabled());
        QCOMPARE(form->btn2->text(), QStringLiteral("ready"));
        counter.now += 243'400;  // 243.4 ms at 1 MHz
        PressKey(Qt::Key_F5, Qt::NoModifier);
        QCOMPARE(form->btn2->text(), QStringLiteral("start"));
        // The counter moved on by 243'400 ticks from green, which is 243.4 ms, and the line shows
        // whole milliseconds. The time of day comes from the fixed clock, not from the counter.
        QCOMPARE(form->mmo1->Text(), QStringLiteral("14:03:27 -> 243 ms\n"));
    }

    void theButtonNeverTakesFocus()
    {
        QCOMPARE(form->btn2->focusPolicy(), Qt::NoFocus);
        QCOMPARE(form->pnl1->focusPolicy(), Qt::NoFocus);
        QCOMPARE(form->pnl2->focusPolicy(), Qt::NoFocus);
        // Tried from both sides: a click must not take the focus away from the log, and with the
        // focus cleared it must not bring it to the button either.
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
        // 60 presses make 30 pairs of arming and false start, so 30 lines, numbered 0 to 29 for
        // LineRect.
        QCOMPARE(form->mmo1->LineCount(), 30);
        QVERIFY(form->mmo1->Text().endsWith(QStringLiteral("-> nervnichaem?\n")));
        QScrollBar* bar = form->mmo1->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(form->mmo1->viewport()->rect().contains(LineRect(form->mmo1, 29)));
        QVERIFY(!form->mmo1->viewport()->rect().intersects(LineRect(form->mmo1, 0)));
    }

    // A reader who scrolled up keeps the view while lines come in; one at the bottom follows.
    void logFollowsOnlyFromTheBottom_data()
    {
        QTest::addColumn<int>("linesAboveBottom");  // where the reader left the view
        QTest::addColumn<bool>("follows");
        // The text ends in a line break, so an empty row follows the newest line. That is why the
        // view may stand up to two steps above the maximum and still show that line; at three
        // steps it is gone and the log must leave the view alone. -1 stands for the top.
        QTest::newRow("at the bottom") << 0 << true;
        QTest::newRow("one line up, where Ctrl+End stops") << 1 << true;
        QTest::newRow("the newest line at the lower edge") << 2 << true;
        QTest::newRow("the newest line out of view") << 3 << false;
        QTest::newRow("at the top") << -1 << false;
    }

    void logFollowsOnlyFromTheBottom()
    {
        QFETCH(int, linesAboveBottom);
        QFETCH(bool, follows);
        for (int i = 0; i < 60; ++i)
            PressKey(Qt::Key_Return, Qt::NoModifier);
        QScrollBar* bar = form->mmo1->verticalScrollBar();
        // The scroll bar counts in lines, so the data's number can be taken straight from the
        // maximum.
        const int scrolledTo = linesAboveBottom < 0 ? 0 : bar->maximum() - linesAboveBottom;
        bar->setValue(scrolledTo);
        // The line at the top of the view, kept besides the bar's value: the value alone would not
        // show that the text had shifted under it.
        const int firstInView = form->mmo1->cursorForPosition(QPoint(1, 1)).blockNumber();

        // Each round adds one line with two presses, so there are 31, 32 and 33 lines and the
        // newest is number 30, 31 and 32. Three rounds show that the view neither drifts nor stops
        // following after the first line.
        for (int round = 0; round < 3; ++round) {
            PressKey(Qt::Key_Return, Qt::NoModifier);
            PressKey(Qt::Key_Return, Qt::NoModifier);
            QCOMPARE(form->mmo1->LineCount(), 31 + round);
            if (follows) {
                QCOMPARE(bar->value(), bar->maximum());
                QVERIFY(form->mmo1->viewport()->rect().contains(LineRect(form->mmo1, 30 + round)));
            } else {
                QCOMPARE(bar->value(), scrolledTo);
                QCOMPARE(form->mmo1->cursorForPosition(QPoint(1, 1)).blockNumber(), firstInView);
            }
        }
        // Back at the bottom, the log follows again.
        bar->setValue(bar->maximum());
        // The 34th line, number 33, and the same for all rows: a reader who had scrolled away is
        // followed again once back at the bottom.
        PressKey(Qt::Key_Return, Qt::NoModifier);
        PressKey(Qt::Key_Return, Qt::NoModifier);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(form->mmo1->viewport()->rect().contains(LineRect(form->mmo1, 33)));

        // Taken back there by the caret, too.
        form->mmo1->setFocus();
        QTest::keyClick(form->mmo1, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(form->mmo1, Qt::Key_End, Qt::ControlModifier);
        for (int line = 34; line < 37; ++line) {
            PressKey(Qt::Key_Return, Qt::NoModifier);
            PressKey(Qt::Key_Return, Qt::NoModifier);
            QVERIFY(form->mmo1->viewport()->rect().contains(LineRect(form->mmo1, line)));
        }
    }

    // Arabic locales write their designator after the time (07:04:58 \u0645): the line must not
    // be laid out right to left around it. On screen it reads left to right from the log's left
    // edge, row by row where it wraps, and a copy holds the text and nothing more.
    void linesReadLeftToRightWithARightToLeftDesignator_data()
    {
        // The fixed clock still says 14:03:27; the twelve-hour format turns it into 02:03:27 with
        // the designator for the afternoon. The longer false start is there because it wraps,
        // which puts the order to the test over more than one row.
        QTest::addColumn<bool>("measured");
        QTest::addColumn<QString>("line");
        QTest::newRow("measured") << true << QStringLiteral("02:03:27 \u0645 -> 243 ms");
        QTest::newRow("false start, wrapping") << false << QStringLiteral("02:03:27 \u0645 -> nervnichaem?");
    }

    void linesReadLeftToRightWithARightToLeftDesignator()
    {
        QFETCH(bool, measured);
        QFETCH(QString, line);
        const TimeFormat arabic{.twelveHour = true, .am = "\u0635", .pm = "\u0645"};
        // Replaces the window that init made, since the time format is given at construction. The
        // new one has to be shown and waited for again, as PressKey needs its native window;
        // cleanup destroys it like the other.
        form = std::make_unique<TForm1>(counter, clock, arabic);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        PressKey(Qt::Key_Return, Qt::NoModifier);
        // Running the handler makes the second press below a response, 243.4 ms after green.
        // Without it the same press is a false start, so the one test covers both kinds of line.
        if (measured) {
            form->tmr1Timer();
            counter.now += 243'400;
        }
        PressKey(Qt::Key_Return, Qt::NoModifier);

        // Whatever keeps the line in order on screen must not show up in Text() or in what is
        // copied: both have to equal the plain line and its line break.
        QCOMPARE(form->mmo1->Text(), line + QLatin1Char('\n'));
        form->mmo1->selectAll();
        form->mmo1->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), line + QLatin1Char('\n'));

        // Every character shown, in reading order; what takes no room does not count.
        QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(form->mmo1)->textInterface();
        QVERIFY(text);
        const QString all = text->text(0, text->characterCount());
        QList<int> shown;
        // Collects the offsets of the characters that can be seen. Invisible formatting
        // characters, such as direction marks, are skipped along with line breaks, and what
        // remains must be as many as the line has characters.
        for (int offset = 0; offset < int(all.size()); ++offset)
            if (all[offset].category() != QChar::Other_Format && all[offset] != QLatin1Char('\n'))
                shown << offset;
        QCOMPARE(shown.size(), line.size());
        // characterRect answers in screen coordinates, so the left edge of the text is worked out
        // in them too: the viewport's left side plus the document's margin.
        const int rowStart =
            form->mmo1->viewport()->mapToGlobal(QPoint(0, 0)).x() + int(form->mmo1->document()->documentMargin());
        // -1 for the top sends the first character into the branch for a new row, so it is checked
        // against the left edge like the start of each later row.
        int rowTop = -1;
        int previousRight = -1;
        for (const int offset : shown) {
            const QRect r = text->characterRect(offset);
            const QString where = QStringLiteral("character %1 at %2").arg(offset).arg(r.left());
            // A character with another top begins a row. It must lie lower than the row before and
            // within a pixel of the left edge. Text laid out right to left would start elsewhere
            // and fail here.
            if (r.top() != rowTop) {
                QVERIFY2(r.top() > rowTop, qPrintable(where));
                QVERIFY2(qAbs(r.left() - rowStart) <= 1, qPrintable(where + QStringLiteral(" starts a row")));
                rowTop = r.top();
            } else {
                // QRect::right() is the last pixel inside the rectangle, so a character that
                // follows without a gap starts one to the right of it. Allowing equality lets
                // neighbours share one pixel but not change places.
                QVERIFY2(r.left() >= previousRight, qPrintable(where + QStringLiteral(" out of order")));
            }
            previousRight = r.right();
        }
    }

    void accessibility_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        // Roles travel as int because the data column is declared so, and accessibility() converts
        // the interface's role in the same way. The button's name is its caption at rest, and
        // accessibilityFollowsTheTrial shows it changing.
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
        QWidget* w = widget == "form"   ? static_cast<QWidget*>(form.get())
                     : widget == "pnl1" ? static_cast<QWidget*>(form->pnl1)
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
        // The interfaces are fetched once, before the trial, and asked again after each step. They
        // must answer with the present state, as a screen reader that holds on to them expects,
        // and not with the one they were created in.
        QAccessibleInterface* signal = QAccessible::queryAccessibleInterface(form->pnl1);
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(form->btn2);
        QAccessibleInterface* log = QAccessible::queryAccessibleInterface(form->mmo1);
        QCOMPARE(signal->text(QAccessible::Description), QStringLiteral("Silver: no trial running"));
        QVERIFY(log->state().readOnly);
        QVERIFY(!button->state().focusable);

        PressKey(Qt::Key_Return, Qt::NoModifier);
        // The colour is put into words, so the signal can be followed without seeing it. The
        // description changes with all three colours, the button's name just with the toggles.
        QCOMPARE(signal->text(QAccessible::Description), QStringLiteral("Red: wait for green"));
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("ready"));
        form->tmr1Timer();
        QCOMPARE(signal->text(QAccessible::Description), QStringLiteral("Green: respond now"));
        // 187'000 ticks at 1 MHz are 187 ms. The log's accessible text must hold the line with its
        // line break, the same as Text() gives.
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
        QCOMPARE(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
                 QStringList{QStringLiteral(";;Enter")});

        // One action must be one toggle: if it counted as press and release, the trial would be
        // over again at once and Armed() false. The second action then ends the trial as a
        // measured response, 312'000 ticks after green.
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
        // No handler ran between these two actions, so they make a false start, the second line in
        // the log.
        actions->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(!Armed());
        QCOMPARE(form->mmo1->LineCount(), 2);
        QCOMPARE(QApplication::focusWidget(), form->mmo1);
    }

    // Each line is shown as a notification, which screen readers speak as it appears; the
    // red and the green add none.
    void eachLineIsShownAsANotification()
    {
        // Notes the accessible name at the moment the widget is shown, which is when a screen
        // reader would read it. Returning false lets the event go on to the widget. The cast is
        // sound because the filter is installed on a widget and nowhere else.
        struct ShowRecorder final : QObject {
            QStringList shown;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (event->type() == QEvent::Show)
                    shown << static_cast<QWidget*>(watched)->accessibleName();
                return false;
            }
        } recorder;
        auto* notification = form->findChild<ResultAnnouncer*>();
        QVERIFY(notification);
        QCOMPARE(QAccessible::queryAccessibleInterface(notification)->role(), QAccessible::Notification);
        QVERIFY(!notification->isVisible());
        // Installed after the check that the widget starts hidden, so the list holds only what the
        // trials below bring about. The recorder lives on the stack and is gone before cleanup; Qt
        // drops a destroyed filter by itself.
        notification->installEventFilter(&recorder);

        PressKey(Qt::Key_Return, Qt::NoModifier);
        PressKey(Qt::Key_Return, Qt::NoModifier);
        PressKey(Qt::Key_Return, Qt::NoModifier);
        PressKey(Qt::Key_Return, Qt::NoModifier);  // the same line again
        PressKey(Qt::Key_Return, Qt::NoModifier);
        form->tmr1Timer();
        // Taken with the third trial armed and green. Two names here mean that neither the arming
        // nor the green showed anything, and that the two equal lines were each announced: a
        // widget that is already visible gets no second Show event unless it is hidden in between.
        const QStringList falseStarts = recorder.shown;
        counter.now += 251'000;
        PressKey(Qt::Key_Return, Qt::NoModifier);

        QCOMPARE(falseStarts, QStringList(2, QStringLiteral("14:03:27 -> nervnichaem?")));
        QCOMPARE(recorder.shown, falseStarts + QStringList{QStringLiteral("14:03:27 -> 251 ms")});
        QVERIFY(notification->isVisible());
        // Nothing to see or click: it takes no room and never the focus.
        QVERIFY(notification->size().isEmpty());
        QCOMPARE(notification->focusPolicy(), Qt::NoFocus);
        // The corner of the window still belongs to the column, so the visible notification does
        // not lie over it and catch clicks.
        QCOMPARE(form->childAt(0, 0), form->pnl2);
    }

    // What a screen magnifier or mouse review asks of the log: where each character is on the
    // screen, and which character is at a point, also once the log has scrolled.
    void theLogsTextCanBeFoundOnTheScreen_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("line");  // which line to look at
        QTest::addColumn<bool>("inView");
        // The last two rows use a log longer than the view, once looking at the newest line and
        // once at the first, which has scrolled out at the top. Line numbers start at 0, so 39 is
        // the last of 40.
        QTest::newRow("one line") << 1 << 0 << true;
        QTest::newRow("a few lines, the last") << 3 << 2 << true;
        QTest::newRow("scrolled, the newest line") << 40 << 39 << true;
        QTest::newRow("scrolled, a line above the view") << 40 << 0 << false;
    }

    void theLogsTextCanBeFoundOnTheScreen()
    {
        QFETCH(int, lines);
        QFETCH(int, line);
        QFETCH(bool, inView);
        // Two presses make one line, a false start. The accessible text must equal Text() exactly,
        // since the offsets below are used in both.
        for (int i = 0; i < 2 * lines; ++i)
            PressKey(Qt::Key_Return, Qt::NoModifier);
        QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(form->mmo1)->textInterface();
        QVERIFY(text);
        const QString all = text->text(0, text->characterCount());
        QCOMPARE(all, form->mmo1->Text());

        QWidget* viewport = form->mmo1->viewport();
        const QRect log(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
        const int start = int(form->mmo1->document()->findBlockByNumber(line).position());
        const int length = int(QStringLiteral("14:03:27 -> nervnichaem?").size());
        int previousRight = -1;
        for (int offset = start; offset < start + length; ++offset) {
            const QRect r = text->characterRect(offset);
            QVERIFY2(r.width() > 0 && r.height() >= form->mmo1->fontMetrics().height() - 1,
                     qPrintable(QString::number(offset)));
            QCOMPARE(r.top(), text->characterRect(start).top());  // one row
            QVERIFY(r.left() >= previousRight);  // in reading order
            previousRight = r.right();
            // Tested for each character by itself, so a line in view must be there from end to
            // end, and a line above the view must not reach into it at any point. Its characters
            // still need proper rectangles, outside the log's.
            QCOMPARE(log.contains(r), inView);
            if (inView)
                QCOMPARE(text->offsetAtPoint(r.center()), offset);
        }
        // The terms cancel down to one rule: the line break's rectangle starts on the pixel right
        // after the last character. With s the line's start, b the break's left and r the last
        // character's right, s = b - (r + 1 - s) means b = r + 1.
        if (inView)
            QCOMPARE(text->characterRect(start).left(),
                     text->characterRect(start + length).left() -
                         (text->characterRect(start + length - 1).right() + 1 - text->characterRect(start).left()));
        // Past the text and outside the log there is no character.
        QCOMPARE(text->characterRect(text->characterCount()), QRect());
        QCOMPARE(text->offsetAtPoint(log.topLeft() - QPoint(5, 5)), -1);
    }

    void logGestures_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("scrolled");  // where the view is afterwards

        // The text that the 120 presses in logGestures produce, which Ctrl+A must select whole,
        // down to the last line break.
        const QString all = QStringLiteral("14:03:27 -> nervnichaem?\n").repeated(60);
        // "end" asks for the bar at its maximum, "top" for 0. "newest line" is looser, for a view
        // that the caret has brought down: one step short of the maximum will do, as long as the
        // last line is in view.
        QTest::newRow("double click selects a word") << "double click"
                                                     << "nervnichaem"
                                                     << "end";
        QTest::newRow("triple click selects the line") << "triple click"
                                                       << "14:03:27 -> nervnichaem?\n"
                                                       << "end";
        QTest::newRow("Ctrl+A selects all") << "Ctrl+A" << all << "end";
        QTest::newRow("Ctrl+Home goes to the top") << "Ctrl+Home"
                                                   << ""
                                                   << "top";
        QTest::newRow("Ctrl+End goes to the bottom") << "Ctrl+Home Ctrl+End"
                                                     << ""
                                                     << "newest line";
        // Nothing types into the log: Space does nothing there, with Shift neither.
        QTest::newRow("Space does nothing") << "Ctrl+Home Space"
                                            << ""
                                            << "top";
        QTest::newRow("Shift+Space does nothing") << "Shift+Space"
                                                  << ""
                                                  << "end";
    }

    void logGestures()
    {
        QFETCH(QString, gesture);
        QFETCH(QString, selected);
        QFETCH(QString, scrolled);
        for (int i = 0; i < 120; ++i)
            PressKey(Qt::Key_Return, Qt::NoModifier);
        TMemo* log = form->mmo1;
        QScrollBar* bar = log->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());

        // A spot inside "nervnichaem" on the last full line in view.
        QTextCursor inWord(log->document()->findBlockByNumber(58));
        inWord.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 16);
        const QPoint spot = log->cursorRect(inWord).center();
        QWidget* viewport = log->viewport();
        log->setFocus();
        int before = bar->value();
        int page = bar->pageStep();

        if (gesture == "double click") {
            QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, spot);
        } else if (gesture == "triple click") {
            // A click right after a double click at the same spot is how Qt recognises a triple
            // click. The events go to the viewport, which is the widget that takes the mouse in a
            // scrolling text view.
            QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, spot);
            QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, spot);
        } else {
            for (const QString& key : gesture.split(QLatin1Char(' '))) {
                before = bar->value();
                page = bar->pageStep();
                const QKeySequence sequence(key);
                // Through the window, as typed: key preview sees it first, then the log.
                QTest::keyClick(form->windowHandle(), Qt::Key(sequence[0].key()), sequence[0].keyboardModifiers());
            }
        }

        // Taken through selection() because selectedText() puts Unicode paragraph separators where
        // the lines break, and the expected texts are written with \n.
        QCOMPARE(log->textCursor().selection().toPlainText(), selected);
        if (scrolled.startsWith(QStringLiteral("one page"))) {
            // A page is what is in view, give or take the row cut off at the bottom.
            const int moved = (scrolled.endsWith(QStringLiteral("down")) ? 1 : -1) * (bar->value() - before);
            QVERIFY2(moved >= page - 1 && moved <= page + 1,
                     qPrintable(QStringLiteral("%1 of %2").arg(moved).arg(page)));
        } else if (scrolled == "newest line") {
            // The caret brings the end into view, short of the margin below it.
            QVERIFY(bar->value() >= bar->maximum() - 1);
            QVERIFY(viewport->rect().contains(LineRect(log, 59)));
        } else {
            QCOMPARE(bar->value(), scrolled == "top" ? 0 : bar->maximum());
        }
        // A press that had got through to the trial would have armed it, and two would have added
        // a line, so both the state and the number of lines are checked.
        QVERIFY(!Armed());  // none of these is a response
        QCOMPARE(log->LineCount(), 60);
    }

    // The log's keyboard caret, from the end of 60 lines of 25 characters each.
    void logCaret_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("armed");

        const QString line = QStringLiteral("14:03:27 -> nervnichaem?");
        const QString none;
        // 60 lines of 25 characters put the end at 1500, on the empty row after the last line
        // break. Left goes back over that break to 1499, Up to the start of the last line at 59 *
        // 25 = 1475.
        QTest::newRow("Left") << "Left" << 1499 << none << false;
        QTest::newRow("Shift+Left") << "Shift+Left" << 1499 << "\n" << false;
        QTest::newRow("Up") << "Up" << 1475 << none << false;
        QTest::newRow("Shift+Up") << "Shift+Up" << 1475 << line + "\n" << false;
        QTest::newRow("Ctrl+Home") << "Ctrl+Home" << 0 << none << false;
        QTest::newRow("Shift+Ctrl+Home") << "Shift+Ctrl+Home" << 0 << (line + "\n").repeated(60) << false;
        QTest::newRow("Right") << "Ctrl+Home Right Right" << 2 << none << false;
        QTest::newRow("Shift+Right") << "Ctrl+Home Shift+Right Shift+Right" << 2 << "14" << false;
        QTest::newRow("Down") << "Ctrl+Home Down Down" << 50 << none << false;
        // Down reaches 25, Shift+Down goes on to 50 and selects the second line with its line
        // break. End, in the rows that follow, stops at 24, before the break, so it selects the
        // line without it.
        QTest::newRow("Shift+Down") << "Ctrl+Home Down Shift+Down" << 50 << line + "\n" << false;
        QTest::newRow("End") << "Ctrl+Home End" << 24 << none << false;
        QTest::newRow("Shift+End") << "Ctrl+Home Shift+End" << 24 << line << false;
        QTest::newRow("Home") << "Up End Home" << 1475 << none << false;
        QTest::newRow("Shift+Home") << "Up End Shift+Home" << 1475 << line << false;
        QTest::newRow("Ctrl+End") << "Ctrl+Home Ctrl+End" << 1500 << none << false;
        QTest::newRow("Shift+Ctrl+End") << "Up Shift+Ctrl+End" << 1500 << line + "\n" << false;
        // Enter and F5 are responses wherever the caret is, and never change the text.
        QTest::newRow("Enter keeps the selection") << "Ctrl+Home Shift+End Return" << 24 << line << true;
        // Up puts the caret at 1475 and Shift+End selects to 1499. The response that follows must
        // arm the trial and leave both caret and selection as they are.
        QTest::newRow("keypad Enter") << "Up Shift+End Enter" << 1499 << line << true;
        QTest::newRow("F5") << "Ctrl+Home Shift+Down F5" << 25 << line + "\n" << true;
        QTest::newRow("Alt+Enter") << "Ctrl+Home Alt+Return" << 0 << none << true;
    }

    void logCaret()
    {
        QFETCH(QString, keys);
        QFETCH(int, caret);
        QFETCH(QString, selected);
        QFETCH(bool, armed);
        for (int i = 0; i < 120; ++i)
            PressKey(Qt::Key_Return, Qt::NoModifier);
        TMemo* log = form->mmo1;
        const QString text = log->Text();
        // Guards the numbers in the data: they hold only while a line is 25 characters long with
        // its break.
        QCOMPARE(text.size(), 1500);
        log->setFocus();
        QCOMPARE(log->textCursor().position(), 1500);  // the caret follows the lines at the end

        for (const QString& key : keys.split(QLatin1Char(' '))) {
            const QKeySequence sequence(key);
            Qt::KeyboardModifiers modifiers = sequence[0].keyboardModifiers();
            // A key sequence read from "Enter" names the key but has no keypad mark, which the
            // real event carries, so it is added here.
            if (sequence[0].key() == Qt::Key_Enter)
                modifiers |= Qt::KeypadModifier;
            // Through the window, as typed: key preview sees it first, then the log.
            QTest::keyClick(form->windowHandle(), Qt::Key(sequence[0].key()), modifiers);
        }
        QCOMPARE(log->textCursor().position(), caret);
        QCOMPARE(log->textCursor().selection().toPlainText(), selected);
        QCOMPARE(Armed(), armed);
        // Holds for the armed rows too: arming writes no line, so whatever the keys did, the text
        // must be the same as before them.
        QCOMPARE(log->Text(), text);
        // The caret is in view: the log follows it.
        QVERIFY(log->viewport()->rect().intersects(log->cursorRect()));
    }

    void pageKeysMoveTheCaretAPage_data()
    {
        QTest::addColumn<QString>("keys");
        // The number is just a direction, 1 for down and -1 for up; the test works out how long a
        // page is from the size of the log.
        QTest::addColumn<int>("lines");  // how far the caret moves, in pages
        QTest::addColumn<bool>("selects");
        QTest::newRow("Page Down") << "Ctrl+Home PgDown" << 1 << false;
        QTest::newRow("Shift+Page Down") << "Ctrl+Home Shift+PgDown" << 1 << true;
        QTest::newRow("Page Up") << "PgUp" << -1 << false;
        QTest::newRow("Shift+Page Up") << "Shift+PgUp" << -1 << true;
    }

    void pageKeysMoveTheCaretAPage()
    {
        QFETCH(QString, keys);
        QFETCH(int, lines);
        QFETCH(bool, selects);
        for (int i = 0; i < 120; ++i)
            PressKey(Qt::Key_Return, Qt::NoModifier);
        TMemo* log = form->mmo1;
        log->setFocus();
        // The rows that fit whole into the view, by the height of the log's font, so the test does
        // not depend on which font is in use.
        const int page = log->viewport()->height() / log->fontMetrics().lineSpacing();
        int from = 0;
        for (const QString& key : keys.split(QLatin1Char(' '))) {
            // Read again before each key, so after the loop it holds the line from which the last
            // key started. The Ctrl+Home that some rows begin with is preparation and does not
            // count as movement.
            from = log->textCursor().blockNumber();
            const QKeySequence sequence(key);
            QTest::keyClick(form->windowHandle(), Qt::Key(sequence[0].key()), sequence[0].keyboardModifiers());
        }
        // Multiplying by the direction makes a move the right way positive, and one the wrong way
        // fails the check below. There is some play in it for rows that are kept in view or cut
        // off: with a page of 14, moves of 12 to 15 lines pass.
        const int moved = (log->textCursor().blockNumber() - from) * lines;
        QVERIFY2(moved >= page - 2 && moved <= page + 1, qPrintable(QStringLiteral("%1 of %2").arg(moved).arg(page)));
        QCOMPARE(log->textCursor().hasSelection(), selects);
        QVERIFY(log->viewport()->rect().intersects(log->cursorRect()));
        QVERIFY(!Armed());
    }

    void ctrlCCopiesTheSelection()
    {
        for (int i = 0; i < 4; ++i)
            PressKey(Qt::Key_Return, Qt::NoModifier);
        form->mmo1->setFocus();
        // Emptied first, so that text copied by an earlier test cannot pass for the result.
        // Shift+Up from the empty last row then selects the newest of the two lines with its line
        // break, and Ctrl+C copies that.
        QGuiApplication::clipboard()->clear();
        for (const auto& [key, modifiers] :
             {std::pair{Qt::Key_Up, Qt::ShiftModifier}, {Qt::Key_C, Qt::ControlModifier}})
            QTest::keyClick(form->windowHandle(), key, modifiers);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("14:03:27 -> nervnichaem?\n"));
    }

    void draggingPastTheBottomScrollsAndKeepsSelecting()
    {
        for (int i = 0; i < 120; ++i)
            PressKey(Qt::Key_Return, Qt::NoModifier);
        TMemo* log = form->mmo1;
        QScrollBar* bar = log->verticalScrollBar();
        log->setFocus();
        QTest::keyClick(form->windowHandle(), Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(bar->value(), 0);
        // How many lines the view holds, used below as the measure for having scrolled far enough.
        const int inView = log->viewport()->height() / log->fontMetrics().lineSpacing();

        QWidget* viewport = log->viewport();
        // Both points are in the form's coordinates, as the events go to its native window. The
        // first is at the very start of the text; the second is 20 pixels under the viewport,
        // which is below the log yet still inside the window.
        const QPoint top =
            viewport->mapTo(form.get(), log->cursorRect(QTextCursor(log->document()->firstBlock())).center());
        const QPoint below = viewport->mapTo(form.get(), QPoint(viewport->width() / 2, viewport->height() + 20));
        QWindow* window = form->windowHandle();
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, top);
        // The log scrolls on its own timer from where the pointer is.
        QCursor::setPos(form->mapToGlobal(below));
        QTest::mouseMove(window, below);
        // The scrolling goes on by itself while the button is held, so the test waits for two
        // views' worth and gives up after 10 seconds. The release comes only after that, as it
        // ends the drag.
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() >= 2 * inView, 10000);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, below);
        const QString selected = log->textCursor().selection().toPlainText();
        // The selection must have grown along with the view. It starts at the first character and
        // has to span more than two views of lines, where one that stopped at the edge of the view
        // would have about one.
        QVERIFY2(selected.count(QLatin1Char('\n')) > 2 * inView, qPrintable(selected));
        QVERIFY(selected.startsWith(QStringLiteral("14:03:27 -> nervnichaem?\n14:03:27")));
        QVERIFY(!Armed());
    }

    // What the benchmark's trace watches: each colour once it is on its way to the screen,
    // and each ended trial with its stamps once the controller is done, a false start with
    // no green stamp.
    void signalsTellOfEachColourAndEachEndedTrial()
    {
        QStringList heard;
        // Compares the panel's colour with the signal's at the moment it is heard. A signal sent
        // before the panel had changed would leave "shown too soon" in the list and fail the
        // comparison at the end.
        connect(form.get(), &TForm1::SignalShown, this, [&](TColor color) {
            heard << (form->pnl1->Color() == color
                          ? QStringLiteral("shown %1,%2,%3").arg(color.r).arg(color.g).arg(color.b)
                          : QStringLiteral("shown too soon"));
        });
        // The number of log lines is taken inside the handler, so it shows that the line was
        // already written when the signal came.
        connect(form.get(), &TForm1::TrialEnded, this, [&](std::int64_t green, std::int64_t response) {
            heard << QStringLiteral("ended %1 %2 %3").arg(green).arg(response).arg(form->mmo1->Text().count('\n'));
        });

        PressKey(Qt::Key_Return, Qt::NoModifier);
        counter.now = 500;
        PressKey(Qt::Key_Return, Qt::NoModifier);  // a false start
        PressKey(Qt::Key_Return, Qt::NoModifier);
        counter.now = 1000;
        form->tmr1Timer();
        counter.now = 251'000;
        PressKey(Qt::Key_Return, Qt::NoModifier);
        // The first trial ends at 500 without having turned green, so its green stamp is 0 and the
        // log has one line. The second turns green at 1000 and ends at 251'000 with two lines.
        // Silver is heard before the end of each trial.
        QCOMPARE(heard, (QStringList{"shown 255,0,0", "shown 192,192,192", "ended 0 500 1", "shown 255,0,0",
                                     "shown 0,128,0", "shown 192,192,192", "ended 1000 251000 2"}));
        // The handlers refer to heard, which is gone when this test returns, while the form lives
        // on until cleanup. Anything it signalled in between would write to a dead list.
        disconnect(form.get(), nullptr, this, nullptr);
    }

    void resizing_data()
    {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("size");
        // The least: the whole column, log and margin below it, and 100 of the signal.
        const QSize least(297, 329);
        // Width and height are held to the minimum each by itself: 400 by 180 becomes 400 by 329,
        // and 150 by 350 becomes 297 by 350. A size at or above the minimum is taken as asked.
        QTest::newRow("wider and taller") << QSize(1200, 700) << QSize(1200, 700);
        QTest::newRow("only wider") << QSize(1000, 350) << QSize(1000, 350);
        QTest::newRow("smaller") << QSize(400, 330) << QSize(400, 330);
        QTest::newRow("exactly the least") << least << least;
        QTest::newRow("too short") << QSize(400, 180) << QSize(400, 329);
        QTest::newRow("too narrow") << QSize(150, 350) << QSize(297, 350);
        QTest::newRow("one by one") << QSize(1, 1) << least;
        QTest::newRow("back to the start") << QSize(826, 350) << QSize(826, 350);
    }

    void resizing()
    {
        QFETCH(QSize, asked);
        QFETCH(QSize, size);
        QCOMPARE(form->minimumSize(), QSize(297, 329));
        form->resize(asked);
        QCOMPARE(form->size(), size);
        // The column keeps its width of 197 and takes the full height; the signal gets what is
        // left. At 1200 by 700 that is 1003 by 700. The button and the log neither move nor grow,
        // whatever the size.
        QCOMPARE(form->pnl2->geometry(), QRect(0, 0, 197, size.height()));
        QCOMPARE(form->pnl1->geometry(), QRect(197, 0, size.width() - 197, size.height()));
        QCOMPARE(form->btn2->geometry(), QRect(8, 8, 177, 57));
        QCOMPARE(form->mmo1->geometry(), QRect(10, 72, 175, 249));
        // The log's bottom edge, its scroll bar's down arrow with it, stays on screen.
        QVERIFY(form->pnl2->rect().contains(form->mmo1->geometry()));
    }
};

#include "TForm1Test.moc"

int main(int argc, char** argv)
{
    // Has to come before both test objects, as widgets cannot be created without an application,
    // and it outlives them because locals are destroyed in reverse order.
    QApplication app(argc, argv);
    // As the program does, once for the application.
    QAccessible::installFactory(TForm1::AccessibleFactory);
    // The accessibility tests ask for roles, names and actions through these factories, so they
    // must be in place before the first interface is requested; Qt keeps an interface once it has
    // made it for a widget.
    QAccessible::installFactory(TPanel::AccessibleFactory);
    QAccessible::installFactory(TSpeedButton::AccessibleFactory);
    QAccessible::installFactory(TMemo::AccessibleFactory);
    QAccessible::installFactory(ResultAnnouncer::AccessibleFactory);
    TForm1Test form;
    TTimerTest timer;
    // Both sets run even when the first one fails, and the exit code adds up their results, so it
    // is 0 when both pass.
    int failed = QTest::qExec(&form, argc, argv);
    failed += QTest::qExec(&timer, argc, argv);
    return failed;
}
