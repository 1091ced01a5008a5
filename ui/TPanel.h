#pragma once

#include "FrameClock.h"
#include "PanelSurface.h"
#include "TColor.h"

#include <QAccessible>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

// A plain panel: a fill colour inside a raised one-pixel bevel. It never takes focus.
class TPanel final : public QWidget {
    Q_OBJECT

public:
    // role: what assistive technology is told the panel is.
    TPanel(QWidget* parent, QAccessible::Role role);
    ~TPanel() override;

    QAccessible::Role AccessibleRole() const { return role_; }

    TColor Color() const { return color_; }
    // The new colour is on its way to the screen when this returns. A reaction is timed from
    // the moment the colour is written, so it must not wait for the event loop to get round
    // to painting, Qt's usual way.
    void SetColor(TColor color);

    // The device pixels a widget covers in its window, each edge rounded on its own, cut to
    // the window's own: where the panel paints, and where its neighbours' pixels begin.
    static QRect DeviceRect(const QWidget& widget);

    // The display's frame clock as the panel's own commits show it: none until the platform
    // reports how they were presented.
    std::shared_ptr<FrameClock> Frames() const { return frames_; }

signals:
    // A colour reached the screen: committed and presented then (CLOCK_MONOTONIC, ns), as
    // the display server reports it. Only where the panel has a surface of its own.
    void Presented(TColor color, std::int64_t commitNs, std::int64_t presentedNs);

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool FillOnX11();
    bool FollowOnX11(bool make);
    std::optional<std::uint32_t> Pixel();
    void MakeSurface();
    void PlaceSurface(const QRect& inside);

    TColor color_;
    QAccessible::Role role_;
    // On X11, the inside as a child window of the panel's window; 0 until made.
    std::uint32_t inside_ = 0;
    std::uintptr_t insideParent_ = 0;  // the X window it was made in
    QRect insideGeometry_;
    bool insideMapped_ = false;
    bool insideQueued_ = false;  // to be made after the paint in hand has gone out
    // Pixels allocated in the colour map of the window the panel is in, by 0xRRGGBB.
    std::uintptr_t mapParent_ = 0;
    std::uint32_t colormap_ = 0;
    std::map<std::uint32_t, std::uint32_t> allocated_;
    // Qt was found drawing nothing into the window (an 8-bit colour map), at a paint.
    bool toolkitBlind_ = false;
    // On Wayland, a panel whose colour is set shows it on a surface of its own where it can.
    bool coloured_ = false;
    bool surfaceTried_ = false;
    std::shared_ptr<FrameClock> frames_ = std::make_shared<FrameClock>();
    std::unique_ptr<PanelSurface> surface_;
};
