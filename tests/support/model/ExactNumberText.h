#pragma once

#include <string>

// The log's number text worked out again from the value's exact decimal expansion, apart from
// the program's own routine (which leaves the first rounding to the C library): 18 significant
// digits, rounded to nearest with ties to even, then a whole number with halves away from zero.
std::string ExactNumberText(long double value);
