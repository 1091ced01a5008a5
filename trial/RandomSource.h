#pragma once

#include "ExtendedPrecision.h"

#include <cstdint>

// Uniform random numbers in [0, 1) from a 32-bit linear congruential generator.
// The state starts at 0 and is never seeded, so every run draws the same sequence.
class RandomSource {
public:
    // Advances the state and returns it scaled by 2^-32 (exact in extended precision).
    Extended Next();

private:
    std::uint32_t state_ = 0;
};
