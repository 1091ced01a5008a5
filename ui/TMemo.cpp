#include "TMemo.h"

#include <QScrollBar>

TMemo::TMemo(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    // The caret can still move and select, so the log can be copied from the keyboard.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Nothing can be edited, so an undo history would only cost memory.
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
}

void TMemo::AppendLine(const QString& line)
{
    moveCursor(QTextCursor::End);
    insertPlainText(line + QLatin1Char('\n'));
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}
