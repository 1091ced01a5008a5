#pragma once

#include "Clocks.h"
#include "HeldKeys.h"

#include <QKeyEvent>
#include <QObject>
#include <QPoint>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

// The order the window's inputs act in, each at the moment it came in. Every key from the
// platform is stamped as it first reaches the program, before Qt's accessibility bridge can
// hold it up; a copy the bridge hands on later is matched to its own press (HeldKeys), and a
// mouse press that comes while a key that may still respond is held waits for that key.
//
// The application's notify calls Arrive and Delivered around Qt's delivery of each key from
// the platform; the window passes on what reaches it (KeyReached, MousePressed) and what the
// bridge does (BridgeGivingUp), and gets each input back through its handler once it may act,
// with the counter as it came in, or none where it acts now.
class InputOrder final : public QObject {
    Q_OBJECT

public:
    struct Press {
        Qt::MouseButton button = Qt::NoButton;
        Qt::KeyboardModifiers shift;
        QPoint position;
    };
    using KeyHandler = std::function<void(const QKeyEvent& event, std::optional<std::int64_t> arrival)>;
    using PressHandler = std::function<void(const Press& press, std::optional<std::int64_t> arrival)>;

    // On the caller's counter, which must outlive it.
    InputOrder(PerformanceCounter& counter, KeyHandler keyDown, PressHandler mouseDown);

    // A key press or release from the platform, about to be delivered: the counter is read now.
    // Returns what Delivered needs to know; deliveries may nest.
    struct Delivery {
        const QKeyEvent* event = nullptr;
        std::int64_t arrival = 0;
        bool seen = false;
    };
    [[nodiscard]] Delivery Arrive(const QKeyEvent& event);
    // Qt has delivered it: if it did not reach the window meanwhile, the bridge holds it.
    void Delivered(const Delivery& outer);

    // A key press or release that reached the window: straight from the platform, a copy the
    // bridge handed on, or a key a program made. Never consumed: the focused control still
    // gets it.
    void KeyReached(const QKeyEvent& event);
    // A mouse press on the start button, now.
    void MousePressed(const Press& press);
    // Qt's accessibility bridge has given up waiting for the screen reader and is about to hand
    // on every key it holds: called as it warns, before it does.
    void BridgeGivingUp();

protected:
    bool event(QEvent* event) override;

private:
    // Mouse presses that waited for a key held up before them, now free to act.
    void ActWaiting(const std::vector<std::int64_t>& arrivals);
    // Acts on the waiting presses now due and sets the timer for the next one.
    void ActDue();
    void ScheduleWaiting();

    PerformanceCounter& counter_;
    KeyHandler keyDown_;
    PressHandler mouseDown_;
    HeldKeys heldKeys_;
    // The platform's key event being delivered, and whether the window has seen it.
    Delivery inFlight_;
    // Mouse presses waiting behind a held key, oldest first.
    struct WaitingPress {
        std::int64_t arrival;
        Press press;
    };
    std::deque<WaitingPress> waitingPresses_;
    QTimer waitingTimer_;
};
