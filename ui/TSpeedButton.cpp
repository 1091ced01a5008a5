#include "TSpeedButton.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

TSpeedButton::TSpeedButton(QWidget* parent)
    : QPushButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAutoDefault(false);
}

void TSpeedButton::Press()
{
    if (onMouseDown_)
        onMouseDown_(Qt::LeftButton, Qt::NoModifier, rect().center());
}

void TSpeedButton::mousePressEvent(QMouseEvent* event)
{
    MouseDown(event);
}

void TSpeedButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    MouseDown(event);
}

void TSpeedButton::MouseDown(QMouseEvent* event)
{
    // Back, forward and any further buttons are navigation, not a response.
    constexpr Qt::MouseButtons kResponseButtons = Qt::LeftButton | Qt::RightButton | Qt::MiddleButton;
    if (!(kResponseButtons & event->button())) {
        event->accept();
        return;
    }
    // The handler runs first: it may stamp a response, and the pressed look can wait.
    if (onMouseDown_)
        onMouseDown_(event->button(), event->modifiers(), event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        QPushButton::mousePressEvent(event);
    // Taken whatever the button, so the press does not travel on to the parent.
    event->accept();
}

void TSpeedButton::SetCaption(const QString& caption)
{
    if (caption == caption_)
        return;
    const QRect before = CaptionRect(caption_);
    caption_ = caption;
    update(before.united(CaptionRect(caption_)));
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

// Where the style draws the caption, centred in the button's contents, with room for the shift
// of a pressed button and a pixel each side for glyphs that reach past their box.
QRect TSpeedButton::CaptionRect(const QString& caption) const
{
    if (caption.isEmpty())
        return {};
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = caption;
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const QRect text =
        style()->itemTextRect(fontMetrics(), contents, Qt::AlignCenter | Qt::TextShowMnemonic, isEnabled(), caption);
    const int dx = style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this);
    const int dy = style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this);
    return text.adjusted(-1, -1, dx + 1, dy + 1);
}

void TSpeedButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = caption_;
    painter.drawControl(QStyle::CE_PushButton, option);
}
