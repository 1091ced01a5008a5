#pragma once

#include <QAbstractScrollArea>

#include <cstdint>
#include <vector>

class QAccessibleInterface;
class QTextLayout;

// A read-only, word-wrapping text log with a vertical scroll bar and no length limit.
//
// It keeps nothing but the text itself and two numbers a line, and lays out only the lines in
// view, so a line costs about what its characters do and an append costs the same at a
// hundred thousand lines as at ten. Text can be selected with the mouse or with Ctrl+A, and
// copied with Ctrl+C or the context menu; there is no caret and nothing can be typed.
class TMemo final : public QAbstractScrollArea {
public:
    explicit TMemo(QWidget* parent);

    // Adds the line at the end of the text, followed by a line break, and keeps it in view.
    void AppendLine(const QString& line);

    // The whole text: every line followed by a line break.
    const QString& Text() const { return text_; }
    qsizetype LineCount() const { return static_cast<qsizetype>(starts_.size()); }
    bool ReadOnly() const { return true; }
    bool WordWrap() const { return true; }
    // Where line `line` (0-based) starts in the viewport, one row high.
    QRect LineRect(qsizetype line) const;

    // The selection, as offsets into Text().
    qsizetype SelectionStart() const { return std::min(anchor_, active_); }
    qsizetype SelectionEnd() const { return std::max(anchor_, active_); }
    QString SelectedText() const;
    void Select(qsizetype anchor, qsizetype active);
    void SelectAll();
    void Copy() const;

    static QAccessibleInterface* AccessibleFactory(const QString& key, QObject* object);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString LineText(std::size_t line) const;
    int RowsOf(const QString& line) const;
    void Layout(QTextLayout& layout) const;
    void RecountRows();
    void UpdateScrollRange();
    int RowHeight() const;
    int WrapWidth() const;
    std::size_t LineAtRow(std::int64_t row) const;
    qsizetype OffsetAt(QPoint viewportPoint) const;

    QString text_;
    std::vector<std::uint32_t> starts_;   // where each line starts in text_
    std::vector<std::uint32_t> rowEnds_;  // rows taken by lines 0..i together
    int wrapWidth_ = -1;                  // the width rowEnds_ was counted for
    qsizetype anchor_ = 0;
    qsizetype active_ = 0;
};
