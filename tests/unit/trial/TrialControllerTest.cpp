/*
 * Drives TrialController through whole trials without a real window, timer or clock. One toggle
 * arms a trial, the timer's expiry turns the signal green, and the next toggle ends the trial with
 * a reaction time, or as a false start if it came on red. The fakes write their calls into one
 * shared journal, so tests can check the order across window and counter as well as the final
 * state. Time moves only when a test changes the counter or the clock.
 */
#include "FakeTrialWindow.h"
#include "TrialController.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// A controller on a fake window, counter and clock, with the 24-hour "%H:%M:%S" format.
class TrialControllerTest : public ::testing::Test {
protected:
    // FormCreate reads the counter's frequency, so it has to run before a trial is timed.
    TrialControllerTest() { controller.FormCreate(); }

    // Lets the pending foreperiod run out, as the window's timer would.
    void Expire()
    {
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_TRUE(window.enabled) << "no expiry is pending";
        controller.tmr1Timer();
    }

    // One measured trial: arm, green after the foreperiod, response `ticks` later.
    void MeasuredTrial(std::int64_t ticks)
    {
        controller.ToggleTrial();
        // The length of the wait does not enter the result, which counts ticks from the green
        // stamp alone.
        counter.now += 5'000'000'000;
        Expire();
        counter.now += ticks;
        controller.ToggleTrial();
    }

    // Declared first because the window and counter are built on it, and the controller on them;
    // members are initialised in this order.
    Journal journal;
    FakeTrialWindow window{journal};
    FakeCounter counter{journal};
    FakeClock clock;
    TrialController controller{window, counter, clock, TimeFormat{}};
};

TEST_F(TrialControllerTest, StartsWithZeroCountersAndReadsOnlyTheFrequencyAtCreation)
{
    // The fixture's own controller has already run FormCreate, so the state before it can be seen
    // only on a fresh one.
    Journal j;
    FakeTrialWindow w{j};
    FakeCounter c{j};
    c.frequency = 3'579'545;
    TrialController fresh{w, c, clock, TimeFormat{}};
    EXPECT_EQ(fresh.CounterFrequency(), 0);
    EXPECT_EQ(fresh.GreenCount(), 0);
    EXPECT_EQ(fresh.ResponseCount(), 0);

    fresh.FormCreate();
    EXPECT_EQ(fresh.CounterFrequency(), 3'579'545);
    EXPECT_EQ(j, (Journal{"frequency"}));
}

TEST_F(TrialControllerTest, ArmingWritesTheWindowInOrderAndEnablesTheTimerLast)
{
    journal.clear();
    controller.ToggleTrial();
    // The first random value is 2^-32, which adds nothing after rounding, hence exactly 2000. The
    // timer comes last, so an expiry finds the trial fully set up.
    EXPECT_EQ(journal, (Journal{"interval 2000", "color red", "caption ready", "tag 10", "timer on"}));

    // The next trial starts from a green stamp left over from this one, and clears it.
    Expire();
    controller.ToggleTrial();
    ASSERT_NE(controller.GreenCount(), 0);
    journal.clear();
    controller.ToggleTrial();
    EXPECT_EQ(journal, (Journal{"interval " + std::to_string(window.interval), "color red", "caption ready", "tag 10",
                                "timer on"}));
    // A stamp of 0 means not green yet; an old one left in place could let a press on red pass for
    // a measured reaction.
    EXPECT_EQ(controller.GreenCount(), 0);
}

TEST_F(TrialControllerTest, ExpiryStampsBeforeTurningGreenAndStopsTheTimer)
{
    controller.ToggleTrial();
    counter.now = 123'456'789;
    journal.clear();
    Expire();

    // Stamping comes first, so the reaction time includes whatever turning the window green takes.
    EXPECT_EQ(journal, (Journal{"count", "color green", "timer off"}));
    EXPECT_EQ(controller.GreenCount(), 123'456'789);
    // The tag stays armed through the green, so the next toggle is still handled as the response.
    EXPECT_EQ(window.tag, TrialController::kArmed);
    EXPECT_EQ(window.caption, "ready");
}

