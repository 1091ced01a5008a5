#include "RoundToInt.h"

#include <cmath>

std::int64_t RoundToInt(Extended value)
{
    const Extended below = std::floor(value);
    const Extended fraction = value - below;  // exact: both lie within one binade step
    auto result = static_cast<std::int64_t>(below);
    if (fraction > 0.5L || (fraction == 0.5L && (result % 2 != 0)))
        ++result;
    return result;
}
