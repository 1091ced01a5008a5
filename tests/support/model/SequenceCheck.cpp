/*
 * Replays step lists through TrialModelCheck and, when one disagrees, cuts it down and writes a
 * readable account of it. Each replay builds its own checker, so nothing carries over from one run
 * to the next. ShrinkFailure uses CheckSequence twice over, to find the first difference and as
 * the test ShrinkSequence puts to each candidate, and then replays what is left to write the
 * report.
 */
#include "SequenceCheck.h"

#include <algorithm>
#include <cstdio>

std::optional<Finding> CheckSequence(std::span<const Step> steps, const TrialModelCheck::Fault& fault,
                                     TransitionCounts* counts)
{
    TrialModelCheck check(fault);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (auto difference = check.Apply(steps[i]))
            return Finding{i, std::move(*difference)};
        if (counts)
            ++(*counts)[static_cast<std::size_t>(check.LastTransition())];
    }
    return std::nullopt;
}

std::vector<Step> ShrinkSequence(std::vector<Step> steps, const std::function<bool(std::span<const Step>)>& fails)
{
    // Five steps give chunks of 2, then 1, then 0, which ends the loop. A list of one step starts
    // at 0 and comes back as it is, so the empty list is not tried for it.
    for (std::size_t chunk = steps.size() / 2; chunk >= 1; chunk /= 2) {
        bool removedAny = true;
        // Leaving out a later run can make an earlier one needless, so the same size is tried
        // again until a whole pass removes nothing.
        while (removedAny) {
            removedAny = false;
            for (std::size_t at = 0; at < steps.size();) {
                std::vector<Step> candidate(steps.begin(), steps.begin() + at);
                // The last run may be shorter than chunk.
                const std::size_t end = std::min(steps.size(), at + chunk);
                candidate.insert(candidate.end(), steps.begin() + end, steps.end());
                if (fails(candidate)) {
                    // at stays put here: the steps after the removed run have moved up to it.
                    steps = std::move(candidate);
                    removedAny = true;
                } else {
                    at += chunk;
                }
            }
        }
    }
    return steps;
}

ShrunkFailure ShrinkFailure(const std::string& origin, std::span<const Step> steps, const TrialModelCheck::Fault& fault)
{
    const auto fails = [&fault](std::span<const Step> s) { return CheckSequence(s, fault).has_value(); };
    const std::optional<Finding> first = CheckSequence(steps, fault);
    if (!first)
        return {{steps.begin(), steps.end()}, origin + ": the steps agree with the model\n"};

    ShrunkFailure result;
    // Steps after the first difference cannot matter, so shrinking starts from the prefix that
    // ends with it; step is 0-based, hence the + 1.
    result.steps = ShrinkSequence({steps.begin(), steps.begin() + first->step + 1}, fails);
    result.report = origin + ": " + std::to_string(steps.size()) + " steps part from the model at step " +
                    std::to_string(first->step + 1) + "; shrunk to " + std::to_string(result.steps.size()) +
                    " that still do (window created on a 1 GHz counter at 1000000 ticks):\n";

    TrialModelCheck replay(fault);
    for (std::size_t i = 0; i < result.steps.size(); ++i) {
        const std::optional<std::string> difference = replay.Apply(result.steps[i]);
        char line[160];
        std::snprintf(line, sizeof line, "  %3zu  %-34s %s\n", i + 1, StepName(result.steps[i]).c_str(),
                      replay.Model().Phase().c_str());
        result.report += line;
        if (difference) {
            result.report += "       differs: " + *difference + "\n";
            break;
        }
    }
    return result;
}
