#include "RandomSource.h"

Extended RandomSource::Next()
{
    // Unsigned arithmetic wraps, which is the mod 2^32 the generator wants.
    state_ = state_ * std::uint32_t{134775813} + std::uint32_t{1};
    return static_cast<Extended>(state_) * 0x1p-32L;
}
