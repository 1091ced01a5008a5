#pragma once

#include "TColor.h"

#include <QAccessible>
#include <QWidget>

#include <cstdint>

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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool FillOnX11();

    TColor color_;
    QAccessible::Role role_;
    std::uint32_t gc_ = 0;  // X graphics context, made on first use
    std::uintptr_t gcWindow_ = 0;  // the X window it was made for
};
