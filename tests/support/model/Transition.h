#pragma once

#include <array>
#include <cstddef>

// What one step did, by the row of the controller's state table it took. Counted over many
// sequences to show the generator reaches every row.
enum class Transition {
    Arm,  // idle -> armed red, timer on
    ArmWithoutTimer,  // idle -> armed red, enabling the timer threw
    Green,  // expiry: armed red -> armed green
    GreenAtCountZero,  // expiry read 0 from the counter: the trial will end as a false start
    ExpiryNotDelivered,  // the timer was off, so the window had nothing to deliver
    EndMeasured,  // armed -> idle with a reaction time
    EndFalseStart,  // armed -> idle with "nervnichaem?"
    ToggleIgnored,  // a stray Tag: the response did nothing
    Other,  // counter, clock, frequency, Tag or timer-failure changes
};

inline constexpr std::size_t kTransitionCount = static_cast<std::size_t>(Transition::Other) + 1;

using TransitionCounts = std::array<long, kTransitionCount>;

constexpr const char* TransitionName(Transition t)
{
    constexpr std::array<const char*, kTransitionCount> names{
        "arm",
        "arm without timer",
        "green",
        "green at count 0",
        "expiry not delivered",
        "end measured",
        "end false start",
        "toggle ignored",
        "other",
    };
    return names[static_cast<std::size_t>(t)];
}
