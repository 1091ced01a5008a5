/*
 * Works out, step by step, what the controller should do and what the window, counter and clock
 * should read afterwards. Apply changes the surroundings itself for the plain steps and hands
 * responses and expiries to Toggle and Expire. A trial runs through the shared fields: arming
 * clears greenCount and starts the timer, the expiry fills greenCount, and the next response turns
 * the difference into a log line.
 */
#include "TrialModel.h"

#include "ExactNumberText.h"
#include "FakeTrialWindow.h"

#include <bit>
#include <cstdio>

namespace {

constexpr std::int32_t kIdle = 0;
constexpr std::int32_t kArmed = 10;

// Unsigned arithmetic wraps at 2^32, which is the generator's modulus. From state 0 the first two
// results are 1 and 134775814.
std::uint32_t NextLcg(std::uint32_t state)
{
    return state * 134775813u + 1u;
}

// round(state * 2^-32 * 4000) with ties to even, in integers: the product is exact in 44 bits,
// its low 32 bits are the fraction.
std::uint32_t ForeperiodFor(std::uint32_t state)
{
    // State 134775814 gives whole 125 and a fraction just above half, so 126, and the foreperiod
    // is 2126 ms. The results run from 2000 to 6000, both included.
    const std::uint64_t scaled = std::uint64_t{state} * 4000;
    std::uint64_t whole = scaled >> 32;
    const std::uint64_t fraction = scaled & 0xFFFF'FFFFu;
    constexpr std::uint64_t half = std::uint64_t{1} << 31;
    if (fraction > half || (fraction == half && whole % 2 == 1))
        ++whole;
    return static_cast<std::uint32_t>(whole + 2000);
}

// Goes through unsigned because signed overflow is undefined; one past INT64_MAX becomes
// INT64_MIN.
std::int64_t WrappingAdd(std::int64_t a, std::int64_t b)
{
    return std::bit_cast<std::int64_t>(std::bit_cast<std::uint64_t>(a) + std::bit_cast<std::uint64_t>(b));
}

// The difference stays right across the wrap: INT64_MIN less INT64_MAX is 1 tick.
std::int64_t WrappingSub(std::int64_t a, std::int64_t b)
{
    return std::bit_cast<std::int64_t>(std::bit_cast<std::uint64_t>(a) - std::bit_cast<std::uint64_t>(b));
}

}  // namespace

TrialModel::Expected TrialModel::Apply(const Step& step)
{
    switch (step.kind) {
    case StepKind::Toggle:
        return Toggle();
    case StepKind::Expire:
        return Expire();
    case StepKind::Advance:
        counterNow = WrappingAdd(counterNow, step.value);
        return {};
    case StepKind::SetCounter:
        counterNow = step.value;
        return {};
    case StepKind::FormCreate:
        frequency = step.value;
        // Only this step copies the frequency for the controller's sums; until the first
        // FormCreate, counterFrequency is 0.
        counterFrequency = frequency;
        return {{"frequency"}};
    case StepKind::WriteTag:
        tag = static_cast<std::int32_t>(step.value);
        return {};
    case StepKind::TimerFails:
        timerFails = step.value != 0;
        return {};
    case StepKind::SetClock:
        clockMs = step.value;
        return {};
    }
    return {};
}

TrialModel::Expected TrialModel::Toggle()
{
    Expected e;
    if (tag == kIdle) {
        // The state moves on only when a trial is armed, even if the timer then fails. Drawing at
        // any other point would shift every later foreperiod.
        lcgState_ = NextLcg(lcgState_);
        interval = ForeperiodFor(lcgState_);
        color = clRed;
        caption = "ready";
        tag = kArmed;
        // Clears the last trial's count, so a response before the next expiry finds 0 and ends as
        // a false start.
        greenCount = 0;
        e.calls = {"interval " + std::to_string(interval), "color red", "caption ready", "tag 10", "timer on"};
        // A timer that cannot be had leaves everything else armed; the timer stays as it was.
        e.throws = timerFails;
        if (!timerFails)
            timerOn = true;
        e.transition = timerFails ? Transition::ArmWithoutTimer : Transition::Arm;
        return e;
    }
    // The timer is left alone here, so a pending expiry can still be delivered under a stray Tag.
    if (tag != kArmed) {
        e.transition = Transition::ToggleIgnored;
        return e;
    }

    responseCount = counterNow;
    timerOn = false;
    color = clSilver;
    caption = "start";
    tag = kIdle;
    std::string line = TimeText() + " -> ";
    if (greenCount != 0) {
        const auto ticks = static_cast<long double>(WrappingSub(responseCount, greenCount));
        // 1500000 ticks at 1 GHz are 1.5, logged as "2 ms". Multiplying in long double avoids
        // overflowing 64 bits. A frequency of 0 divides to an infinity or a NaN, which
        // ExactNumberText puts into words.
        line += ExactNumberText(ticks * 1000 / static_cast<long double>(counterFrequency)) + " ms";
        e.transition = Transition::EndMeasured;
    } else {
        line += "nervnichaem?";
        e.transition = Transition::EndFalseStart;
    }
    lines.push_back(line);
    e.calls = {"count", "timer off", "color silver", "caption start", "tag 0", "line " + line};
    return e;
}

TrialModel::Expected TrialModel::Expire()
{
    if (!timerOn)
        return {{}, false, Transition::ExpiryNotDelivered};
    // Whatever the Tag says: the expiry does not look at it.
    greenCount = counterNow;
    color = clGreen;
    // One expiry for each arming: a second Expire step finds the timer off.
    timerOn = false;
    return {{"count", "color green", "timer off"},
            false,
            greenCount == 0 ? Transition::GreenAtCountZero : Transition::Green};
}

std::string TrialModel::Phase() const
{
    std::string phase;
    if (tag == kIdle)
        phase = "idle";
    else if (tag == kArmed)
        phase = "armed " + ColorName(color);
    else
        phase = "Tag " + std::to_string(tag);
    if (timerOn)
        phase += ", timer on " + std::to_string(interval) + " ms";
    return phase;
}

std::string TrialModel::TimeText() const
{
    char text[16];
    // Milliseconds are cut off, not rounded: 50607999 reads 14:03:27.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(clockMs / 3'600'000),
                  static_cast<int>(clockMs / 60'000 % 60), static_cast<int>(clockMs / 1000 % 60));
    return text;
}
