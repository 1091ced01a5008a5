#pragma once

#include <cstdint>
#include <string>

// One event the window, the user or the machine can bring about between two controller calls.
enum class StepKind : std::uint8_t {
    Toggle,  // a response input
    Expire,  // the foreperiod runs out; the window delivers it only while the timer is on
    Advance,  // the counter moves on by value ticks (wrapping)
    SetCounter,  // the counter reads value from now on
    FormCreate,  // the counter's frequency becomes value, then the window is created again
    WriteTag,  // something else writes value into the button's Tag
    TimerFails,  // value != 0: enabling the timer throws from now on; 0: it works again
    SetClock,  // the wall clock reads value, packed as milliseconds since midnight
};

struct Step {
    StepKind kind = StepKind::Toggle;
    std::int64_t value = 0;

    friend bool operator==(const Step&, const Step&) = default;
};

// Readable, for failure reports: "Toggle", "Advance +1500", "Tag := 11", ...
std::string StepName(const Step& step);
