#pragma once

#include <QAccessibleWidget>

class TMemo;

// The log as assistive technology reads it. Qt's own interface for its plain-text box finds
// no character at a point and puts every character of a scrolled log in the wrong place (it
// takes the scroll bar's line count for pixels); this one asks the box itself where its text
// is. The selection is the box's own, so Qt's selection, caret and text events stand.
class TMemoAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TMemoAccessible(TMemo* memo);

    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    TMemo* Memo() const;
    void Select(int anchor, int position);
};
