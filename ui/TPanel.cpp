#include "TPanel.h"

#include "ToolkitDrawing.h"

#include <QGuiApplication>
#include <QPainter>

#include <cmath>
#include <cstdlib>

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
    // A panel whose colour is set is a signal, even where the first colour is its face's.
    coloured_ = true;
    if (color == color_)
        return;
    color_ = color;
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
    const std::uint32_t pixel = *Pixel();
    xcb_change_window_attributes(connection, inside_, XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(connection, 0, inside_, 0, 0, 0, 0);
    xcb_flush(connection);
    return true;
}

// Keeps the inside window over the inside of the bevel while the panel shows; false where
// there is none (another platform, a visual with no pixel for the colour, too small a panel).
// A signal's is made once Qt's first paint of the panel has gone out: the window shows as Qt
// first paints it, all of it at once, and the first colour change after costs only the fill,
// not a window to make and map in the turn the reaction is timed in. Where Qt draws nothing
// into the window, it is made at once: the X server's fill is then all the panel shows.
bool TPanel::FollowOnX11(bool make)
{
    // Other platforms (even the offscreen one, which offers the interface with no
    // connection behind it) paint the panel through the backing store.
    xcb_connection_t* connection = XConnection();
    if (!connection)
        return false;
    const QRect inside = DeviceRect(*this).adjusted(1, 1, -1, -1);
    const bool shows = isVisible() && !inside.isEmpty();
    const auto parent = static_cast<xcb_window_t>(shows ? window()->winId() : insideParent_);
    if (inside_ != 0 && insideParent_ != parent) {
        // Made in an earlier window, it went with it.
        inside_ = 0;
        insideMapped_ = false;
    }
    if (shows && mapParent_ != parent) {
        // Colours allocated in another window's colour map mean nothing in this one's.
        mapParent_ = parent;
        colormap_ = 0;
        allocated_.clear();
    }
    make = make || toolkitBlind_;
    if (!shows || !Pixel()) {
        if (insideMapped_) {
            xcb_unmap_window(connection, inside_);
            xcb_flush(connection);
            insideMapped_ = false;
            update();  // what the window beneath has is from before
        }
        return false;
    }

    const bool madeNow = inside_ == 0;
    if (madeNow) {
        if (!make)
            return false;
        inside_ = xcb_generate_id(connection);
        // Where its pixel comes from the screen's colour map, it shows through that map: the
        // one Qt made for the window holds no colours.
        const std::uint32_t attributes[] = {*Pixel(), colormap_};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, inside_, parent, static_cast<std::int16_t>(inside.x()),
                          static_cast<std::int16_t>(inside.y()), static_cast<std::uint16_t>(inside.width()),
                          static_cast<std::uint16_t>(inside.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT,
                          colormap_ != 0 ? XCB_CW_BACK_PIXEL | XCB_CW_COLORMAP : XCB_CW_BACK_PIXEL, attributes);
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
            const std::uint32_t background = *Pixel();
            xcb_change_window_attributes(connection, inside_, XCB_CW_BACK_PIXEL, &background);
        }
        xcb_map_window(connection, inside_);
        insideMapped_ = true;
    }
    xcb_flush(connection);
    return true;
}

// A 24-bit TrueColor visual (32 with alpha) takes the colour as 0xRRGGBB. Other depths are
// Qt's to paint, save where it draws nothing into the window (8 bits): there the colour map
// gives the pixel, asked once for each colour.
std::optional<std::uint32_t> TPanel::Pixel()
{
    const int depth = window()->depth();
    if (depth == 24 || depth == 32) {
        std::uint32_t pixel = (std::uint32_t{color_.r} << 16) | (std::uint32_t{color_.g} << 8) | color_.b;
        if (depth == 32)
            pixel |= 0xFF000000u;
        return pixel;
    }
    if (!toolkitBlind_)
        return std::nullopt;
    const std::uint32_t rgb = (std::uint32_t{color_.r} << 16) | (std::uint32_t{color_.g} << 8) | color_.b;
    if (const auto known = allocated_.find(rgb); known != allocated_.end())
        return known->second;
    xcb_connection_t* connection = XConnection();
    if (colormap_ == 0) {
        // The screen's own colour map, the one it shows with no window manager to install
        // another: Qt gives its windows colour maps of their own, with no colours in them.
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        if (!screen)
            return std::nullopt;
        colormap_ = screen->default_colormap;
    }
    // Channels of 16 bits: 0xFF becomes 0xFFFF.
    xcb_alloc_color_reply_t* colour = xcb_alloc_color_reply(
        connection,
        xcb_alloc_color(connection, colormap_, static_cast<std::uint16_t>(color_.r * 257),
                        static_cast<std::uint16_t>(color_.g * 257), static_cast<std::uint16_t>(color_.b * 257)),
        nullptr);
    if (!colour)
        return std::nullopt;
    const std::uint32_t pixel = colour->pixel;
    std::free(colour);
    allocated_.emplace(rgb, pixel);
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
    // Each edge rounded on its own, as the window's own size is: a panel that ends where the
    // window ends covers its last device column and row too, where the width rounded apart
    // from the position would fall a pixel short (246 + 786 of 1,033 at 1.25).
    const qreal scale = widget.devicePixelRatioF();
    const auto device = [scale](int logical) { return static_cast<int>(std::lround(logical * scale)); };
    const QWidget* top = widget.window();
    const QRect logical(widget.mapTo(top, QPoint(0, 0)), widget.size());
    const QRect rect(
        QPoint(device(logical.left()), device(logical.top())),
        QPoint(device(logical.left() + logical.width()) - 1, device(logical.top() + logical.height()) - 1));
    return rect & QRect(0, 0, device(top->width()), device(top->height()));
}

void TPanel::paintEvent(QPaintEvent*)
{
    if (!ToolkitDraws(*this)) {
        // Nothing Qt paints would show: the inside shows the colour as the X server fills it.
        toolkitBlind_ = true;
        FollowOnX11(true);
        return;
    }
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
    if (coloured_ && inside_ == 0 && !insideQueued_) {
        // Queued: it runs after this paint has been flushed to the X server, which then
        // fills the new window with the colour it has just drawn.
        insideQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                insideQueued_ = false;
                FollowOnX11(true);
            },
            Qt::QueuedConnection);
    }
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
