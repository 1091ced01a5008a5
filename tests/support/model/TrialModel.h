#pragma once

#include "Step.h"
#include "TColor.h"
#include "Transition.h"

#include <cstdint>
#include <string>
#include <vector>

// The controller's state table written out again, apart from the controller, together with the
// window, counter and clock it acts on. Apply tells which calls the controller must make for a
// step, in order (in the fake window's journal words), and what everything reads afterwards.
class TrialModel {
public:
    struct Expected {
        std::vector<std::string> calls;
        bool throws = false;  // enabling the timer throws out of ToggleTrial
        Transition transition = Transition::Other;
    };

    // An Expire step while the timer is off never reaches the controller: the window has
    // nothing to deliver.
    Expected Apply(const Step& step);

    // "idle", "armed red", "armed green", "Tag 11", ... plus the timer when it runs.
    std::string Phase() const;

    // The window.
    std::int32_t tag = 0;
    TColor color = clSilver;
    std::string caption = "start";
    std::uint32_t interval = 1000;
    bool timerOn = false;
    bool timerFails = false;
    std::vector<std::string> lines;
    // The counter and the wall clock (milliseconds since midnight).
    std::int64_t counterNow = 1'000'000;
    std::int64_t frequency = 1'000'000'000;
    std::int64_t clockMs = ((14 * 60 + 3) * 60 + 27) * 1000 + 999;
    // The controller's three counters.
    std::int64_t counterFrequency = 0;
    std::int64_t greenCount = 0;
    std::int64_t responseCount = 0;

private:
    Expected Toggle();
    Expected Expire();
    std::string TimeText() const;

    std::uint32_t lcgState_ = 0;
};
