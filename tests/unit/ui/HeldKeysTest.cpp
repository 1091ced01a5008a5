#include "HeldKeys.h"
#include "ManualClocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace {

using Copy = HeldKeys::Copy;

constexpr std::int64_t kMs = 1000;  // the manual counter's ticks

HeldKeys::Key Press(int key, std::uint32_t scanCode, bool autoRepeat = false)
{
    return {true, key, scanCode, 0xff0d, 0, autoRepeat};
}

HeldKeys::Key Release(HeldKeys::Key press)
{
    press.press = false;
    return press;
}

const HeldKeys::Key kEnter = Press(0x01000004, 36);
const HeldKeys::Key kF5 = Press(0x01000034, 71);
const HeldKeys::Key kA = Press(0x41, 38);

class HeldKeysTest : public ::testing::Test {
protected:
    ManualCounter counter;
    HeldKeys keys{counter};

    // The bridge takes the event now.
    std::int64_t Hold(const HeldKeys::Key& key, bool responds = true)
    {
        keys.Held(key, counter.now, responds && key.press);
        return counter.now;
    }
    void After(std::int64_t ms) { counter.now += ms * kMs; }
};

// The bridge's queue in the order the events came, and which of them come back: each copy
// must carry its own event's arrival, whatever was kept before it.
struct Sequence {
    const char* name;
    std::vector<HeldKeys::Key> held;  // 20 ms apart
    std::vector<bool> comesBack;  // after 40 ms each, in order
};

void PrintTo(const Sequence& sequence, std::ostream* out)
{
    *out << sequence.name;
}

class HeldKeysSequenceTest : public HeldKeysTest, public ::testing::WithParamInterface<Sequence> { };

TEST_P(HeldKeysSequenceTest, EachCopyCarriesItsOwnArrival)
{
    const Sequence& s = GetParam();
    std::vector<std::int64_t> arrivals;
    for (const HeldKeys::Key& key : s.held) {
        arrivals.push_back(Hold(key));
        After(20);
    }
    After(20);
    for (std::size_t i = 0; i < s.held.size(); ++i) {
        if (!s.comesBack[i])
            continue;
        counter.now = arrivals[i] + 40 * kMs;
        const HeldKeys::Returned returned = keys.CameBack(s.held[i]);
        EXPECT_EQ(returned.copy, Copy::Response) << i;
        EXPECT_EQ(returned.arrival, arrivals[i]) << i;
    }
    // Nothing is left to come back.
    for (const HeldKeys::Key& key : s.held)
        EXPECT_EQ(keys.CameBack(key).copy, Copy::NotHeld);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, HeldKeysSequenceTest,
    ::testing::Values(Sequence{"TwoEnterPresses", {kEnter, kEnter}, {true, true}},
                      Sequence{"EnterPressedTwiceWithReleases",
                               {kEnter, Release(kEnter), kEnter, Release(kEnter)},
                               {true, true, true, true}},
                      Sequence{"HeldEnterRepeating",
                               {kEnter, Press(kEnter.key, 36, true), Press(kEnter.key, 36, true), Release(kEnter)},
                               {true, true, true, true}},
                      Sequence{"FirstEnterKeptItsReleaseNot",
                               {kEnter, Release(kEnter), kEnter, Release(kEnter)},
                               {false, true, true, true}},
                      Sequence{"EnterKeptThenF5", {kEnter, kF5}, {false, true}},
                      Sequence{"KeptRepeatBeforeAPress",
                               {Press(kEnter.key, 36, true), Release(kEnter), kEnter},
                               {false, false, true}},
                      Sequence{"OtherKeysBetween", {kEnter, kA, Release(kA), kEnter}, {true, false, true, true}}),
    [](const auto& info) { return info.param.name; });

TEST_F(HeldKeysTest, ACopyLikeNoHeldEventWasNotHeld)
{
    Hold(kEnter);
    After(40);
    EXPECT_EQ(keys.CameBack(kF5).copy, Copy::NotHeld);
    EXPECT_EQ(keys.CameBack(Press(kEnter.key, 36, true)).copy, Copy::NotHeld);
    // And it takes nothing away from the held key.
    EXPECT_EQ(keys.CameBack(kEnter).copy, Copy::Response);
}

