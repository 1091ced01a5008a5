#include "TMemo.h"

#include "TMemoAccessible.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>

namespace {

constexpr int kMargin = 3;

} // namespace

TMemo::TMemo(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundRole(QPalette::Base);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setCursor(Qt::IBeamCursor);
    verticalScrollBar()->setSingleStep(1);
}

QAccessibleInterface* TMemo::AccessibleFactory(const QString&, QObject* object)
{
    if (auto* memo = dynamic_cast<TMemo*>(object))
        return new TMemoAccessible(memo);
    return nullptr;
}

QString TMemo::LineText(std::size_t line) const
{
    const std::uint32_t start = starts_[line];
    const std::uint32_t next = line + 1 < starts_.size() ? starts_[line + 1] : static_cast<std::uint32_t>(text_.size());
    return text_.mid(start, next - 1 - start);  // without its line break
}

int TMemo::RowHeight() const
{
    return std::max(1, fontMetrics().lineSpacing());
}

int TMemo::WrapWidth() const
{
    return std::max(1, viewport()->width() - 2 * kMargin);
}

void TMemo::Layout(QTextLayout& layout) const
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFont(font());
    layout.beginLayout();
    const int width = WrapWidth();
    qreal y = 0;
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        y += RowHeight();
    }
    layout.endLayout();
}

int TMemo::RowsOf(const QString& line) const
{
    // Nearly every line fits: measuring it is far cheaper than laying it out.
    if (fontMetrics().horizontalAdvance(line) <= WrapWidth())
        return 1;
    QTextLayout layout(line);
    Layout(layout);
    return std::max(1, layout.lineCount());
}

void TMemo::RecountRows()
{
    wrapWidth_ = WrapWidth();
    std::uint32_t rows = 0;
    for (std::size_t i = 0; i < starts_.size(); ++i) {
        rows += static_cast<std::uint32_t>(RowsOf(LineText(i)));
        rowEnds_[i] = rows;
    }
}

void TMemo::UpdateScrollRange()
{
    // The empty row after the last line break counts too.
    const std::int64_t rows = (rowEnds_.empty() ? 0 : rowEnds_.back()) + 1;
    const int visible = std::max(1, (viewport()->height() - 2 * kMargin) / RowHeight());
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setRange(0, static_cast<int>(std::max<std::int64_t>(0, rows - visible)));
}

void TMemo::AppendLine(const QString& line)
{
    if (wrapWidth_ != WrapWidth())
        RecountRows();
    starts_.push_back(static_cast<std::uint32_t>(text_.size()));
    text_ += line;
    text_ += QLatin1Char('\n');
    rowEnds_.push_back((rowEnds_.empty() ? 0 : rowEnds_.back()) + static_cast<std::uint32_t>(RowsOf(line)));
    UpdateScrollRange();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextInsertEvent event(this, static_cast<int>(starts_.back()), line + QLatin1Char('\n'));
        QAccessible::updateAccessibility(&event);
    }
}

std::size_t TMemo::LineAtRow(std::int64_t row) const
{
    return static_cast<std::size_t>(
        std::upper_bound(rowEnds_.begin(), rowEnds_.end(), static_cast<std::uint32_t>(std::max<std::int64_t>(row, 0))) -
        rowEnds_.begin());
}

QRect TMemo::LineRect(qsizetype line) const
{
    const std::int64_t row = line > 0 ? rowEnds_[static_cast<std::size_t>(line) - 1] : 0;
    const int y = kMargin + static_cast<int>(row - verticalScrollBar()->value()) * RowHeight();
    return QRect(kMargin, y, WrapWidth(), RowHeight());
}

void TMemo::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const int rowHeight = RowHeight();
    const std::int64_t firstRow = verticalScrollBar()->value();
    std::size_t line = LineAtRow(firstRow);
    int y = kMargin - static_cast<int>(firstRow - (line > 0 ? rowEnds_[line - 1] : 0)) * rowHeight;
    const qsizetype selStart = SelectionStart();
    const qsizetype selEnd = SelectionEnd();
    const QPalette& pal = palette();
    painter.setPen(pal.color(QPalette::Text));

    for (; line < starts_.size() && y < viewport()->height(); ++line) {
        QTextLayout layout(LineText(line));
        Layout(layout);
        QList<QTextLayout::FormatRange> selections;
        const qsizetype start = starts_[line];
        const qsizetype end = start + layout.text().size();
        if (selStart < end && selEnd > start) {
            QTextLayout::FormatRange range;
            range.start = static_cast<int>(std::max(selStart, start) - start);
            range.length = static_cast<int>(std::min(selEnd, end) - start) - range.start;
            range.format.setBackground(pal.brush(QPalette::Highlight));
            range.format.setForeground(pal.brush(QPalette::HighlightedText));
            selections.append(range);
        }
        layout.draw(&painter, QPointF(kMargin, y), selections);
        y += layout.lineCount() * rowHeight;
    }
}

