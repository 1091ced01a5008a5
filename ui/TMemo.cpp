#include "TMemo.h"

#include "TMemoAccessible.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

TMemo::TMemo(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    // A caret as in any read-only text: the keys move and select, nothing edits.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    // Nothing can be typed, so nothing needs undoing; the undo stack would only grow.
    document()->setUndoRedoEnabled(false);
}

QAccessibleInterface* TMemo::AccessibleFactory(const QString&, QObject* object)
{
    if (auto* memo = qobject_cast<TMemo*>(object))
        return new TMemoAccessible(memo);
    return nullptr;
}

void TMemo::AppendLine(const QString& line)
{
    // The document always ends in an empty block: the text ends with a line break.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.beginEditBlock();
    end.insertText(line);
    end.insertBlock();
    end.endEditBlock();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TMemo::contextMenuEvent(QContextMenuEvent* event)
{
    // Not exec(): a nested event loop here would hold up the timer and the keys.
    QMenu* menu = createStandardContextMenu(event->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
