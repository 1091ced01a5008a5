#include "TrialController.h"

#include "ExtendedPrecision.h"
#include "NumberText.h"
#include "RoundToInt.h"

#include <utility>

namespace {

std::int64_t WrappingDifference(std::int64_t later, std::int64_t earlier)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(later) - static_cast<std::uint64_t>(earlier));
}

}  // namespace

TrialController::TrialController(TrialWindow& window, PerformanceCounter& counter, WallClock& clock,
                                 TimeFormat timeFormat)
    : window_(window)
    , counter_(counter)
    , clock_(clock)
    , timeFormat_(std::move(timeFormat))
{
}

void TrialController::FormCreate()
{
    counterFrequency_ = counter_.Frequency();
}

void TrialController::ToggleTrial()
{
    Toggle(std::nullopt);
}

void TrialController::ToggleTrialFrom(std::int64_t inputCount)
{
    Toggle(inputCount);
}

void TrialController::Toggle(std::optional<std::int64_t> inputCount)
{
    const std::int32_t tag = window_.Tag();
    if (tag == kArmed)
        EndTrial(inputCount);
    else if (tag == kIdle)
        ArmTrial();
}

void TrialController::EndTrial(std::optional<std::int64_t> inputCount)
{
    // The response stamp comes before any other work.
    responseCount_ = inputCount ? *inputCount : counter_.Count();
    // An input that arrived before the green, but was handed on after it, answered the red.
    if (inputCount && greenCount_ != 0 && WrappingDifference(responseCount_, greenCount_) < 0)
        greenCount_ = 0;
    // Cancels a pending expiry after a false start.
    window_.SetTimerEnabled(false);
    window_.SetSignalColor(clSilver);
    window_.SetCaption(kStartCaption);
    window_.SetTag(kIdle);

    const std::string time = timeFormat_.Text(clock_.Now());
    if (greenCount_ != 0) {
        // Wrapping 64-bit difference, then one extended division: multiply before dividing,
        // round only in the text.
        const std::int64_t ticks = WrappingDifference(responseCount_, greenCount_);
        const Extended elapsed = static_cast<Extended>(ticks) * 1000 / static_cast<Extended>(counterFrequency_);
        window_.AppendLine(time + " -> " + NumberText(elapsed) + " ms");
    } else {
        window_.AppendLine(time + " -> " + kFalseStart);
    }
}

void TrialController::ArmTrial()
{
    const Extended r = random_.Next();
    const auto foreperiod = static_cast<std::uint32_t>(RoundToInt(r * 4000) + 2000);
    window_.SetTimerInterval(foreperiod);
    window_.SetSignalColor(clRed);
    window_.SetCaption(kReadyCaption);
    window_.SetTag(kArmed);
    greenCount_ = 0;
    // Last: if no timer can be had, everything above has already taken effect.
    window_.SetTimerEnabled(true);
}

void TrialController::tmr1Timer()
{
    // Stamped before the colour changes, so the time until green is on screen is measured too.
    greenCount_ = counter_.Count();
    window_.SetSignalColor(clGreen);
    window_.SetTimerEnabled(false);
}
