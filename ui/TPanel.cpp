#include "TPanel.h"

#include <QGuiApplication>
#include <QPainter>

#include <xcb/xcb.h>

TPanel::TPanel(QWidget* parent, QAccessible::Role role)
    : QWidget(parent)
    , role_(role)
{
    const QColor face = palette().color(QPalette::Button);
    color_ = {static_cast<std::uint8_t>(face.red()), static_cast<std::uint8_t>(face.green()),
              static_cast<std::uint8_t>(face.blue())};
    // We fill every pixel ourselves; Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

TPanel::~TPanel()
{
    if (gc_ != 0) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 && x11->connection())
            xcb_free_gc(x11->connection(), gc_);
    }
}

void TPanel::SetColor(TColor color)
{
    if (color == color_)
        return;
    color_ = color;
    if (FillOnX11())
        update();  // our backing store catches up after the screen has the colour
    else
        repaint();
}

// On X11 the X server fills the inside itself: one small request, where a repaint through
// the backing store waits for a round trip to the server and then ships the whole panel.
bool TPanel::FillOnX11()
{
    // Other platforms (even the offscreen one, which offers the interface with no
    // connection behind it) take the repaint.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !isVisible() || width() < 3 || height() < 3)
        return false;
    QWidget* top = window();
    // A 24-bit TrueColor visual (32 with alpha) takes the colour as 0xRRGGBB; anything else
    // goes the slow way.
    const int depth = top->depth();
    if (depth != 24 && depth != 32)
        return false;

    xcb_connection_t* connection = x11->connection();
    const auto xWindow = static_cast<xcb_window_t>(top->winId());
    if (gc_ == 0 || gcWindow_ != xWindow) {
        if (gc_ != 0)
            xcb_free_gc(connection, gc_);
        gc_ = xcb_generate_id(connection);
        const std::uint32_t noExposures = 0;
        xcb_create_gc(connection, gc_, xWindow, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        gcWindow_ = xWindow;
    }
    std::uint32_t pixel = (std::uint32_t{color_.r} << 16) | (std::uint32_t{color_.g} << 8) | color_.b;
    if (depth == 32)
        pixel |= 0xFF000000u;
    xcb_change_gc(connection, gc_, XCB_GC_FOREGROUND, &pixel);

    // Inside the one-device-pixel bevel.
    const QRect inside = DeviceRect(*this).adjusted(1, 1, -1, -1);
    const xcb_rectangle_t rect{static_cast<std::int16_t>(inside.x()), static_cast<std::int16_t>(inside.y()),
                               static_cast<std::uint16_t>(inside.width()), static_cast<std::uint16_t>(inside.height())};
    xcb_poly_fill_rectangle(connection, xWindow, gc_, 1, &rect);
    xcb_flush(connection);
    return true;
}

QRect TPanel::DeviceRect(const QWidget& widget)
{
    const QWidget* top = widget.window();
    const QTransform scale = QTransform::fromScale(widget.devicePixelRatioF(), widget.devicePixelRatioF());
    return scale.mapRect(QRect(widget.mapTo(top, QPoint(0, 0)), widget.size())) &
           scale.mapRect(QRect(QPoint(0, 0), top->size()));
}

void TPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Paint in the window's device pixels, so each bevel line is one of them wide and lies on
    // the panel's outermost pixels at any density, fractional ones too.
    const QPointF offset =
        painter.deviceTransform().map(QPointF(0, 0)) - QPointF(mapTo(window(), QPoint(0, 0))) * devicePixelRatioF();
    painter.setWorldTransform(QTransform::fromTranslate(offset.x(), offset.y()) * painter.deviceTransform().inverted());
    const QRect r = DeviceRect(*this);
    painter.fillRect(r, QColor(color_.r, color_.g, color_.b));
    if (r.width() < 2 || r.height() < 2)
        return;
    const QPalette& p = palette();
    const QColor light = p.color(QPalette::Light);
    const QColor dark = p.color(QPalette::Dark);
    painter.fillRect(r.left(), r.top(), r.width(), 1, light);
    painter.fillRect(r.left(), r.top(), 1, r.height(), light);
    painter.fillRect(r.left(), r.bottom(), r.width(), 1, dark);
    painter.fillRect(r.right(), r.top(), 1, r.height(), dark);
}
