#pragma once

#include "ExtendedPrecision.h"

#include <string>

// The text of "%.0f" for an extended value: the value is first taken to 18 significant
// decimal digits, then rounded to a whole number with halves away from zero. No separators.
// printf's own "%.0Lf" will not do: it rounds the exact binary value with ties to even.
std::string NumberText(Extended value);
