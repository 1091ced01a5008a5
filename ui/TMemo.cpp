#include "TMemo.h"

#include "QtInternals.h"
#include "ToolkitDrawing.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QtMath>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextDocumentFragment>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr QChar kLeftToRightMark(0x200E);
// Beyond a line's advance, for glyphs that draw past it.
constexpr int kInkPadding = 4;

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
// draws its new look aside, at the screen's density, and repaints only the rows that differ
// from what it last painted: the ends of the handle as it moves, an arrow whose state changed.
class LogScrollBar final : public QScrollBar {
public:
    LogScrollBar()
        : QScrollBar(Qt::Vertical)
    {
    }

    // Changes made between the two are looked at once, at the end: a new line moves the range
    // and then the value, the handle away and back most of the way.
    void Hold() { ++held_; }
    void Release()
    {
        if (--held_ == 0 && changed_) {
            changed_ = false;
            if (!drawn_.isNull())
                update(RowsDiffering(drawn_, Look()));
        }
    }

protected:
    void sliderChange(SliderChange change) override
    {
        // Under the pointer or held, the look depends on what the pointer is over, which only
        // Qt's own painting knows.
        if ((change != SliderRangeChange && change != SliderValueChange) || drawn_.isNull() || underMouse() ||
            isSliderDown()) {
            QScrollBar::sliderChange(change);
            return;
        }
        // Each change asks for what differs from the screen; a paint covers them all, so
        // the last state of a turn shows whole.
        if (held_ > 0)
            changed_ = true;
        else
            update(RowsDiffering(drawn_, Look()));
    }

    void paintEvent(QPaintEvent* event) override
    {
        QScrollBar::paintEvent(event);
        // What shows now is the current state: every change asked for all it changed.
        drawn_ = Look();
    }

private:
    QImage Look() const
    {
        const qreal ratio = devicePixelRatioF();
        QImage image(QSize(qCeil(width() * ratio), qCeil(height() * ratio)), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_All;
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        return image;
    }

    // The bar's full width over every run of device rows that differ, in the bar's own
    // coordinates, a row wider each way where the density is not whole; all of it where the
    // size changed.
    QRegion RowsDiffering(const QImage& before, const QImage& after) const
    {
        if (before.size() != after.size() || before.format() != after.format())
            return rect();
        const qreal ratio = after.devicePixelRatio();
        const int pad = ratio == std::floor(ratio) ? 0 : 1;
        const qsizetype rowBytes = qsizetype(after.width()) * 4;
        QRegion rows;
        int runStart = -1;
        for (int y = 0; y <= after.height(); ++y) {
            const bool differs = y < after.height() &&
                                 std::memcmp(before.constScanLine(y), after.constScanLine(y), size_t(rowBytes)) != 0;
            if (differs && runStart < 0)
                runStart = y;
            if (!differs && runStart >= 0) {
                const int top = qFloor(runStart / ratio) - pad;
                const int bottom = qCeil(y / ratio) + pad;
                rows += QRect(0, top, width(), bottom - top);
                runStart = -1;
            }
        }
        return rows & rect();
    }

    QImage drawn_;
    int held_ = 0;
    bool changed_ = false;
};

// Holds a log scroll bar's repaints for as long as it lives.
class HeldBar {
public:
    explicit HeldBar(QScrollBar* bar)
        : bar_(dynamic_cast<LogScrollBar*>(bar))
    {
        if (bar_)
            bar_->Hold();
    }
    ~HeldBar()
    {
        if (bar_)
            bar_->Release();
    }
    HeldBar(const HeldBar&) = delete;
    HeldBar& operator=(const HeldBar&) = delete;

private:
    LogScrollBar* bar_;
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
    const HeldBar held(bar);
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
    if (atBottom && FollowByCopying(added))
        return;
    viewport()->update(blockBoundingGeometry(added).translated(contentOffset()).toAlignedRect());
    if (atBottom)
        bar->setValue(bar->maximum());
}

bool TMemo::FollowByCopying(const QTextBlock& added)
{
    // Qt's own scroll moves the view's pixels on the X server and repaints the strip it brings
    // in, the blank row below the text, besides the new line: two full-width strips, each
    // crossing the connection as pixels where the server shares no memory with us. Here the
    // text above the new line moves up by its height and only the new line is drawn: below it,
    // the blank trailing row and the margin show as they did. Whole pixels only, and no
    // selection that could reach into the rows left in place.
    const QPointF before = contentOffset();
    const QRectF line = blockBoundingGeometry(added).translated(before);
    const auto whole = [](qreal v) { return v == std::floor(v); };
    QWidget* view = viewport();
    if (textCursor().hasSelection() || !whole(before.y()) || !whole(line.top()) || !whole(line.height()) ||
        !view->isVisible() || !view->updatesEnabled())
        return false;
    // Right of every line in view, before and after, the view is blank and stays so: only the
    // columns the text reaches are moved and drawn.
    qreal textRight = TextRight();
    QScrollBar* bar = verticalScrollBar();
    // Told with the view's updates held, the plain-text view moves to its new top line without
    // scrolling or repainting anything (its setTopBlock); the attribute, not
    // setUpdatesEnabled(), which would repaint the whole view on release.
    view->setAttribute(Qt::WA_UpdatesDisabled, true);
    bar->setValue(bar->maximum());
    view->setAttribute(Qt::WA_UpdatesDisabled, false);
    // The view's geometry counts from its top line, so the line's own move is the scroll.
    const QRectF moved = blockBoundingGeometry(added).translated(contentOffset());
    const qreal dy = moved.top() - line.top();
    const QRect shown = moved.toAlignedRect();
    if (dy == 0) {
        view->update(shown);
    } else if (dy == -line.height() && view->rect().contains(shown)) {
        textRight = std::max(textRight, TextRight());
        const int columns = std::min(view->width(), int(std::ceil(textRight)) + kInkPadding);
        view->scroll(0, int(dy), QRect(0, 0, columns, shown.bottom() + 1));
    } else {
        // Moved some other way: drawn anew.
        view->update();
    }
    return true;
}

qreal TMemo::TextRight() const
{
    // Every line of every block in view, and the caret.
    qreal right = cursorRect().right() + 1;
    const QPointF offset = contentOffset();
    const qreal height = viewport()->height();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF geometry = blockBoundingGeometry(block).translated(offset);
        if (geometry.top() > height)
            break;
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i)
            right = std::max(right, geometry.left() + layout->lineAt(i).naturalTextRect().right());
    }
    return right;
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
