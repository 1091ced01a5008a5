/*
 * Scales 32-bit draws; even the largest, 2^32 - 1, stays below 1.
 */
#include "RandomSource.h"

Extended RandomSource::Next()
{
    return static_cast<Extended>(engine_()) * 0x1p-32L;
}
