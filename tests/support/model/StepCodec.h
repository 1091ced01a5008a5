#pragma once

#include "Step.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Steps from arbitrary bytes, so a fuzzer's input and a seeded random stream drive the same
// sequences. Every byte string decodes; an opcode byte picks the kind (toggles and expiries
// most often), a few more bytes pick its value, favouring the values where things break:
// zero ticks, counter wrap, odd frequencies, stray Tags next to 0 and 10. Missing trailing
// bytes read as 0.
std::vector<Step> DecodeSteps(std::span<const std::uint8_t> bytes, std::size_t maxSteps);

// The most steps one fuzzer input decodes to: enough for a long session of trials; longer
// inputs add nothing a shorter one cannot reach and slow every execution down.
inline constexpr std::size_t kFuzzInputMaxSteps = 512;

// Bytes that decode back to these steps, for writing corpus files and checking the decoder.
// Steps the decoder cannot produce do not come back as they went in: a Tag beyond 32 bits, a
// clock value that is no time of day, a TimerFails value other than 0 and 1.
std::vector<std::uint8_t> EncodeSteps(std::span<const Step> steps);
