#pragma once

#include "FrameClock.h"
#include "PanelSurface.h"
#include "TColor.h"

#include <QAccessible>
#include <QWidget>

#include <cstdint>
#include <memory>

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

    // The device pixels a widget covers in its window: where Qt clips its painting (edges
    // and sizes rounded apart, as Qt does), cut to the window's own.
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

private:
    bool FillOnX11();
    void PlaceSurface(const QRect& inside);

    TColor color_;
    QAccessible::Role role_;
    std::uint32_t gc_ = 0;  // X graphics context, made on first use
    std::uintptr_t gcWindow_ = 0;  // the X window it was made for
    // A panel whose colour is set shows it on a surface of its own where it can.
    bool coloured_ = false;
    bool surfaceTried_ = false;
    std::shared_ptr<FrameClock> frames_ = std::make_shared<FrameClock>();
    std::unique_ptr<PanelSurface> surface_;
};
