#include "TSpeedButton.h"

#include <QMouseEvent>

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
