#include "TPanel.h"

#include <QPainter>

TPanel::TPanel(QWidget* parent)
    : QWidget(parent)
{
    const QColor face = palette().color(QPalette::Button);
    color_ = {static_cast<std::uint8_t>(face.red()), static_cast<std::uint8_t>(face.green()),
              static_cast<std::uint8_t>(face.blue())};
    // We fill every pixel ourselves; Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void TPanel::SetColor(TColor color)
{
    if (color == color_)
        return;
    color_ = color;
    repaint();
}

void TPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect r = rect();
    painter.fillRect(r, QColor(color_.r, color_.g, color_.b));
    if (r.width() < 2 || r.height() < 2)
        return;
    const QPalette& p = palette();
    painter.setPen(p.color(QPalette::Light));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(p.color(QPalette::Dark));
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
}
