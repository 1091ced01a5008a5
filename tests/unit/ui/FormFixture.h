#pragma once

#include "Accessibility.h"
#include "ManualClocks.h"
#include "Quirlex_Unit1.h"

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

inline QColor PanelPixel(TPanel* panel)
{
    return panel->grab().toImage().pixelColor(panel->width() / 2, panel->height() / 2);
}

// Where line `line` (0-based) of the log is, in its viewport.
inline QRect LineRect(TMemo* memo, int line)
{
    const QTextBlock block = memo->document()->findBlockByNumber(line);
    QTextCursor start(block);
    QTextCursor end(block);
    end.movePosition(QTextCursor::EndOfBlock);
    return memo->cursorRect(start).united(memo->cursorRect(end));
}

// What the window's tests share: a window on a manual counter and a fixed clock, and the
// ways input reaches it.
struct FormFixture {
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

    // Arms a trial and turns it green at counter 5 s.
    void Green()
    {
        PressKey(Qt::Key_Return, Qt::NoModifier);
        counter.now = 5'000'000;
        form->tmr1Timer();
    }

    // Opens the window for a test; each test class calls it from init().
    void OpenForm()
    {
        form = std::make_unique<TForm1>(counter, clock, TimeFormat{});
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
};