// The bridge warns that it gives up, then hands on all it holds: with nothing known of the
// key, those copies are the screen reader's, the youngest too; keys held after the warning
// are not, nor copies handed on before it.
TEST_F(HeldKeysTest, WhatTheBridgeHandsOnWhenItGivesUpIsTheScreenReaders)
{
    const std::int64_t letThrough = Hold(kF5);
    After(20);
    Hold(kEnter);
    After(20);
    Hold(Release(kEnter), false);
    After(20);
    Hold(kEnter);
    After(60);
    const std::uint64_t mark = keys.GivingUp();
    const std::int64_t after = Hold(kA, false);  // as the bridge warns, before the copies come
    // Let through before the warning, its copy comes back before the mark.
    EXPECT_EQ(keys.CameBack(kF5).arrival, letThrough);
    keys.GaveUp(mark);
    EXPECT_EQ(keys.CameBack(kEnter).copy, Copy::ScreenReaders);
    EXPECT_EQ(keys.CameBack(Release(kEnter)).copy, Copy::ScreenReaders);
    EXPECT_EQ(keys.CameBack(kEnter).copy, Copy::ScreenReaders);
    // Once the open questions on those cannot be answered any more, a copy is certain again.
    After(HeldKeys::kAnswerMs);
    const HeldKeys::Returned returned = keys.CameBack(kA);
    EXPECT_EQ(returned.copy, Copy::Response);
    EXPECT_EQ(returned.arrival, after);
}

// However long a key waits behind others, a copy without a warning before it is the screen
// reader's answer: a slow screen reader with a queue of keys is no give-up.
TEST_F(HeldKeysTest, ACopyLateWithoutAWarningIsAResponse)
{
    std::vector<std::int64_t> arrivals;
    for (int i = 0; i < 8; ++i) {
        arrivals.push_back(Hold(i % 2 ? Release(kA) : kA, false));
        After(2);
    }
    After(320);
    for (int i = 0; i < 8; ++i) {
        const HeldKeys::Returned returned = keys.CameBack(i % 2 ? Release(kA) : kA);
        EXPECT_EQ(returned.copy, Copy::Response) << i;
        EXPECT_EQ(returned.arrival, arrivals[i]) << i;
    }
}

TEST_F(HeldKeysTest, AMousePressWaitsForTheKeyBeforeItAndActsAfter)
{
    const std::int64_t enter = Hold(kEnter);
    After(20);
    const std::int64_t mouse = counter.now;
    EXPECT_FALSE(keys.ActsAt(mouse));
    EXPECT_TRUE(keys.Due().empty());
    EXPECT_EQ(keys.NextDueMs(), 130);
    After(20);
    const HeldKeys::Returned returned = keys.CameBack(kEnter);
    EXPECT_EQ(returned.arrival, enter);
    EXPECT_TRUE(returned.before.empty());  // the key first
    EXPECT_EQ(keys.Due(), std::vector<std::int64_t>{mouse});
    EXPECT_EQ(keys.NextDueMs(), std::nullopt);
}

// Behind a key the screen reader keeps, a press acts once the key can no longer come back as
// a response: when the bridge gives up on it, or when its answer is overdue.
TEST_F(HeldKeysTest, AMousePressBehindAKeptKeyActsOnceTheKeyCannotComeBack)
{
    for (const bool warned : {false, true}) {
        SCOPED_TRACE(warned);
        HeldKeys fresh(counter);
        fresh.Held(kEnter, counter.now, true);
        After(30);
        const std::int64_t mouse = counter.now;
        EXPECT_FALSE(fresh.ActsAt(mouse));
        After(70);
        if (warned) {
            fresh.GaveUp(fresh.GivingUp());
        } else {
            EXPECT_TRUE(fresh.Due().empty());
            After(49);
            EXPECT_EQ(fresh.NextDueMs(), 1);
            After(1);
        }
        EXPECT_EQ(fresh.Due(), std::vector<std::int64_t>{mouse});
        After(1000);
    }
}

