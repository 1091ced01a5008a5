/*
 * Pins down how bytes become steps and back, and that random sequences can be repeated from their
 * seed. Fixed byte rows are decoded and compared with the steps they stand for, then edge values
 * and generated sequences are encoded and decoded again. The rows guard the format itself, which a
 * round trip alone could not: encoder and decoder might change together and still agree, while
 * saved corpus files would then mean other steps.
 */
#include "SequenceGenerator.h"
#include "StepCodec.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// The byte format, which the fuzzer's seed corpus is written in.
TEST(StepCodec, BytesDecodeToSteps)
{
    // Numbers have their low byte first. In the SetClock row 0xe7, 0x03 is 999, and 23:59:59 is
    // 86'399 seconds, which makes 86'399'999 ms.
    const struct {
        std::vector<std::uint8_t> bytes;
        std::vector<Step> steps;
    } cases[] = {
        {{}, {}},
        {{0x00, 0x14, 0x05}, {{StepKind::Toggle}, {StepKind::Toggle}, {StepKind::Expire}}},
        {{0x08, 0x00}, {{StepKind::Advance, 0}}},
        {{0x08, 0x01, 0xff}, {{StepKind::Advance, 255}}},
        {{0x08, 0x07, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, {{StepKind::Advance, -1}}},
        {{0x0b, 0x04}, {{StepKind::SetCounter, INT64_MIN}}},
        {{0x0c, 0x02}, {{StepKind::FormCreate, 3'579'545}}},
        {{0x0c, 0x06, 0xff, 0xff, 0xff, 0xff}, {{StepKind::FormCreate, std::int64_t{1} << 32}}},
        {{0x0d, 0x08, 0x0d, 0x01}, {{StepKind::WriteTag, 11}, {StepKind::WriteTag, 10}}},
        {{0x0e, 0x04, 0x0e, 0x05}, {{StepKind::TimerFails, 1}, {StepKind::TimerFails, 0}}},
        {{0x0f, 23, 59, 59, 0xe7, 0x03}, {{StepKind::SetClock, 86'399'999}}},
        // Bytes missing at the end read as 0.
        {{0x08, 0x06, 0x01}, {{StepKind::Advance, 1}}},
        {{0x0e}, {{StepKind::TimerFails, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        // The limit of 100 is far above the length of any row, so it cuts nothing off here.
        EXPECT_EQ(DecodeSteps(c.bytes, 100), c.steps);
    }
}

TEST(StepCodec, StopsAtTheStepLimit)
{
    // A zero byte is a whole Toggle step, as the table above shows, so these bytes would give 50
    // steps without the limit.
    const std::vector<std::uint8_t> bytes(50, 0x00);
    EXPECT_EQ(DecodeSteps(bytes, 7).size(), 7u);
}

TEST(StepCodec, EncodedStepsDecodeBackToThemselves)
{
    // Values at the edges of what the encoding must hold: the int64 and int limits, negative
    // numbers, 256 as the first that needs a second byte, and the FormCreate values at and just
    // above 2^32.
    std::vector<std::vector<Step>> sequences{{
        {StepKind::Advance, 0},
        {StepKind::Advance, 256},
        {StepKind::Advance, std::int64_t{1} << 40},
        {StepKind::Advance, INT64_MIN},
        {StepKind::SetCounter, 42},
        {StepKind::SetCounter, INT64_MAX},
        {StepKind::FormCreate, 0},
        {StepKind::FormCreate, -5},
        {StepKind::FormCreate, std::int64_t{1} << 32},
        {StepKind::FormCreate, (std::int64_t{1} << 32) + 1},
        {StepKind::WriteTag, 5},
        {StepKind::WriteTag, INT_MIN},
        {StepKind::TimerFails, 1},
        {StepKind::SetClock, 0},
    }};
    for (std::uint64_t seed = 0; seed < 1000; ++seed)
        sequences.push_back(RandomSequence(seed, 60));

    for (const std::vector<Step>& steps : sequences)
        ASSERT_EQ(DecodeSteps(EncodeSteps(steps), steps.size()), steps);
}

// ModelCheckTest names a failing sequence by its seed and step limit, which is of use only if the
// same pair gives the same steps again.
TEST(SequenceGenerator, ASeedGivesTheSameSequenceEveryTime)
{
    EXPECT_EQ(RandomSequence(1234, 60), RandomSequence(1234, 60));
    EXPECT_NE(RandomSequence(1234, 60), RandomSequence(1235, 60));
    for (std::uint64_t seed = 0; seed < 100; ++seed) {
        const std::size_t n = RandomSequence(seed, 60).size();
        // A sequence is never empty, and the limit itself is still allowed.
        EXPECT_GE(n, 1u);
        EXPECT_LE(n, 60u);
    }
}

}  // namespace
