#pragma once

#include "Clocks.h"
#include "Errors.h"
#include "HeldKeys.h"
#include "ResultAnnouncer.h"
#include "TMemo.h"
#include "TPanel.h"
#include "TSpeedButton.h"
#include "TTimer.h"
#include "TimeFormat.h"
#include "TrialController.h"
#include "TrialWindow.h"

#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

// The main window: a signal panel on the right, and on the left a column with the start
// button over a read-only results log. Its handlers only pass input on to the trial
// controller; the controller writes back through the TrialWindow operations. What happened
// goes out as signals, for whoever watches the trials from outside (the benchmark's trace).
class TForm1 final : public QWidget, private TrialWindow {
    Q_OBJECT

public:
    // The window on the caller's counter and clock, which must outlive it, writing the time
    // of day in the given format.
    TForm1(PerformanceCounter& counter, WallClock& clock, TimeFormat timeFormat);
    ~TForm1() override;

    // A key press or release the platform delivers to the window, before anything else in the
    // program sees it, Qt's accessibility bridge included: the counter is read first, then
    // deliver() hands the event on and its result is returned. What the bridge takes and hands
    // on later is matched to this reading when it comes back.
    template <typename Deliver> bool PlatformKey(QKeyEvent& event, Deliver&& deliver)
    {
        const std::int64_t arrival = counter_.Count();
        InFlight inFlight{&event, arrival, false};
        std::swap(inFlight_, inFlight);
        const bool result = deliver();
        std::swap(inFlight_, inFlight);
        if (!inFlight.seen)
            HeldUp(event, arrival);
        return result;
    }

    // Qt's accessibility bridge has given up waiting for the screen reader and is about to hand
    // on every key it holds: called as it warns, before it does.
    void BridgeGivingUp();

    // Errors escaping a handler go here; without one they are printed as warnings.
    void SetErrorReporter(ErrorReporter* reporter) { errorReporter_ = reporter; }

    // The components, created with the window and owned by it.
    TPanel* pnl1;
    TTimer* tmr1;
    TPanel* pnl2;
    TSpeedButton* btn2;
    TMemo* mmo1;

    // Event handlers.
    void FormCreate();
    void tmr1Timer();
    void btn2MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint position);
    void FormKeyDown(std::uint16_t& key, Qt::KeyboardModifiers shift);

signals:
    // The signal panel's new colour is on its way to the screen.
    void SignalShown(TColor color);
    // A trial ended, once the controller is done with it: its two counter stamps, the green
    // one 0 for a false start.
    void TrialEnded(std::int64_t greenCount, std::int64_t responseCount);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ToggleTrial();
    // Key preview: a key press or release that reached the window.
    bool PreviewKey(QKeyEvent& event);
    void HeldUp(const QKeyEvent& event, std::int64_t arrival);
    // Mouse presses that waited for a key held up before them, now free to act.
    void ActWaiting(const std::vector<std::int64_t>& arrivals);
    void ScheduleWaiting();
    // Centres the window with its frame, as far as it is known, on the screen's free area,
    // fitted to it if larger.
    void Centre();
    template <typename Handler> void Guarded(Handler&& handler);

    // TrialWindow
    void SetSignalColor(TColor color) override;
    void SetCaption(const std::string& caption) override;
    std::int32_t Tag() const override;
    void SetTag(std::int32_t tag) override;
    void SetTimerInterval(std::uint32_t milliseconds) override;
    void SetTimerEnabled(bool enabled) override;
    void AppendLine(const std::string& line) override;

    TrialController controller_;
    ResultAnnouncer* announcer_ = nullptr;
    PerformanceCounter& counter_;
    HeldKeys heldKeys_;
    // The platform's key event being delivered, and whether the window has seen it.
    struct InFlight {
        const QKeyEvent* event = nullptr;
        std::int64_t arrival = 0;
        bool seen = false;
    } inFlight_;
    // Mouse presses waiting behind a held key, oldest first.
    struct WaitingPress {
        std::int64_t arrival;
        Qt::MouseButton button;
        Qt::KeyboardModifiers shift;
        QPoint position;
    };
    std::deque<WaitingPress> waitingPresses_;
    QTimer waitingTimer_;
    // While a handler acts on an input that came in earlier: the counter as it came in.
    std::optional<std::int64_t> inputArrival_;
    ErrorReporter* errorReporter_ = nullptr;
    bool framedCentred_ = false;
};