TEST_F(HeldKeysTest, AMousePressBehindAKeptKeyActsBeforeTheKeyAfterIt)
{
    Hold(kEnter);
    After(20);
    const std::int64_t mouse = counter.now;
    EXPECT_FALSE(keys.ActsAt(mouse));
    After(20);
    const std::int64_t f5 = Hold(kF5);
    After(40);
    const HeldKeys::Returned returned = keys.CameBack(kF5);
    EXPECT_EQ(returned.before, std::vector<std::int64_t>{mouse});
    EXPECT_EQ(returned.arrival, f5);
}

// What a give-up hands on acts as the screen reader last answered in time on its key: one
// that takes 40 ms a key answers late on a key queued behind another. Until the questions
// left open by the give-up can no longer be answered, each taking whatever the bridge holds
// at the front then, any copy goes by that answer too, and teaches nothing.
TEST_F(HeldKeysTest, AfterAGiveUpCopiesGoByTheLastAnswerInTime)
{
    const struct {
        const char* name;
        std::vector<bool> answers;  // the answers in time on Enter before, oldest first
        Copy copy;
    } cases[] = {{"nothing known", {}, Copy::ScreenReaders},
                 {"let through", {true}, Copy::Response},
                 {"kept", {false}, Copy::ScreenReaders},
                 {"let through, then kept", {true, false}, Copy::ScreenReaders},
                 {"kept, then let through", {false, true}, Copy::Response}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldKeys fresh(counter);
        for (const bool letThrough : c.answers) {
            fresh.Held(kEnter, counter.now, true);
            fresh.Held(Release(kEnter), counter.now, false);
            After(40);
            if (letThrough) {
                EXPECT_EQ(fresh.CameBack(kEnter).copy, Copy::Response);
            }
            EXPECT_EQ(fresh.CameBack(Release(kEnter)).copy, Copy::Response);
        }
        // Enter given up on, with its release, whose question stays open.
        const std::int64_t press = counter.now;
        fresh.Held(kEnter, press, true);
        const std::int64_t release = counter.now + 20 * kMs;
        counter.now = release;
        fresh.Held(Release(kEnter), release, false);
        After(80);
        fresh.GaveUp(fresh.GivingUp());
        const HeldKeys::Returned givenUp = fresh.CameBack(kEnter);
        EXPECT_EQ(givenUp.copy, c.copy);
        EXPECT_EQ(givenUp.arrival, c.copy == Copy::Response ? press : 0);
        EXPECT_EQ(fresh.CameBack(Release(kEnter)).copy, c.answers.empty() ? Copy::ScreenReaders : Copy::Response);
        // An Enter held now comes back, on its own answer or the open one.
        const std::int64_t enter = counter.now;
        fresh.Held(kEnter, enter, true);
        After(40);
        const HeldKeys::Returned returned = fresh.CameBack(kEnter);
        EXPECT_EQ(returned.copy, c.copy);
        EXPECT_EQ(returned.arrival, c.copy == Copy::Response ? enter : 0);
        // It taught nothing: once no open answer can come, a copy is certain again.
        counter.now = release + HeldKeys::kAnswerMs * kMs;
        fresh.Held(kEnter, counter.now, true);
        After(40);
        EXPECT_EQ(fresh.CameBack(kEnter).copy, Copy::Response);
        After(1000);
    }
}

// The screen reader decides by the key, not by whether it repeats: its last answer in time on
// a press holds for the repeats of that press after a give-up, and the other way round.
TEST_F(HeldKeysTest, AnAnswerOnAKeyHoldsForItsRepeatsToo)
{
    const HeldKeys::Key repeat = Press(kEnter.key, 36, true);
    const struct {
        const char* name;
        HeldKeys::Key answered, givenUp;
    } cases[] = {{"answered on the press, a repeat given up on", kEnter, repeat},
                 {"answered on a repeat, the press given up on", repeat, kEnter}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldKeys fresh(counter);
        fresh.Held(c.answered, counter.now, true);
        After(40);
        ASSERT_EQ(fresh.CameBack(c.answered).copy, Copy::Response);
        const std::int64_t held = counter.now;
        fresh.Held(c.givenUp, held, true);
        After(100);
        fresh.GaveUp(fresh.GivingUp());
        const HeldKeys::Returned returned = fresh.CameBack(c.givenUp);
        EXPECT_EQ(returned.copy, Copy::Response);
        EXPECT_EQ(returned.arrival, held);
        After(1000);
    }
}

