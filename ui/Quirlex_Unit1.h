#pragma once

#include "Clocks.h"
#include "Errors.h"
#include "InputOrder.h"
#include "ResultAnnouncer.h"
#include "TMemo.h"
#include "TPanel.h"
#include "TSpeedButton.h"
#include "TTimer.h"
#include "TimeFormat.h"
#include "TrialController.h"
#include "TrialWindow.h"

#include <QKeyEvent>
#include <QWidget>

#include <cstdint>
#include <optional>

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

    // The order its inputs act in: the application's notify hands it each key from the
    // platform, and Qt's accessibility bridge's give-ups.
    InputOrder& Input() { return input_; }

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
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ToggleTrial();
    // An input that acts, with the counter as it came in, or none where it acts now.
    void KeyDownFrom(const QKeyEvent& event, std::optional<std::int64_t> arrival);
    void MouseDownFrom(const InputOrder::Press& press, std::optional<std::int64_t> arrival);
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
    InputOrder input_;
    // While a handler acts on an input that came in earlier: the counter as it came in.
    std::optional<std::int64_t> inputArrival_;
    ErrorReporter* errorReporter_ = nullptr;
    bool framedCentred_ = false;
};
