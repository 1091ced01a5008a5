#include "FormFixture.h"

#include <QPaintEvent>
#include <QScreen>
#include <QStyleOptionSlider>

namespace {

// Collects what a widget is asked to paint.
struct PaintSpy : QObject {
    explicit PaintSpy(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            region += static_cast<QPaintEvent*>(event)->region();
            painted = true;
        }
        return false;
    }
    QRegion region;
    bool painted = false;
};

QRect HandleRect(QScrollBar* bar)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    if (bar->orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
}

}  // namespace

// The log in the window: following new lines, reading direction, its text on the screen, selection, caret and copying.
class TMemoTest : public QObject, private FormFixture {
    Q_OBJECT

private slots:
    // As the program does, once for the application.
    void initTestCase() { InstallAccessibility(); }
    void init() { OpenForm(); }
    void cleanup() { form.reset(); }

    void logAppendsAtTheEndAndKeepsTheNewestLineInView()
    {
        for (int i = 0; i < 60; ++i)
            PressKey(Qt::Key_Return, Qt::NoModifier);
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
        const int scrolledTo = linesAboveBottom < 0 ? 0 : bar->maximum() - linesAboveBottom;
        bar->setValue(scrolledTo);
        const int firstInView = form->mmo1->cursorForPosition(QPoint(1, 1)).blockNumber();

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

    // New lines are drawn by moving what the screen shows and painting only what changed:
    // the new line in the view, the rows of the scroll bar that look different. What the screen
    // then shows of the log is what the log paints whole.
    void newLinesOnTheScreenAsTheLogPaintsThem_data()
    {
        QTest::addColumn<bool>("atBottom");
        QTest::addColumn<bool>("caretAtEnd");
        QTest::newRow("following at the bottom") << true << false;
        QTest::newRow("following, the caret at the end") << true << true;
        QTest::newRow("scrolled up to read") << false << false;
    }

    void newLinesOnTheScreenAsTheLogPaintsThem()
    {
        QFETCH(bool, atBottom);
        QFETCH(bool, caretAtEnd);
        TMemo* memo = form->mmo1;
        for (int i = 0; i < 60; ++i)
            PressKey(Qt::Key_Return, Qt::NoModifier);
        QScrollBar* bar = memo->verticalScrollBar();
        if (!atBottom)
            bar->setValue(bar->maximum() / 2);
        if (caretAtEnd) {
            memo->setFocus();
            QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        }
        // The loop's next round of painting, now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        const QRect handleBefore = HandleRect(bar);

        PaintSpy barPaints(bar);
        PaintSpy viewPaints(memo->viewport());
        for (int line = 0; line < 3; ++line) {
            PressKey(Qt::Key_Return, Qt::NoModifier);
            PressKey(Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        }
        QCOMPARE(bar->value() == bar->maximum(), atBottom);

        // Three handle moves repaint less than the handle; in the view, the new lines show on one
        // row, and Qt's own scroll would repaint the row below it as well.
        const QRect handleAfter = HandleRect(bar);
        QVERIFY(handleBefore != handleAfter);
        QVERIFY(barPaints.painted);
        int barRows = 0;
        for (const QRect& r : barPaints.region)
            barRows += r.height();
        QVERIFY2(barRows < handleAfter.height(), qPrintable(QString::number(barRows)));
        const int lineHeight = LineRect(memo, 0).height();
        int viewRows = 0;
        for (const QRect& r : viewPaints.region)
            viewRows += r.height();
        QVERIFY2(viewRows < 2 * lineHeight, qPrintable(QString::number(viewRows)));

        const QImage screen = form->screen()->grabWindow(form->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage whole = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect log(memo->mapTo(form.get(), QPoint()), memo->size());
        QCOMPARE(screen.copy(log), whole.copy(log));

        // The view still hears of the bar's page steps, as from Qt's own bar: a connection is
        // there to undo, and is made again.
        QVERIFY(QObject::disconnect(bar, SIGNAL(actionTriggered(int)), memo,
                                    SLOT(_q_verticalScrollbarActionTriggered(int))));
        QVERIFY(
            QObject::connect(bar, SIGNAL(actionTriggered(int)), memo, SLOT(_q_verticalScrollbarActionTriggered(int))));
    }

    // Arabic locales write their designator after the time (07:04:58 \u0645): the line must not
    // be laid out right to left around it. On screen it reads left to right from the log's left
    // edge, row by row where it wraps, and a copy holds the text and nothing more.
    void linesReadLeftToRightWithARightToLeftDesignator_data()
    {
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
        form = std::make_unique<TForm1>(counter, clock, arabic);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        PressKey(Qt::Key_Return, Qt::NoModifier);
        if (measured) {
            form->tmr1Timer();
            counter.now += 243'400;
        }
        PressKey(Qt::Key_Return, Qt::NoModifier);

        QCOMPARE(form->mmo1->Text(), line + QLatin1Char('\n'));
        form->mmo1->selectAll();
        form->mmo1->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), line + QLatin1Char('\n'));

        // Every character shown, in reading order; what takes no room does not count.
        QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(form->mmo1)->textInterface();
        QVERIFY(text);
        const QString all = text->text(0, text->characterCount());
        QList<int> shown;
        for (int offset = 0; offset < int(all.size()); ++offset)
            if (all[offset].category() != QChar::Other_Format && all[offset] != QLatin1Char('\n'))
                shown << offset;
        QCOMPARE(shown.size(), line.size());
        const int rowStart =
            form->mmo1->viewport()->mapToGlobal(QPoint(0, 0)).x() + int(form->mmo1->document()->documentMargin());
        int rowTop = -1;
        int previousRight = -1;
        for (const int offset : shown) {
            const QRect r = text->characterRect(offset);
            const QString where = QStringLiteral("character %1 at %2").arg(offset).arg(r.left());
            if (r.top() != rowTop) {
                QVERIFY2(r.top() > rowTop, qPrintable(where));
                QVERIFY2(qAbs(r.left() - rowStart) <= 1, qPrintable(where + QStringLiteral(" starts a row")));
                rowTop = r.top();
            } else {
                QVERIFY2(r.left() >= previousRight, qPrintable(where + QStringLiteral(" out of order")));
            }
            previousRight = r.right();
        }
    }

    // What a screen magnifier or mouse review asks of the log: where each character is on the
    // screen, and which character is at a point, also once the log has scrolled.
    void theLogsTextCanBeFoundOnTheScreen_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("line");  // which line to look at
        QTest::addColumn<bool>("inView");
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
            QCOMPARE(log.contains(r), inView);
            if (inView)
                QCOMPARE(text->offsetAtPoint(r.center()), offset);
        }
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