// A give-up is about what the bridge held as it warned: a key that came in after the warning
// but before the give-up is handled leaves no question open, and its own copy, let through in
// time once the given-up key's wait is over, is certain.
TEST_F(HeldKeysTest, AKeyHeldAfterTheWarningIsNotPartOfTheGiveUp)
{
    const std::int64_t givenUp = Hold(kF5);
    After(100);
    const std::uint64_t mark = keys.GivingUp();
    const std::int64_t after = Hold(kEnter);
    keys.GaveUp(mark);
    EXPECT_EQ(keys.CameBack(kF5).copy, Copy::ScreenReaders);
    // Past the given-up key's wait, well within the later key's.
    counter.now = givenUp + (HeldKeys::kAnswerMs + 10) * kMs;
    const HeldKeys::Returned returned = keys.CameBack(kEnter);
    EXPECT_EQ(returned.copy, Copy::Response);
    EXPECT_EQ(returned.arrival, after);
}

// The waiting press's timer, in whole milliseconds, never fires before the press is free, nor
// a millisecond after, wherever in a millisecond the key came in.
TEST_F(HeldKeysTest, TheWaitingTimerFiresOnceThePressIsFree)
{
    for (const std::int64_t ticks : {1, 500, 999, 1000}) {
        SCOPED_TRACE(ticks);
        HeldKeys fresh(counter);
        const std::int64_t enter = counter.now;
        fresh.Held(kEnter, enter, true);
        counter.now += ticks;
        const std::int64_t mouse = counter.now;
        ASSERT_FALSE(fresh.ActsAt(mouse));
        const std::optional<std::int64_t> due = fresh.NextDueMs();
        ASSERT_TRUE(due);
        counter.now = mouse + (*due - 1) * kMs;
        EXPECT_TRUE(fresh.Due().empty()) << "free a millisecond early";
        counter.now = mouse + *due * kMs;
        EXPECT_EQ(fresh.Due(), std::vector<std::int64_t>{mouse});
        After(1000);
    }
}

TEST_F(HeldKeysTest, AMousePressWaitsOnlyForPressesThatMayStillAct)
{
    Hold(Release(kEnter));
    Hold(kA, false);
    After(10);
    EXPECT_TRUE(keys.ActsAt(counter.now));
    Hold(kEnter);
    After(HeldKeys::kAnswerMs);
    EXPECT_TRUE(keys.ActsAt(counter.now));
    // A later press waits behind one already waiting.
    Hold(kEnter);
    After(5);
    const std::int64_t first = counter.now;
    EXPECT_FALSE(keys.ActsAt(first));
    const std::int64_t second = counter.now;
    EXPECT_FALSE(keys.ActsAt(second));
    keys.GaveUp(keys.GivingUp());
    const HeldKeys::Returned returned = keys.CameBack(kEnter);
    EXPECT_EQ(returned.copy, Copy::ScreenReaders);  // the first Enter, the one given up on
    EXPECT_TRUE(returned.before.empty());
    const HeldKeys::Returned own = keys.CameBack(kEnter);
    EXPECT_EQ(own.copy, Copy::ScreenReaders);  // handed on with it
    EXPECT_TRUE(own.before.empty());  // they came after it
    EXPECT_EQ(keys.Due(), (std::vector<std::int64_t>{first, second}));
}

TEST_F(HeldKeysTest, HeldEventsAreForgottenWhenNoneCanComeBack)
{
    Hold(kEnter);
    After(HeldKeys::kForgetMs);
    EXPECT_EQ(keys.CameBack(kEnter).copy, Copy::NotHeld);
    for (std::size_t i = 0; i <= HeldKeys::kMostHeld; ++i)
        Hold(Press(kA.key, static_cast<std::uint32_t>(i)), false);
    EXPECT_EQ(keys.CameBack(Press(kA.key, 0)).copy, Copy::NotHeld);
    EXPECT_EQ(keys.CameBack(Press(kA.key, 1)).copy, Copy::Response);
}

}  // namespace
