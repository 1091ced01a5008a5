#pragma once

#include "TColor.h"

#include <QWidget>

// A plain panel: a fill colour inside a raised one-pixel bevel. It never takes focus.
class TPanel final : public QWidget {
public:
    explicit TPanel(QWidget* parent);

    TColor Color() const { return color_; }
    // Paints at once, before returning: a reaction is timed from the moment the colour is
    // written, so it must not wait for the event loop to get round to a deferred update.
    void SetColor(TColor color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TColor color_;
};
