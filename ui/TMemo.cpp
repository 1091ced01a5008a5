#include "TMemo.h"

#include "QtInternals.h"
#include "ToolkitDrawing.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextOption>

#include <optional>
#include <string>

namespace {

constexpr QChar kLeftToRightMark(0x200E);

bool RightToLeft(char32_t c)
{
    const QChar::Direction d = QChar::direction(c);
    return d == QChar::DirR || d == QChar::DirAL;
}

// A number after a right-to-left word (07:04:58 \u0645 -> 279 ms) would take that word's
// direction and change places with it, even in a left-to-right paragraph. A mark after each
// such word keeps what follows in reading order; it is invisible and never copied.
QString Displayed(const QString& line)
{
    QString shown;
    shown.reserve(line.size());
    bool inRightToLeft = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        char32_t c = line[i].unicode();
        const bool pair = line[i].isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate();
        if (pair)
            c = QChar::surrogateToUcs4(line[i], line[i + 1]);
        const bool rightToLeft = RightToLeft(c);
        if (inRightToLeft && !rightToLeft)
            shown += kLeftToRightMark;
        inRightToLeft = rightToLeft;
        shown += line[i];
        if (pair)
            shown += line[++i];
    }
    if (inRightToLeft)
        shown += kLeftToRightMark;
    return shown;
}

QString Copied(QString shown)
{
    return shown.remove(kLeftToRightMark);
}

// Qt's scroll bar repaints whole at every change of its range or value, so at every new line;
// where the X server shares no memory with us, all of it crosses the connection. This one
// repaints where the handle was last drawn and where it is now, and the arrows where the value
// reached or left an end since (their state shows it).
class LogScrollBar final : public QScrollBar {
public:
    LogScrollBar()
        : QScrollBar(Qt::Vertical)
    {
    }

protected:
    void sliderChange(SliderChange change) override
    {
        if ((change != SliderRangeChange && change != SliderValueChange) || !drawn_) {
            QScrollBar::sliderChange(change);
            return;
        }
        QStyleOptionSlider option;
        initStyleOption(&option);
        const Drawn now = Current(option);
        QRegion changed = drawn_->handle.united(now.handle);
        if (drawn_->atMinimum != now.atMinimum || drawn_->atMaximum != now.atMaximum) {
            for (const QStyle::SubControl arrow : {QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddLine,
                                                   QStyle::SC_ScrollBarFirst, QStyle::SC_ScrollBarLast})
                changed += style()->subControlRect(QStyle::CC_ScrollBar, &option, arrow, this);
        }
        update(changed);
    }

    void paintEvent(QPaintEvent* event) override
    {
        QScrollBar::paintEvent(event);
        // A paint covers every update asked for since the last one, and each asked for all that
        // its change moved: what shows now is the current state.
        QStyleOptionSlider option;
        initStyleOption(&option);
        drawn_ = Current(option);
    }

private:
    struct Drawn {
        QRect handle;
        bool atMinimum;
        bool atMaximum;
    };

    Drawn Current(const QStyleOptionSlider& option) const
    {
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                option.sliderPosition <= option.minimum, option.sliderPosition >= option.maximum};
    }

    std::optional<Drawn> drawn_;
};

}  // namespace

TMemo::TMemo(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    // A caret as in any read-only text: the keys move and select, nothing edits.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Our bar in place of Qt's, where the view's own tie to its bar's page steps can be made
    // again: without it a click in the groove would page the view but leave the caret behind.
    const QByteArray pageSlot = QByteArray("1") + QtInternals::kPlainTextScrollBarActionSlot;
    if (QPlainTextEdit::staticMetaObject.indexOfSlot(QtInternals::kPlainTextScrollBarActionSlot) >= 0) {
        auto* bar = new LogScrollBar;
        setVerticalScrollBar(bar);
        connect(bar, SIGNAL(actionTriggered(int)), this, pageSlot.constData());
    } else {
        QtInternals::ReportFailure(std::string("Qt's plain-text view has no slot ") +
                                       QtInternals::kPlainTextScrollBarActionSlot,
                                   "the log keeps Qt's scroll bar, which repaints whole at each line");
    }
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    // Nothing can be typed, so nothing needs undoing; the undo stack would only grow.
    document()->setUndoRedoEnabled(false);
    // Every line starts with digits, so it reads left to right in every locale; a paragraph
    // holding a right-to-left designator would otherwise be laid out right to left. Set on the
    // layout; the marks AppendLine adds only keep a number after such a designator in place.
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    document()->setDefaultTextOption(option);
}

void TMemo::AppendLine(const QString& line)
{
    // Follows the newest line only for a reader who has it in view; one who scrolled up to read
    // keeps the view. In view rather than the scroll bar at its end: Ctrl+End, like the view's
    // own scrolling to the caret, stops a step short of the end.
    QScrollBar* bar = verticalScrollBar();
    const bool atBottom = NewestLineInView();
    // The document always ends in an empty block: the text ends with a line break.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    // The layout asks for the whole view to be repainted at a new block, anywhere but at the
    // very end: held back, only the new line is. Where the X server shares no memory with us,
    // every repainted pixel crosses the connection, and the view is most of the window.
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    {
        const QSignalBlocker quiet(layout);
        end.beginEditBlock();
        end.insertText(Displayed(line));
        end.insertBlock();
        end.endEditBlock();
    }
    // The size is the layout's only other news: the scroll bar follows it.
    emit layout->documentSizeChanged(layout->documentSize());
    // Below it the view was blank and stays so. Out of view, nothing is repainted until the
    // view scrolls to it, which repaints only the strip it brings into view.
    const QTextBlock added = document()->lastBlock().previous();
    viewport()->update(blockBoundingGeometry(added).translated(contentOffset()).toAlignedRect());
    if (atBottom)
        bar->setValue(bar->maximum());
}

bool TMemo::NewestLineInView() const
{
    // The document ends in an empty block; the newest line is the one before it.
    const QTextBlock newest = document()->lastBlock().previous();
    if (!newest.isValid())
        return true;
    QTextCursor start(newest);
    QTextCursor end(newest);
    end.movePosition(QTextCursor::EndOfBlock);
    return viewport()->rect().contains(cursorRect(start).united(cursorRect(end)));
}

QString TMemo::Text() const
{
    return Copied(toPlainText());
}

QMimeData* TMemo::createMimeDataFromSelection() const
{
    const QString selected = textCursor().selection().toPlainText();
    if (!selected.contains(kLeftToRightMark))
        return QPlainTextEdit::createMimeDataFromSelection();
    auto* data = new QMimeData;
    data->setText(Copied(selected));
    return data;
}

void TMemo::contextMenuEvent(QContextMenuEvent* event)
{
    // Not exec(): a nested event loop here would hold up the timer and the keys.
    QMenu* menu = createStandardContextMenu(event->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TMemo::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        // Passed on, as every key the log has no use for.
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TMemo::paintEvent(QPaintEvent* event)
{
    // Where Qt cannot draw into the window, its caret drawing reaches through the inactive
    // painter for an engine that is not there, and crashes: then nothing is drawn at all.
    if (!ToolkitDraws(*this))
        return;
    QPlainTextEdit::paintEvent(event);
}
