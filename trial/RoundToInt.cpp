/*
 * Rounds before the cast, which alone would truncate: 3.5 gives 4.
 */
#include "RoundToInt.h"

#include <cmath>

std::int64_t RoundToInt(Extended value)
{
    return static_cast<std::int64_t>(std::nearbyint(value));
}
