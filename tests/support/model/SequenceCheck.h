#pragma once

#include "Finding.h"
#include "ShrunkFailure.h"
#include "Step.h"
#include "Transition.h"
#include "TrialModelCheck.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Runs the steps on a fresh controller and model; the first step after which they differ.
// counts, when given, gets one more for the transition of every step that agreed.
std::optional<Finding> CheckSequence(std::span<const Step> steps, const TrialModelCheck::Fault& fault = {},
                                     TransitionCounts* counts = nullptr);

// A shorter sequence for which fails still holds: whole runs of steps, then single steps, are
// left out while it keeps failing. Not guaranteed minimal, but no single step can go.
std::vector<Step> ShrinkSequence(std::vector<Step> steps, const std::function<bool(std::span<const Step>)>& fails);

// The failing steps shrunk, and told: origin names where they came from (a seed, a file).
ShrunkFailure ShrinkFailure(const std::string& origin, std::span<const Step> steps,
                            const TrialModelCheck::Fault& fault = {});
