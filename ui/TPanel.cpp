#include "TPanel.h"

#include <QGuiApplication>
#include <QPainter>

#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace {

xcb_connection_t* XConnection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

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
    // Made in our top-level's window, which goes after its children: still there.
    if (xcb_connection_t* connection = XConnection(); connection && inside_ != 0) {
        xcb_destroy_window(connection, inside_);
        xcb_flush(connection);
    }
}

void TPanel::SetColor(TColor color)
{
    if (color == color_)
        return;
    color_ = color;
    coloured_ = true;
    // Its own surface takes the colour at once, and the window is not drawn again.
    if (surface_ && surface_->Fill(color))
        return;
    if (!FillOnX11())
        repaint();
}

// On X11 the inside is a child window whose background is the colour: the X server fills it
// at once, and again itself on every expose, so nothing of ours has to catch up. Painting it
// through the backing store would ship the whole panel as an image at the moment of green.
bool TPanel::FillOnX11()
{
    if (!FollowOnX11(true))
        return false;
    xcb_connection_t* connection = XConnection();
    const std::uint32_t pixel = Pixel();
    xcb_change_window_attributes(connection, inside_, XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(connection, 0, inside_, 0, 0, 0, 0);
    xcb_flush(connection);
    return true;
}

// Keeps the inside window over the inside of the bevel while the panel shows; false where
// there is none (another platform, a visual that takes no 0xRRGGBB pixel, too small a panel).
// It is made at the first colour change: until then the window shows as Qt first paints it,
// all of it at once.
bool TPanel::FollowOnX11(bool make)
{
    // Other platforms (even the offscreen one, which offers the interface with no
    // connection behind it) paint the panel through the backing store.
    xcb_connection_t* connection = XConnection();
    if (!connection)
        return false;
    const QRect inside = DeviceRect(*this).adjusted(1, 1, -1, -1);
    const int depth = window()->depth();
    if (!isVisible() || inside.isEmpty() || (depth != 24 && depth != 32)) {
        if (insideMapped_) {
            xcb_unmap_window(connection, inside_);
            xcb_flush(connection);
            insideMapped_ = false;
            update();  // what the window beneath has is from before
        }
        return false;
    }

    const auto parent = static_cast<xcb_window_t>(window()->winId());
    if (inside_ != 0 && insideParent_ != parent) {
        // Made in an earlier window, it went with it.
        inside_ = 0;
        insideMapped_ = false;
    }
    const bool madeNow = inside_ == 0;
    if (madeNow) {
        if (!make)
            return false;
        inside_ = xcb_generate_id(connection);
        const std::uint32_t background = Pixel();
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, inside_, parent, static_cast<std::int16_t>(inside.x()),
                          static_cast<std::int16_t>(inside.y()), static_cast<std::uint16_t>(inside.width()),
                          static_cast<std::uint16_t>(inside.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &background);
        // No input shape: presses, keys and the pointer's comings and goings stay the
        // window's own, as if the inside were not there.
        const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection, &xcb_shape_id);
        if (shape && shape->present)
            xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, inside_,
                                 0, 0, 0, nullptr);
        insideParent_ = parent;
        insideGeometry_ = inside;
        insideMapped_ = false;
    } else if (inside != insideGeometry_) {
        const std::uint32_t geometry[] = {
            static_cast<std::uint32_t>(inside.x()), static_cast<std::uint32_t>(inside.y()),
            static_cast<std::uint32_t>(inside.width()), static_cast<std::uint32_t>(inside.height())};
        xcb_configure_window(
            connection, inside_,
            XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, geometry);
        insideGeometry_ = inside;
    }
    if (!insideMapped_) {
        if (!madeNow) {
            // Unmapped, it missed the colour changes since: it shows the colour of the moment.
            const std::uint32_t background = Pixel();
            xcb_change_window_attributes(connection, inside_, XCB_CW_BACK_PIXEL, &background);
        }
        xcb_map_window(connection, inside_);
        insideMapped_ = true;
    }
    xcb_flush(connection);
    return true;
}

// A 24-bit TrueColor visual (32 with alpha) takes the colour as 0xRRGGBB.
std::uint32_t TPanel::Pixel() const
{
    std::uint32_t pixel = (std::uint32_t{color_.r} << 16) | (std::uint32_t{color_.g} << 8) | color_.b;
    if (window()->depth() == 32)
        pixel |= 0xFF000000u;
    return pixel;
}

void TPanel::moveEvent(QMoveEvent*)
{
    FollowOnX11(false);
}

void TPanel::resizeEvent(QResizeEvent*)
{
    FollowOnX11(false);
}

void TPanel::showEvent(QShowEvent*)
{
    FollowOnX11(false);
    // Made as the window shows, before the program raises its threads: the surface's reader
    // of the frames' feedback is among them.
    if (coloured_)
        MakeSurface();
}

void TPanel::hideEvent(QHideEvent*)
{
    FollowOnX11(false);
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
    if (coloured_)
        PlaceSurface(r.adjusted(1, 1, -1, -1));
}

// Made on the first paint, once the window has a surface to put ours on; placed at each one,
// so that the window's commit after the paint carries the place.
void TPanel::MakeSurface()
{
    if (surfaceTried_)
        return;
    surfaceTried_ = true;
    surface_ =
        CreatePanelSurface(*this, *frames_, [this](TColor color, std::int64_t commitNs, std::int64_t presentedNs) {
            emit Presented(color, commitNs, presentedNs);
        });
}

void TPanel::PlaceSurface(const QRect& inside)
{
    MakeSurface();
    if (surface_)
        surface_->Place(inside, color_);
}
