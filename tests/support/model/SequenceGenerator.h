#pragma once

#include "Step.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// 1..maxSteps steps decoded from a SplitMix64 byte stream: the same seed gives the same
// sequence on every machine.
std::vector<Step> RandomSequence(std::uint64_t seed, std::size_t maxSteps);
