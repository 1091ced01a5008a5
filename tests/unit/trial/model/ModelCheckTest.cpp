#include "SequenceCheck.h"
#include "SequenceGenerator.h"
#include "StepCodec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

const Step kToggle{StepKind::Toggle, 0};
const Step kExpire{StepKind::Expire, 0};

struct SeedRange {
    std::uint64_t first;
    std::uint64_t count;
    std::size_t maxSteps;
};

// Many short sessions, and a few long ones that go far into the foreperiod sequence.
constexpr SeedRange kShortSessions{0, 20'000, 60};
constexpr SeedRange kLongSessions{1'000'000, 50, 5000};

// The first seed whose sequence parts from the model, shrunk and described.
std::optional<ShrunkFailure> FirstFailingSeed(const SeedRange& range, const TrialModelCheck::Fault& fault,
                                              TransitionCounts* counts)
{
    for (std::uint64_t seed = range.first; seed < range.first + range.count; ++seed) {
        const std::vector<Step> steps = RandomSequence(seed, range.maxSteps);
        if (CheckSequence(steps, fault, counts))
            return ShrinkFailure("seed " + std::to_string(seed) + " (RandomSequence(seed, " +
                                     std::to_string(range.maxSteps) + "))",
                                 steps, fault);
    }
    return std::nullopt;
}

TEST(ModelCheck, RandomSequencesAgreeWithTheModel)
{
    TransitionCounts counts{};
    for (const SeedRange& range : {kShortSessions, kLongSessions}) {
        if (const auto failure = FirstFailingSeed(range, {}, &counts))
            FAIL() << failure->report;
    }

    // Agreement means little if the sequences never get there: every row of the state table
    // must be taken many times, the rare ones (the counter reading 0 at the green, a timer that
    // cannot be had) included.
    for (std::size_t t = 0; t < kTransitionCount; ++t)
        EXPECT_GE(counts[t], 100) << TransitionName(static_cast<Transition>(t));
}

// The fuzzer's seed corpus, and any finding saved into it, runs here too on every build.
TEST(ModelCheck, FuzzSeedCorpusAgreesWithTheModel)
{
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QUIRLEX_FUZZ_CORPUS_DIR)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        const std::vector<Step> steps = DecodeSteps(bytes, kFuzzInputMaxSteps);
        if (CheckSequence(steps))
            ADD_FAILURE() << ShrinkFailure(entry.path().filename().string(), steps).report;
        ++files;
    }
    EXPECT_GT(files, 0) << "no seed corpus in " << QUIRLEX_FUZZ_CORPUS_DIR;
}

// A controller made to go wrong in one way (acted out on the fakes after each step) must be
// caught, and its failure shrunk to just the steps it needs.
struct FaultCase {
    const char* name;
    TrialModelCheck::Fault fault;
    std::vector<Step> shrunk;
    const char* difference;
};

TEST(ModelCheck, CatchesAControllerThatGoesWrongAndShrinksToTheStepsThatShowIt)
{
    const FaultCase cases[] = {
        {"expiry leaves the timer running",
         [](TrialModelCheck& c, const Step&, Transition t) {
             if (t == Transition::Green)
                 c.Window().enabled = true;
         },
         {kToggle, kExpire},
         "timer on is true, the model says false"},
        {"every end is a false start",
         [](TrialModelCheck& c, const Step&, Transition t) {
             if (t == Transition::EndMeasured)
                 c.Window().lines.back() = "14:03:27 -> nervnichaem?";
         },
         {kToggle, kExpire, kToggle},
         "log line 1 is \"14:03:27 -> nervnichaem?\", the model says \"14:03:27 -> 0 ms\""},
        {"arming keeps the old green stamp",
         [](TrialModelCheck& c, const Step&, Transition t) {
             if (t == Transition::Arm)
                 c.ControllerCounters().green = 1;
         },
         {kToggle},
         "GreenCount is 1, the model says 0"},
        {"a stray Tag does not stop a response",
         [](TrialModelCheck& c, const Step&, Transition t) {
             if (t == Transition::ToggleIgnored && c.Model().tag == 11)
                 c.Window().tag = 0;
         },
         {{StepKind::WriteTag, 11}, kToggle},
         "Tag is 0, the model says 11"},
        {"a failed timer start disarms",
         [](TrialModelCheck& c, const Step&, Transition t) {
             if (t == Transition::ArmWithoutTimer)
                 c.Window().caption = "start";
         },
         {{StepKind::TimerFails, 1}, kToggle},
         "caption is \"start\", the model says \"ready\""},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failure = FirstFailingSeed(kShortSessions, c.fault, nullptr);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->steps, c.shrunk) << failure->report;
        EXPECT_NE(failure->report.find(c.difference), std::string::npos) << failure->report;
        EXPECT_EQ(failure->report.rfind("seed ", 0), 0u) << failure->report;
    }
}

TEST(ModelCheck, ReportNamesEveryStepWithThePhaseItLeaves)
{
    const auto greenStaysOn = [](TrialModelCheck& c, const Step&, Transition t) {
        if (t == Transition::Green)
            c.Window().enabled = true;
    };
    const std::vector<Step> steps{kToggle, {StepKind::Advance, 2000}, kExpire, kToggle};

    const ShrunkFailure failure = ShrinkFailure("seed 7", steps, greenStaysOn);

    EXPECT_EQ(failure.report, "seed 7: 4 steps part from the model at step 3; shrunk to 2 that still do"
                              " (window created on a 1 GHz counter at 1000000 ticks):\n"
                              "    1  Toggle                             armed red, timer on 2000 ms\n"
                              "    2  Expire                             armed green\n"
                              "       differs: timer on is true, the model says false\n");
}

TEST(ShrinkSequence, LeavesOnlyTheStepsTheFailureNeedsInTheirOrder)
{
    // Fails when a Toggle comes somewhere before an Expire that comes before Tag := 11.
    const auto fails = [](std::span<const Step> s) {
        std::size_t want = 0;
        const Step needed[] = {kToggle, kExpire, {StepKind::WriteTag, 11}};
        for (const Step& step : s)
            if (want < 3 && step == needed[want])
                ++want;
        return want == 3;
    };
    std::vector<Step> steps;
    for (int i = 0; i < 20; ++i) {
        steps.push_back({StepKind::Advance, i});
        steps.push_back(i == 3 ? kToggle : i == 11 ? kExpire : i == 17 ? Step{StepKind::WriteTag, 11} : kExpire);
        steps.push_back(kToggle);
    }
    ASSERT_TRUE(fails(steps));

    EXPECT_EQ(ShrinkSequence(steps, fails), (std::vector<Step>{kToggle, kExpire, {StepKind::WriteTag, 11}}));
}

}  // namespace
