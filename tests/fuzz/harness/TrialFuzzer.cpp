#include "SequenceCheck.h"
#include "StepCodec.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// The bytes decode into steps as in the model test; a step after which the controller and the
// model differ is shrunk, told in words, and stops the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<Step> steps = DecodeSteps({data, size}, kFuzzInputMaxSteps);
    if (CheckSequence(steps)) {
        const ShrunkFailure failure = ShrinkFailure("fuzzer input of " + std::to_string(size) + " bytes", steps);
        std::fputs(failure.report.c_str(), stderr);
        std::fflush(stderr);
        std::abort();
    }
    return 0;
}
