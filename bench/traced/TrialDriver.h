#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>

class TForm1;

// Runs trials on the window by itself, where no robot can press its keys (a Wayland
// compositor offers clients no way to type into another): Enter to arm, Enter again a while
// after the green, a pause, then the next; after the last the window closes.
class TrialDriver final : public QObject {
public:
    TrialDriver(TForm1& form, int trials);

private:
    void Press();

    TForm1& form_;
    int trialsLeft_;
    std::uint32_t seed_ = 2024;
    QTimer next_;
};
