#pragma once

#include "Clocks.h"
#include "RandomSource.h"
#include "TimeFormat.h"
#include "TrialWindow.h"

#include <cstdint>
#include <optional>

// One reaction trial at a time.
//
// ToggleTrial arms a trial when idle: red signal, "ready", and a random foreperiod of
// 2000..6000 ms on the window's timer. tmr1Timer, the timer's expiry, stamps the counter and
// turns the signal green. The next ToggleTrial stamps the response first, returns the window
// to idle and appends one line: the time of day in the given time format, " -> ", and the
// reaction time in whole milliseconds, or a false start when the signal had not turned
// green.
//
// ToggleTrialFrom is the same toggle for an input whose counter reading was taken earlier,
// where the input first reached the program, before anything could hold it up: that reading,
// not a fresh one, becomes ResponseCount.
//
// The reaction time comes from the performance counter alone; the timer only schedules the
// green. The controller holds no state of its own beyond the three counters and the random
// source: the trial state lives in the window's button Tag. It does not catch anything: an
// error from the window (a timer that cannot be had) leaves through the calling event.
class TrialController {
public:
    static constexpr std::int32_t kIdle = 0;
    static constexpr std::int32_t kArmed = 10;
    // The button's captions, idle and armed, and what the log says of a false start.
    static constexpr const char* kStartCaption = "start";
    static constexpr const char* kReadyCaption = "ready";
    static constexpr const char* kFalseStart = "nervnichaem?";

    TrialController(TrialWindow& window, PerformanceCounter& counter, WallClock& clock, TimeFormat timeFormat);

    // The window was created: read the counter frequency.
    void FormCreate();
    // A response input: arm when idle, end when armed, nothing for any other Tag.
    void ToggleTrial();
    // The same, with the counter read when the input arrived. A reading from before the green
    // stamp was a response to red, so the trial ends as a false start.
    void ToggleTrialFrom(std::int64_t inputCount);
    // The foreperiod ran out.
    void tmr1Timer();

    // The three counters, for reading only: the trial alone writes them.
    std::int64_t CounterFrequency() const { return counterFrequency_; }
    // 0 until the signal turns green in the armed trial, and 0 again when the response arrived
    // before the green: that alone tells a false start.
    std::int64_t GreenCount() const { return greenCount_; }
    std::int64_t ResponseCount() const { return responseCount_; }

private:
    void Toggle(std::optional<std::int64_t> inputCount);
    void EndTrial(std::optional<std::int64_t> inputCount);
    void ArmTrial();

    TrialWindow& window_;
    PerformanceCounter& counter_;
    WallClock& clock_;
    TimeFormat timeFormat_;
    RandomSource random_;
    std::int64_t counterFrequency_ = 0;
    std::int64_t greenCount_ = 0;
    std::int64_t responseCount_ = 0;
};