void TMemo::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    const bool atEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    if (wrapWidth_ != WrapWidth())
        RecountRows();
    UpdateScrollRange();
    if (atEnd)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TMemo::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        RecountRows();
        UpdateScrollRange();
    }
}

QString TMemo::SelectedText() const
{
    return text_.mid(SelectionStart(), SelectionEnd() - SelectionStart());
}

void TMemo::Select(qsizetype anchor, qsizetype active)
{
    anchor_ = std::clamp<qsizetype>(anchor, 0, text_.size());
    active_ = std::clamp<qsizetype>(active, 0, text_.size());
    viewport()->update();
}

void TMemo::SelectAll()
{
    Select(0, text_.size());
}

void TMemo::Copy() const
{
    if (SelectionEnd() > SelectionStart())
        QGuiApplication::clipboard()->setText(SelectedText());
}

qsizetype TMemo::OffsetAt(QPoint point) const
{
    if (starts_.empty())
        return 0;
    const std::int64_t row = verticalScrollBar()->value() + (point.y() - kMargin) / RowHeight();
    if (point.y() < kMargin && verticalScrollBar()->value() == 0)
        return 0;
    const std::size_t line = LineAtRow(row);
    if (line >= starts_.size())
        return text_.size();
    QTextLayout layout(LineText(line));
    Layout(layout);
    const std::int64_t firstRow = line > 0 ? rowEnds_[line - 1] : 0;
    const QTextLine textRow = layout.lineAt(static_cast<int>(std::clamp<std::int64_t>(row - firstRow, 0, layout.lineCount() - 1)));
    return starts_[line] + textRow.xToCursor(point.x() - kMargin);
}

void TMemo::keyPressEvent(QKeyEvent* event)
{
    QScrollBar* bar = verticalScrollBar();
    if (event == QKeySequence::SelectAll)
        SelectAll();
    else if (event == QKeySequence::Copy)
        Copy();
    else if (event->key() == Qt::Key_Up)
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (event->key() == Qt::Key_Down)
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    else if (event->key() == Qt::Key_PageUp)
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    else if (event->key() == Qt::Key_PageDown)
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    else if (event->key() == Qt::Key_Home && event->modifiers() & Qt::ControlModifier)
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
    else if (event->key() == Qt::Key_End && event->modifiers() & Qt::ControlModifier)
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
    else {
        event->ignore();  // nothing to type into: Enter, F5 and the rest are not ours
        return;
    }
    event->accept();
}

void TMemo::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const qsizetype at = OffsetAt(event->position().toPoint());
    Select(event->modifiers() & Qt::ShiftModifier ? anchor_ : at, at);
}

void TMemo::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    Select(anchor_, OffsetAt(event->position().toPoint()));
    if (QGuiApplication::clipboard()->supportsSelection() && SelectionEnd() > SelectionStart())
        QGuiApplication::clipboard()->setText(SelectedText(), QClipboard::Selection);
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || starts_.empty())
        return;
    // A double click takes the whole line under the pointer.
    const qsizetype at = OffsetAt(event->position().toPoint());
    const auto line = static_cast<std::size_t>(
        std::upper_bound(starts_.begin(), starts_.end(), static_cast<std::uint32_t>(at)) - starts_.begin());
    if (line == 0)
        return;
    Select(starts_[line - 1], starts_[line - 1] + LineText(line - 1).size());
}

void TMemo::contextMenuEvent(QContextMenuEvent* event)
{
    // Not exec(): a nested event loop here would hold up the timer and the keys.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy = menu->addAction(QStringLiteral("&Copy"), [this] { Copy(); });
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(SelectionEnd() > SelectionStart());
    QAction* all = menu->addAction(QStringLiteral("Select &All"), [this] { SelectAll(); });
    all->setShortcut(QKeySequence::SelectAll);
    menu->popup(event->globalPos());
}
