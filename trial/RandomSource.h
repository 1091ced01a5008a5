#pragma once

#include "ExtendedPrecision.h"

#include <cstdint>
#include <random>

// Uniform random numbers in [0, 1) from a 32-bit linear congruential generator.
// The state starts at 0 and is never seeded, so every run draws the same sequence.
class RandomSource {
public:
    // Advances the state and returns it scaled by 2^-32 (exact in extended precision).
    Extended Next();

private:
    // A modulus of 0 is 2^32, the wrap of the unsigned state.
    std::linear_congruential_engine<std::uint32_t, 134775813, 1, 0> engine_{0};
};
