#pragma once

#include "ExtendedPrecision.h"

#include <cstdint>

// Nearest integer, ties to even: the rounding of the default floating-point mode, which the
// program never changes.
std::int64_t RoundToInt(Extended value);
