/*
 * Turns a seed into steps by filling a byte buffer from the generator and handing it to
 * DecodeSteps.
 */
#include "SequenceGenerator.h"

#include "StepCodec.h"

namespace {

std::uint64_t SplitMix64(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E37'79B9'7F4A'7C15u);
    z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9u;
    z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBu;
    return z ^ (z >> 31);
}

// The longest step the decoder reads: opcode, category and eight value bytes.
constexpr std::size_t kMaxStepBytes = 10;

}  // namespace

std::vector<Step> RandomSequence(std::uint64_t seed, std::size_t maxSteps)
{
    std::uint64_t state = seed;
    // The first draw sets the length; maxSteps must not be 0, as the remainder would then divide
    // by zero.
    const std::size_t count = 1 + SplitMix64(state) % maxSteps;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(count * kMaxStepBytes + 8);
    // With bytes enough for count steps of the longest kind, decoding stops at count and not for
    // want of input.
    while (bytes.size() < count * kMaxStepBytes) {
        const std::uint64_t word = SplitMix64(state);
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    }
    return DecodeSteps(bytes, count);
}
