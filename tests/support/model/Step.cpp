/*
 * Words a step for failure reports, showing the value only for the kinds that use it.
 */
#include "Step.h"

#include <cstdio>

std::string StepName(const Step& step)
{
    const std::string v = std::to_string(step.value);
    switch (step.kind) {
    case StepKind::Toggle:
        return "Toggle";
    case StepKind::Expire:
        return "Expire";
    case StepKind::Advance:
        // A negative value brings its own minus sign.
        return "Advance " + (step.value >= 0 ? "+" + v : v);
    case StepKind::SetCounter:
        return "Counter := " + v;
    case StepKind::FormCreate:
        return "FormCreate frequency " + v;
    case StepKind::WriteTag:
        return "Tag := " + v;
    case StepKind::TimerFails:
        return step.value != 0 ? "Timer fails" : "Timer works";
    case StepKind::SetClock: {
        const std::int64_t ms = step.value;
        char text[32];
        // Each division drops the smaller units and each remainder the larger ones: 50607999 gives
        // 14:03:27.999.
        std::snprintf(text, sizeof text, "Clock := %02d:%02d:%02d.%03d", static_cast<int>(ms / 3'600'000),
                      static_cast<int>(ms / 60'000 % 60), static_cast<int>(ms / 1000 % 60),
                      static_cast<int>(ms % 1000));
        return text;
    }
    }
    // Reached only by a kind outside the enumeration, which is told by its number.
    return "Step " + std::to_string(static_cast<int>(step.kind)) + " " + v;
}
