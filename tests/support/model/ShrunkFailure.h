#pragma once

#include "Step.h"

#include <string>
#include <vector>

// A failing sequence cut down, with a readable account: where it came from, each step with
// the model's phase after it, and the difference at the end.
struct ShrunkFailure {
    std::vector<Step> steps;
    std::string report;
};