        const QString all = QStringLiteral("14:03:27 -> nervnichaem?\n").repeated(60);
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
        QTest::newRow("Left") << "Left" << 1499 << none << false;
        QTest::newRow("Shift+Left") << "Shift+Left" << 1499 << "\n" << false;
        QTest::newRow("Up") << "Up" << 1475 << none << false;
        QTest::newRow("Shift+Up") << "Shift+Up" << 1475 << line + "\n" << false;
        QTest::newRow("Ctrl+Home") << "Ctrl+Home" << 0 << none << false;
        QTest::newRow("Shift+Ctrl+Home") << "Shift+Ctrl+Home" << 0 << (line + "\n").repeated(60) << false;
        QTest::newRow("Right") << "Ctrl+Home Right Right" << 2 << none << false;
        QTest::newRow("Shift+Right") << "Ctrl+Home Shift+Right Shift+Right" << 2 << "14" << false;
        QTest::newRow("Down") << "Ctrl+Home Down Down" << 50 << none << false;
        QTest::newRow("Shift+Down") << "Ctrl+Home Down Shift+Down" << 50 << line + "\n" << false;
        QTest::newRow("End") << "Ctrl+Home End" << 24 << none << false;
        QTest::newRow("Shift+End") << "Ctrl+Home Shift+End" << 24 << line << false;
        QTest::newRow("Home") << "Up End Home" << 1475 << none << false;
        QTest::newRow("Shift+Home") << "Up End Shift+Home" << 1475 << line << false;
        QTest::newRow("Ctrl+End") << "Ctrl+Home Ctrl+End" << 1500 << none << false;
        QTest::newRow("Shift+Ctrl+End") << "Up Shift+Ctrl+End" << 1500 << line + "\n" << false;
        // Enter and F5 are responses wherever the caret is, and never change the text.
        QTest::newRow("Enter keeps the selection") << "Ctrl+Home Shift+End Return" << 24 << line << true;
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
        QCOMPARE(text.size(), 1500);
        log->setFocus();
        QCOMPARE(log->textCursor().position(), 1500);  // the caret follows the lines at the end

        for (const QString& key : keys.split(QLatin1Char(' '))) {
            const QKeySequence sequence(key);
            Qt::KeyboardModifiers modifiers = sequence[0].keyboardModifiers();
            if (sequence[0].key() == Qt::Key_Enter)
                modifiers |= Qt::KeypadModifier;
            // Through the window, as typed: key preview sees it first, then the log.
            QTest::keyClick(form->windowHandle(), Qt::Key(sequence[0].key()), modifiers);
        }
        QCOMPARE(log->textCursor().position(), caret);
        QCOMPARE(log->textCursor().selection().toPlainText(), selected);
        QCOMPARE(Armed(), armed);
        QCOMPARE(log->Text(), text);
        // The caret is in view: the log follows it.
        QVERIFY(log->viewport()->rect().intersects(log->cursorRect()));
    }

    void pageKeysMoveTheCaretAPage_data()
    {
        QTest::addColumn<QString>("keys");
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
        const int page = log->viewport()->height() / log->fontMetrics().lineSpacing();
        int from = 0;
        for (const QString& key : keys.split(QLatin1Char(' '))) {
            from = log->textCursor().blockNumber();
            const QKeySequence sequence(key);
            QTest::keyClick(form->windowHandle(), Qt::Key(sequence[0].key()), sequence[0].keyboardModifiers());
        }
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
        const int inView = log->viewport()->height() / log->fontMetrics().lineSpacing();

        QWidget* viewport = log->viewport();
        const QPoint top =
            viewport->mapTo(form.get(), log->cursorRect(QTextCursor(log->document()->firstBlock())).center());
        const QPoint below = viewport->mapTo(form.get(), QPoint(viewport->width() / 2, viewport->height() + 20));
        QWindow* window = form->windowHandle();
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, top);
        // The log scrolls on its own timer from where the pointer is.
        QCursor::setPos(form->mapToGlobal(below));
        QTest::mouseMove(window, below);
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() >= 2 * inView, 10000);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, below);
        const QString selected = log->textCursor().selection().toPlainText();
        QVERIFY2(selected.count(QLatin1Char('\n')) > 2 * inView, qPrintable(selected));
        QVERIFY(selected.startsWith(QStringLiteral("14:03:27 -> nervnichaem?\n14:03:27")));
        QVERIFY(!Armed());
    }
};

QTEST_MAIN(TMemoTest)

#include "TMemoTest.moc"
