#include "TrialDriver.h"

#include "Quirlex_Unit1.h"
#include "VirtualKey.h"

TrialDriver::TrialDriver(TForm1& form, int trials)
    : QObject(&form)  // ends with the window it drives
    , form_(form)
    , trialsLeft_(trials)
{
    next_.setSingleShot(true);
    connect(&next_, &QTimer::timeout, this, &TrialDriver::Press);
    // The user's reaction: a fifth of a second or so after the green.
    connect(&form, &TForm1::SignalShown, this, [this](TColor color) {
        if (color == clGreen)
            next_.start(200 + static_cast<int>((seed_ = seed_ * 1103515245u + 12345u) >> 16) % 100);
    });
    connect(&form, &TForm1::TrialEnded, this, [this] {
        if (--trialsLeft_ <= 0)
            QTimer::singleShot(500, &form_, &QWidget::close);
        else
            next_.start(400 + static_cast<int>((seed_ = seed_ * 1103515245u + 12345u) >> 16) % 400);
    });
    // A first pause for the window to settle on the screen.
    next_.start(1500);
}

void TrialDriver::Press()
{
    std::uint16_t key = VK_RETURN;
    form_.FormKeyDown(key, Qt::NoModifier);
}
