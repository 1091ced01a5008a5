#pragma once

#include <QWidget>

class TForm1;

// The baseline's signal: in place of the window's own panel, which it hides, a plain panel
// that paints a new colour whenever the event loop gets round to it, Qt's usual way.
class BaselinePanel final : public QWidget {
public:
    explicit BaselinePanel(TForm1& form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void FollowLayout();

    TForm1& form_;
};
