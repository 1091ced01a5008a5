#pragma once

#include "ExtendedPrecision.h"

#include <cstdint>

// Nearest integer, ties to even, whatever the floating-point rounding mode is.
std::int64_t RoundToInt(Extended value);
