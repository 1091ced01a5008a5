#pragma once

#include <limits>

// Reaction times are computed in 80-bit extended precision with a 64-bit mantissa. On x86-64
// Linux long double is that format; a port to a target where it is not must provide it.
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the 80-bit extended format (64-bit mantissa)");

using Extended = long double;
