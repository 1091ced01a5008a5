/*
 * Lets assistive tools read the results log and move its caret and selection. Nothing is cached:
 * each call works on the log's live document, with a fresh cursor or a copy of the log's own one.
 * Offsets are document positions, so they count the invisible marks that the Value text leaves
 * out. Changes to the selection or caret end in setTextCursor, most of them by way of Select, and
 * hit testing builds on characterRect.
 */
#include "TMemoAccessible.h"

#include "TMemo.h"

#include <QTextCursor>
#include <QTextDocumentFragment>

#include <algorithm>

TMemoAccessible::TMemoAccessible(TMemo* memo)
    : QAccessibleWidget(memo, QAccessible::EditableText)
{
}

TMemo* TMemoAccessible::Memo() const
{
    // Unchecked, but the constructor accepts nothing other than a TMemo.
    return static_cast<TMemo*>(widget());
}

QAccessible::State TMemoAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    // The role alone would suggest a field that can be typed in.
    s.readOnly = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
}

QString TMemoAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return Memo()->Text();
    return QAccessibleWidget::text(t);
}

void* TMemoAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Cast to the interface before it becomes void*: the caller casts straight back, and another
    // base's address would be wrong.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

void TMemoAccessible::Select(int anchor, int position)
{
    const int count = characterCount();
    QTextCursor cursor(Memo()->document());
    // QTextCursor ignores a position out of range, so both ends are clamped. With just "ab"
    // appended, the count is 3 and 0 to 3 are valid, 3 being the empty last line.
    cursor.setPosition(std::clamp(anchor, 0, count));
    cursor.setPosition(std::clamp(position, 0, count), QTextCursor::KeepAnchor);
    Memo()->setTextCursor(cursor);
}

void TMemoAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    const QTextCursor cursor = Memo()->textCursor();
    if (selectionIndex == 0 && cursor.hasSelection()) {
        *startOffset = cursor.selectionStart();
        *endOffset = cursor.selectionEnd();
    }
}

int TMemoAccessible::selectionCount() const
{
    return Memo()->textCursor().hasSelection() ? 1 : 0;
}

void TMemoAccessible::addSelection(int startOffset, int endOffset)
{
    // The log holds one selection, so a new one replaces it.
    Select(startOffset, endOffset);
}

void TMemoAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex != 0)
        return;
    QTextCursor cursor = Memo()->textCursor();
    // Works on a copy; the caret stays where it was once this is set back.
    cursor.clearSelection();
    Memo()->setTextCursor(cursor);
}

void TMemoAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        Select(startOffset, endOffset);
}

int TMemoAccessible::cursorPosition() const
{
    return Memo()->textCursor().position();
}

void TMemoAccessible::setCursorPosition(int position)
{
    // Equal ends select nothing, so moving the caret also drops a selection.
    Select(position, position);
}

QString TMemoAccessible::text(int startOffset, int endOffset) const
{
    const int count = characterCount();
    QTextCursor cursor(Memo()->document());
    cursor.setPosition(std::clamp(startOffset, 0, count));
    cursor.setPosition(std::clamp(endOffset, 0, count), QTextCursor::KeepAnchor);
    return cursor.selection().toPlainText();
}

int TMemoAccessible::characterCount() const
{
    // Without the document's closing paragraph separator, which is no character of the text.
    return Memo()->document()->characterCount() - 1;
}

QRect TMemoAccessible::characterRect(int offset) const
{
    if (offset < 0 || offset >= characterCount())
        return {};
    TMemo* memo = Memo();
    QTextCursor at(memo->document());
    at.setPosition(offset);
    QTextCursor next = at;
    next.movePosition(QTextCursor::NextCharacter);
    // The caret's place before the character and after it, in the viewport.
    const QRect before = memo->cursorRect(at);
    const QRect after = memo->cursorRect(next);
    // Carets at 40 and 47 on the same row give a width of 7.
    int width = after.left() - before.left();
    if (after.top() != before.top() || width <= 0) {
        // The line break, or the last character of a wrapped row.
        const QChar c = memo->document()->characterAt(offset);
        width = memo->fontMetrics().horizontalAdvance(c.isPrint() ? c : QLatin1Char(' '));
    }
    // At least one pixel wide, since an empty rectangle contains no point.
    return {memo->viewport()->mapToGlobal(before.topLeft()), QSize(std::max(1, width), before.height())};
}

int TMemoAccessible::offsetAtPoint(const QPoint& point) const
{
    TMemo* memo = Memo();
    const QPoint inViewport = memo->viewport()->mapFromGlobal(point);
    if (!memo->viewport()->rect().contains(inViewport))
        return -1;
    // The caret's nearest place is before or after the character under the point.
    const int nearest = memo->cursorForPosition(inViewport).position();
    // On the right half of character 5 the nearest place is 6, so 5 is tried second. At place 0
    // the second try is -1, whose rectangle is empty.
    for (int offset : {nearest, nearest - 1}) {
        if (characterRect(offset).contains(point))
            return offset;
    }
    return -1;
}

void TMemoAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // The box brings its selection into view.
    Select(startIndex, endIndex);
}

QString TMemoAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    // One plain run: the whole text has the same attributes.
    if (offset < 0 || offset >= characterCount()) {
        *startOffset = *endOffset = -1;
        return {};
    }
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}
