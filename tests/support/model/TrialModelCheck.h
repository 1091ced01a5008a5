#pragma once

#include "FakeTrialWindow.h"
#include "Step.h"
#include "TrialController.h"
#include "TrialModel.h"

#include <functional>
#include <optional>
#include <string>

// A controller on the fake window, counter and clock, stepped in lockstep with the model.
// After every step the controller's calls, the window, the controller's counters and any
// exception must be what the model says.
class TrialModelCheck {
public:
    // Called after the controller handled a step and before the comparison: lets a test act
    // out a controller that goes wrong in some way and see the check catch it.
    using Fault = std::function<void(TrialModelCheck&, const Step&, Transition)>;

    // The window is created at once, on a 1 GHz counter, as the real one is before any input.
    explicit TrialModelCheck(Fault fault = {});

    // Applies the step to both sides; the differences, if any, in one line.
    std::optional<std::string> Apply(const Step& step);

    // The controller's three counters as read after the step; a fault may change them.
    struct Counters {
        std::int64_t frequency = 0;
        std::int64_t green = 0;
        std::int64_t response = 0;
    };

    Transition LastTransition() const { return lastTransition_; }
    const TrialModel& Model() const { return model_; }
    TrialController& Controller() { return controller_; }
    FakeTrialWindow& Window() { return window_; }
    Counters& ControllerCounters() { return counters_; }

private:
    std::optional<std::string> Compare(const TrialModel::Expected& expected,
                                       const std::optional<std::string>& thrown) const;

    Journal journal_;
    FakeTrialWindow window_{journal_};
    FakeCounter counter_{journal_};
    FakeClock clock_;
    TrialController controller_{window_, counter_, clock_, TimeFormat{}};
    TrialModel model_;
    Counters counters_;
    Fault fault_;
    Transition lastTransition_ = Transition::Other;
};
