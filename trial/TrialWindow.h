#pragma once

#include "TColor.h"

#include <cstdint>
#include <string>

// The window as the trial controller sees it: exactly the component properties it writes.
// A real window maps these onto its widgets; tests use a fake that records the calls.
class TrialWindow {
public:
    virtual ~TrialWindow() = default;

    // pnl1.Color. The new colour must be on screen when this returns.
    virtual void SetSignalColor(TColor color) = 0;
    // btn2.Caption
    virtual void SetCaption(const std::string& caption) = 0;
    // btn2.Tag: the trial state.
    virtual std::int32_t Tag() const = 0;
    virtual void SetTag(std::int32_t tag) = 0;
    // tmr1.Interval in milliseconds and tmr1.Enabled. Enabling may throw when the system
    // has no timer to give.
    virtual void SetTimerInterval(std::uint32_t milliseconds) = 0;
    virtual void SetTimerEnabled(bool enabled) = 0;
    // mmo1.Lines: appends one line at the end of the log.
    virtual void AppendLine(const std::string& line) = 0;
};
