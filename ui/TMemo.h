#pragma once

#include <QPlainTextEdit>

class QTextBlock;

// The results log: Qt's read-only plain-text box, word-wrapping, with a vertical scroll bar and
// no length limit, and a keyboard caret. Selecting, copying and scrolling by keys and mouse
// are all Qt's own, but for Space: nothing types into a read-only log, so Space does nothing
// here either (Qt's read-only text would page down with it, and up with Shift).
class TMemo final : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TMemo(QWidget* parent);

    // Adds the line at the end of the text, followed by a line break, and brings it into view
    // when the newest line was in view.
    void AppendLine(const QString& line);

    // The whole text as a copy gets it: every line followed by a line break.
    QString Text() const;
    qsizetype LineCount() const { return document()->blockCount() - 1; }

protected:
    // What copying, the selection and dragging hand out: the lines as they were appended.
    QMimeData* createMimeDataFromSelection() const override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool NewestLineInView() const;
    // Brings the newest line into view copying what stays on the screen; false where it cannot.
    bool FollowByCopying(const QTextBlock& added);
    // Where the text in view ends on the right, the caret's too.
    qreal TextRight() const;
};
