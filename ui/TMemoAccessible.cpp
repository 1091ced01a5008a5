#include "TMemoAccessible.h"

#include "TMemo.h"

TMemoAccessible::TMemoAccessible(TMemo* memo)
    : QAccessibleWidget(memo, QAccessible::EditableText)
{
}

TMemo* TMemoAccessible::Memo() const
{
    return static_cast<TMemo*>(widget());
}

QAccessible::State TMemoAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
}

void* TMemoAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

void TMemoAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex == 0 && selectionCount() == 1) {
        *startOffset = static_cast<int>(Memo()->SelectionStart());
        *endOffset = static_cast<int>(Memo()->SelectionEnd());
    }
}

int TMemoAccessible::selectionCount() const
{
    return Memo()->SelectionEnd() > Memo()->SelectionStart() ? 1 : 0;
}

void TMemoAccessible::addSelection(int startOffset, int endOffset)
{
    Memo()->Select(startOffset, endOffset);
}

void TMemoAccessible::removeSelection(int)
{
    Memo()->Select(Memo()->SelectionEnd(), Memo()->SelectionEnd());
}

void TMemoAccessible::setSelection(int, int startOffset, int endOffset)
{
    Memo()->Select(startOffset, endOffset);
}

int TMemoAccessible::cursorPosition() const
{
    return static_cast<int>(Memo()->SelectionEnd());
}

void TMemoAccessible::setCursorPosition(int position)
{
    Memo()->Select(position, position);
}

QString TMemoAccessible::text(int startOffset, int endOffset) const
{
    return Memo()->Text().mid(startOffset, endOffset - startOffset);
}

int TMemoAccessible::characterCount() const
{
    return static_cast<int>(Memo()->Text().size());
}

QRect TMemoAccessible::characterRect(int) const
{
    return {};
}

int TMemoAccessible::offsetAtPoint(const QPoint&) const
{
    return -1;
}

void TMemoAccessible::scrollToSubstring(int, int)
{
}

QString TMemoAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = offset;
    return {};
}
