#include "ExactNumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct Case {
    long double value;
    const char* text;
};

// The oracle itself, on the values where the two roundings can go wrong.
TEST(ExactNumberText, RoundsTo18DigitsTiesToEvenThenHalvesAwayFromZero)
{
    const Case cases[] = {
        {243.4L, "243"},
        {0.0L, "0"},
        {-0.0L, "0"},
        {0.005L, "0"},
        {-0.3L, "0"},  // no "-0"
        {0.5L, "1"},
        {-0.5L, "-1"},
        {2.5L, "3"},
        {-2.5L, "-3"},
        {0.49L, "0"},
        // 18 nines and more round up to one half first, and then to 1.
        {0.4999999999999999999L, "1"},
        {0.49999999999999994L, "0"},
        {999.4999999999999999L, "1000"},
        // Exactly halfway at the 19th digit: to the even 18th.
        {1000000000000000005.0L, "1000000000000000000"},
        {1000000000000000015.0L, "1000000000000000020"},
        {-1000000000000000015.0L, "-1000000000000000020"},
        {18446744073709551615.0L, "18446744073709551600"},
        {1e22L, "10000000000000000000000"},
        {std::numeric_limits<long double>::infinity(), "INF"},
        {-std::numeric_limits<long double>::infinity(), "-INF"},
        {std::numeric_limits<long double>::quiet_NaN(), "NAN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ExactNumberText(c.value), c.text);
    }
}

}  // namespace
