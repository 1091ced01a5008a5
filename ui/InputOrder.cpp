#include "InputOrder.h"

#include "VirtualKey.h"

#include <QCoreApplication>

#include <utility>

namespace {

// Posted as the bridge gives up: the copies posted before come back before it, the ones the
// bridge is about to post after.
class GiveUpEvent final : public QEvent {
public:
    explicit GiveUpEvent(std::uint64_t mark)
        : QEvent(Type())
        , mark(mark)
    {
    }
    static QEvent::Type Type()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    const std::uint64_t mark;
};

HeldKeys::Key KeyOf(const QKeyEvent& event)
{
    return {event.type() == QEvent::KeyPress, event.key(),         event.nativeScanCode(), event.nativeVirtualKey(),
            event.nativeModifiers(),          event.isAutoRepeat()};
}

bool Responds(const QKeyEvent& event)
{
    return event.type() == QEvent::KeyPress && VirtualKeyFromQt(event.key()) != 0;
}

}  // namespace

InputOrder::InputOrder(PerformanceCounter& counter, KeyHandler keyDown, PressHandler mouseDown)
    : counter_(counter)
    , keyDown_(std::move(keyDown))
    , mouseDown_(std::move(mouseDown))
    , heldKeys_(counter)
{
    waitingTimer_.setSingleShot(true);
    waitingTimer_.setTimerType(Qt::PreciseTimer);
    connect(&waitingTimer_, &QTimer::timeout, this, &InputOrder::ActDue);
}

InputOrder::Delivery InputOrder::Arrive(const QKeyEvent& event)
{
    Delivery outer{&event, counter_.Count(), false};
    std::swap(inFlight_, outer);
    return outer;
}

void InputOrder::Delivered(const Delivery& outer)
{
    const Delivery delivered = std::exchange(inFlight_, outer);
    if (!delivered.seen)
        heldKeys_.Held(KeyOf(*delivered.event), delivered.arrival, Responds(*delivered.event));
}

void InputOrder::KeyReached(const QKeyEvent& event)
{
    std::optional<std::int64_t> arrival;
    if (inFlight_.event == &event) {
        // Straight from the platform, held up by nothing.
        inFlight_.seen = true;
        arrival = inFlight_.arrival;
    } else if (!event.spontaneous()) {
        // Posted: a copy from Qt's accessibility bridge, or a key a program made.
        const HeldKeys::Returned returned = heldKeys_.CameBack(KeyOf(event));
        ActWaiting(returned.before);
        if (returned.copy == HeldKeys::Copy::ScreenReaders) {
            // The screen reader's: no response. The focused control gets it as Qt hands it on,
            // as in any program: the log's caret keys and Ctrl+C do not get lost with a slow
            // screen reader.
            ActDue();
            return;
        }
        if (returned.copy == HeldKeys::Copy::Response)
            arrival = returned.arrival;
    }
    if (event.type() == QEvent::KeyPress)
        keyDown_(event, arrival);
    ActDue();
}

void InputOrder::MousePressed(const Press& press)
{
    // Read first: a press that waits behind a held key acts at this moment when it does.
    const std::int64_t arrival = counter_.Count();
    if (heldKeys_.ActsAt(arrival)) {
        mouseDown_(press, std::nullopt);
        return;
    }
    waitingPresses_.push_back({arrival, press});
    ScheduleWaiting();
}

void InputOrder::BridgeGivingUp()
{
    QCoreApplication::postEvent(this, new GiveUpEvent(heldKeys_.GivingUp()));
}

bool InputOrder::event(QEvent* event)
{
    if (event->type() == GiveUpEvent::Type()) {
        heldKeys_.GaveUp(static_cast<GiveUpEvent*>(event)->mark);
        ActDue();
        return true;
    }
    return QObject::event(event);
}

void InputOrder::ActWaiting(const std::vector<std::int64_t>& arrivals)
{
    for (const std::int64_t arrival : arrivals) {
        if (waitingPresses_.empty() || waitingPresses_.front().arrival != arrival)
            continue;
        const WaitingPress waiting = waitingPresses_.front();
        waitingPresses_.pop_front();
        mouseDown_(waiting.press, waiting.arrival);
    }
}

void InputOrder::ActDue()
{
    ActWaiting(heldKeys_.Due());
    ScheduleWaiting();
}

void InputOrder::ScheduleWaiting()
{
    if (const std::optional<std::int64_t> due = heldKeys_.NextDueMs())
        waitingTimer_.start(static_cast<int>(*due));
    else
        waitingTimer_.stop();
}