TEST_F(TrialControllerTest, ResponseOnGreenStampsFirstAndLogsTheReactionTime)
{
    controller.ToggleTrial();
    counter.now = 10'000'000'000;
    Expire();
    counter.now += 243'400'000;  // 243.4 ms at 1 GHz
    journal.clear();
    controller.ToggleTrial();

    // The counter is read before any window call, so the time spent redrawing is not added to the
    // reaction.
    EXPECT_EQ(journal,
              (Journal{"count", "timer off", "color silver", "caption start", "tag 0", "line 14:03:27 -> 243 ms"}));
    EXPECT_EQ(controller.ResponseCount(), 10'243'400'000);
}

// A response whose counter reading was taken where the key arrived, handed on later.
TEST_F(TrialControllerTest, ResponseFromAnEarlierReadingStampsThatReadingFirst)
{
    struct Case {
        const char* name;
        std::int64_t green;
        std::int64_t input;  // the reading handed in
        std::int64_t now;  // the counter when the toggle runs
        const char* line;
        std::int64_t greenAfter;
    };
    // The sign of input minus green, taken in wrapping 64-bit arithmetic, decides each case. Held
    // up: 243'400'000 ticks give 243 ms, not the 283 that the later counter would give. On red
    // across the wrap the difference is -201, although the input is the larger number; across the
    // wrap it is 300'001, although the input is the smaller.
    const Case cases[] = {
        {"held up 40 ms", 10'000'000'000, 10'243'400'000, 10'283'400'000, "14:03:27 -> 243 ms", 10'000'000'000},
        {"not held up", 10'000'000'000, 10'187'000'000, 10'187'000'000, "14:03:27 -> 187 ms", 10'000'000'000},
        {"in the green's own tick", 10'000'000'000, 10'000'000'000, 10'050'000'000, "14:03:27 -> 0 ms", 10'000'000'000},
        {"arrived on red, handed on after the green", 10'000'000'000, 9'990'000'000, 10'030'000'000,
         "14:03:27 -> nervnichaem?", 0},
        {"across the wrap", INT64_MAX - 100'000, INT64_MIN + 200'000, INT64_MIN + 40'200'000, "14:03:27 -> 0 ms",
         INT64_MAX - 100'000},
        {"on red across the wrap", INT64_MIN + 100, INT64_MAX - 100, INT64_MIN + 40'000'000, "14:03:27 -> nervnichaem?",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller.ToggleTrial();
        counter.now = c.green;
        Expire();
        counter.now = c.now;
        // Cleared after the expiry, whose own reading would otherwise appear in the journal as
        // "count".
        journal.clear();
        controller.ToggleTrialFrom(c.input);

        EXPECT_EQ(journal,
                  (Journal{"timer off", "color silver", "caption start", "tag 0", std::string("line ") + c.line}))
            << "the counter must not be read again";
        EXPECT_EQ(controller.ResponseCount(), c.input);
        EXPECT_EQ(controller.GreenCount(), c.greenAfter);
    }
}

TEST_F(TrialControllerTest, AnEarlierReadingServesOneToggleOnly)
{
    // Arming needs no reading; the response after it reads the counter itself.
    controller.ToggleTrialFrom(1'000);
    EXPECT_EQ(window.tag, TrialController::kArmed);
    counter.now = 5'000'000'000;
    Expire();
    counter.now += 300'000'000;
    controller.ToggleTrial();
    EXPECT_EQ(controller.ResponseCount(), 5'300'000'000);
    EXPECT_EQ(window.lines.back(), "14:03:27 -> 300 ms");

    // On red: a false start from the reading handed in.
    controller.ToggleTrial();
    controller.ToggleTrialFrom(5'400'000'000);
    EXPECT_EQ(controller.ResponseCount(), 5'400'000'000);
    EXPECT_EQ(window.lines.back(), "14:03:27 -> nervnichaem?");

    // Any other Tag: nothing, as with a fresh reading.
    window.tag = 5;
    journal.clear();
    controller.ToggleTrialFrom(6'000'000'000);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(controller.ResponseCount(), 5'400'000'000);
}

TEST_F(TrialControllerTest, ResponseOnRedIsAFalseStartAndTheSignalNeverTurnsGreen)
{
    controller.ToggleTrial();
    journal.clear();
    controller.ToggleTrial();

    // A false start reads the counter too, so ResponseCount is set even though no time is shown.
    EXPECT_EQ(journal, (Journal{"count", "timer off", "color silver", "caption start", "tag 0",
                                "line 14:03:27 -> nervnichaem?"}));
    EXPECT_FALSE(window.enabled) << "the foreperiod's expiry must be cancelled";
    EXPECT_EQ(window.color, clSilver);
}

TEST_F(TrialControllerTest, OtherTagValuesDoNothing)
{
    // Covers values beside the idle tag 0 and the armed tag 10, the negated 10 and both extremes,
    // so the tag has to be matched exactly and not by range or sign.
    for (const std::int32_t tag : {1, 5, 9, 11, -1, -10, 100, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(tag);
        window.tag = tag;
        journal.clear();
        controller.ToggleTrial();
        EXPECT_TRUE(journal.empty());
        EXPECT_EQ(window.tag, tag);
    }
    EXPECT_TRUE(window.lines.empty());
}

TEST_F(TrialControllerTest, ReactionTimeIsRoundedOnlyInTheText)
{
    struct Case {
        std::int64_t frequency;
        std::int64_t ticks;
        const char* text;
    };
    const Case cases[] = {
        {1'000'000'000, 243'400'000, "243"},
        {1'000'000'000, 2'500'000, "3"},  // n + 0.5 goes up
        {1'000'000'000, 0, "0"},  // response in the same tick as the green
        {1'000'000'000, 499'999, "0"},
        {1'000'000'000, 500'000, "1"},
        {1'000'000'000, 999'999'999'500'000, "1000000000"},  // a half carries through the nines
        {3'579'545, 3'579'545, "1000"},
        {3'579'545, 1'000, "0"},  // 0.279 ms
        {10'000'000, 15'000, "2"},  // 1.5 ms at a 10 MHz counter
        {1'000, 1, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        counter.frequency = c.frequency;
        // The frequency is taken over in FormCreate, so a changed one has no effect until this is
        // called again.
        controller.FormCreate();
        MeasuredTrial(c.ticks);
        // Ticks are divided by the frequency and shown in milliseconds: 15'000 at 10'000'000 Hz is
        // 1.5 ms and prints as 2. The 2.5 ms case prints 3, where RoundToInt's ties to even would
        // give 2.
        EXPECT_EQ(window.lines.back(), std::string("14:03:27 -> ") + c.text + " ms");
    }
}

TEST_F(TrialControllerTest, DifferenceIsTakenInSigned64BitEvenAcrossTheWrap)
{
    controller.ToggleTrial();
    counter.now = INT64_MAX - 100'000;
    Expire();
    counter.now = INT64_MIN + 200'000;  // 300,001 ticks later, across the wrap
    controller.ToggleTrial();
    // 300'001 ticks are about 0.3 ms. Comparing the raw readings would put the response before the
    // green.
    EXPECT_EQ(window.lines.back(), "14:03:27 -> 0 ms");
}

TEST_F(TrialControllerTest, ForeperiodsFollowTheSameSequenceFromEveryLaunch)
{
    // The generator from state 0: 1, 134775814, 3698175007, 870078620, ... scaled to 0..4000.
    const std::uint32_t expected[] = {2000, 2126, 5444, 2810, 3092, 4687, 3275, 2647, 3489, 3703};

    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE(launch);
        Journal j;
        FakeTrialWindow w{j};
        FakeCounter c{j};
        // A new controller stands for a new launch and must begin the sequence again, unaffected
        // by the fixture's controller or the previous pass.
        TrialController fresh{w, c, clock, TimeFormat{}};
        fresh.FormCreate();
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            fresh.ToggleTrial();
            EXPECT_EQ(w.interval, expected[i]) << "trial " << i;
            // Trials 0, 3, 6 and 9 end on red; if a false start skipped or repeated a draw, the
            // later intervals would no longer match.
            if (i % 3 == 0) {  // a false start has drawn its value too
                fresh.ToggleTrial();
                continue;
            }
            c.now += 1'000;
            fresh.tmr1Timer();
            c.now += 1'000;
            fresh.ToggleTrial();
        }
    }
}

TEST_F(TrialControllerTest, TwoQuickTogglesArmAndEndAsAFalseStart)
{
    controller.ToggleTrial();
    controller.ToggleTrial();
    controller.ToggleTrial();  // arms the next trial with the next foreperiod
    EXPECT_EQ(window.lines, (std::vector<std::string>{"14:03:27 -> nervnichaem?"}));
    // The second value of the sequence: arming draws one, and ending the false start draws none.
    EXPECT_EQ(window.interval, 2126u);
    EXPECT_EQ(window.color, clRed);
}

TEST_F(TrialControllerTest, LinesAccumulateInTheOrderTrialsEnded)
{
    MeasuredTrial(100'000'000);
    controller.ToggleTrial();
    controller.ToggleTrial();
    // Changed between trials, so the lines already written must keep their old time.
    clock.now = {9, 5, 0};
    MeasuredTrial(250'000'000);

    EXPECT_EQ(window.lines,
              (std::vector<std::string>{"14:03:27 -> 100 ms", "14:03:27 -> nervnichaem?", "09:05:00 -> 250 ms"}));
}

TEST_F(TrialControllerTest, TimerThatCannotStartLeavesTheTrialArmedRedUntilTheNextResponse)
{
    MeasuredTrial(100'000'000);  // leaves its green stamp behind
    ASSERT_NE(controller.GreenCount(), 0);
    // Makes enabling the timer throw. As that is the last step of arming, the colour, caption, tag
    // and cleared stamp are already in place when the exception leaves ToggleTrial.
    window.failTimer = true;
    try {
        controller.ToggleTrial();
        FAIL() << "enabling the timer should have thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Not enough timers available");
    }
    EXPECT_EQ(window.color, clRed);
    EXPECT_EQ(window.caption, "ready");
    EXPECT_EQ(window.tag, TrialController::kArmed);
    EXPECT_EQ(controller.GreenCount(), 0);
    EXPECT_FALSE(window.enabled) << "no expiry may be pending";

    window.failTimer = false;
    // The trial is armed with no green stamp, so this toggle ends it as a false start and brings
    // the controller back to idle without a special reset.
    controller.ToggleTrial();
    EXPECT_EQ(window.lines, (std::vector<std::string>{"14:03:27 -> 100 ms", "14:03:27 -> nervnichaem?"}));
    EXPECT_EQ(window.tag, TrialController::kIdle);
}

}  // namespace
