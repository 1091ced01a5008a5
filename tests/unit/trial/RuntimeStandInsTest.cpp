/*
 * Pins down the arithmetic beneath a trial: the random sequence, two different ways of rounding,
 * and the steady counter. Exact expected values are used throughout the sequence and rounding
 * tests, because a change in the last digit can move a foreperiod or a displayed time by a
 * millisecond.
 */
#include "NumberText.h"
#include "RandomSource.h"
#include "RoundToInt.h"
#include "Clocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The numerators fit a 32-bit recurrence, state * 134775813 + 1, started from 0: it gives 1, then
// 134775814, then 3698175007 after wrapping. Scaling by 2^-32 is exact, so equality can be tested.
TEST(RandomSource, FirstValueIsTwoToTheMinus32AndTheSequenceIsFixed)
{
    RandomSource random;
    EXPECT_EQ(random.Next(), 0x1p-32L);
    EXPECT_EQ(random.Next(), 134775814.0L * 0x1p-32L);
    EXPECT_EQ(random.Next(), 3698175007.0L * 0x1p-32L);
    EXPECT_EQ(random.Next(), 870078620.0L * 0x1p-32L);
}

TEST(RandomSource, StaysInTheHalfOpenUnitInterval)
{
    RandomSource random;
    for (int i = 0; i < 100'000; ++i) {
        const Extended r = random.Next();
        ASSERT_GE(r, 0.0L);
        ASSERT_LT(r, 1.0L);
    }
}

// A tie goes to the even neighbour: 62.5 gives 62 but 187.5 gives 188. NumberText below differs,
// turning 2.5 into 3.
TEST(RoundToInt, NearestWithTiesToEven)
{
    const struct {
        Extended value;
        std::int64_t expected;
    } cases[] = {
        {0.0L, 0},       {0x1p-32L * 4000, 0},
        {0.4999999L, 0}, {0.5L, 0},
        {0.5000001L, 1}, {1.5L, 2},
        {2.5L, 2},       {62.5L, 62},
        {187.5L, 188},   {125.51975809L, 126},
        {3999.5L, 4000}, {3999.4999L, 3999},
        {-0.5L, 0},      {-1.5L, -2},
        {-2.7L, -3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundToInt(c.value), c.expected) << static_cast<double>(c.value);
}

TEST(NumberText, EighteenDigitsThenHalvesAwayFromZero)
{
    const Extended justBelowHalf = 0.5L - 0x1p-65L;  // 0.49999999999999999997...
    // Needs a 64-bit significand; in a double this would round to 0.5 and the assertion would stop
    // the test.
    ASSERT_LT(justBelowHalf, 0.5L);
    const struct {
        Extended value;
        const char* text;
    } cases[] = {
        {0.0L, "0"},
        {243.4L, "243"},
        {0.5L, "1"},
        {1.5L, "2"},
        {2.5L, "3"},
        {242.5L, "243"},
        {243.5L, "244"},
        {justBelowHalf, "1"},  // reaches 0.5 at 18 digits
        {0.4999999999999999L, "0"},
        {0.05L, "0"},
        {9.5L, "10"},
        {99999.5L, "100000"},
        {1234567890123.4L, "1234567890123"},
        {1e20L, "100000000000000000000"},
        {-0.4L, "0"},
        {-2.5L, "-3"},
        {-243.4L, "-243"},
    };
    // Digits are cut to 18 before the halves are decided, so a value just under 0.5 can print as
    // 1. A small negative such as -0.4 prints as 0, without a sign.
    for (const auto& c : cases)
        EXPECT_EQ(NumberText(c.value), c.text) << static_cast<double>(c.value);
}

TEST(NumberText, NonFiniteValuesHaveTexts)
{
    EXPECT_EQ(NumberText(std::numeric_limits<Extended>::infinity()), "INF");
    EXPECT_EQ(NumberText(-std::numeric_limits<Extended>::infinity()), "-INF");
    EXPECT_EQ(NumberText(std::nanl("")), "NAN");
}

TEST(SteadyCounter, NanosecondTicksThatNeverGoBack)
{
    SteadyCounter counter;
    EXPECT_EQ(counter.Frequency(), 1'000'000'000);
    std::int64_t last = counter.Count();
    EXPECT_GT(last, 0) << "0 would read as 'not green yet'";
    for (int i = 0; i < 1000; ++i) {
        // Equal neighbouring readings are allowed; only a step backwards fails.
        const std::int64_t now = counter.Count();
        ASSERT_GE(now, last);
        last = now;
    }
}

}  // namespace
