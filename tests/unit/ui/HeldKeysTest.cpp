#include "HeldKeys.h"
#include "ManualClocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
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
    std::vector<bool> comesBack;      // after 40 ms each, in order
};

class HeldKeysSequenceTest : public HeldKeysTest, public ::testing::WithParamInterface<Sequence> {};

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
    ::testing::Values(
        Sequence{"TwoEnterPresses", {kEnter, kEnter}, {true, true}},
        Sequence{"EnterPressedTwiceWithReleases", {kEnter, Release(kEnter), kEnter, Release(kEnter)}, {true, true, true, true}},
        Sequence{"HeldEnterRepeating",
                 {kEnter, Press(kEnter.key, 36, true), Press(kEnter.key, 36, true), Release(kEnter)},
                 {true, true, true, true}},
        Sequence{"FirstEnterKeptItsReleaseNot", {kEnter, Release(kEnter), kEnter, Release(kEnter)}, {false, true, true, true}},
        Sequence{"EnterKeptThenF5", {kEnter, kF5}, {false, true}},
        Sequence{"KeptRepeatBeforeAPress", {Press(kEnter.key, 36, true), Release(kEnter), kEnter}, {false, false, true}},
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

// The bridge gives up waiting after 100 ms (from 95 on its coarse timer) and hands on all it
// holds: with nothing known of the key, those copies are the screen reader's, the youngest
// too; keys held after are not.
TEST_F(HeldKeysTest, WhatTheBridgeHandsOnWhenItGivesUpIsTheScreenReaders)
{
    for (const std::int64_t answer : {95, 100, 150}) {
        SCOPED_TRACE(answer);
        HeldKeys fresh(counter);
        fresh.Held(kEnter, counter.now, true);
        After(20);
        fresh.Held(Release(kEnter), counter.now, false);
        After(20);
        fresh.Held(kEnter, counter.now, true);
        After(answer - 40);
        EXPECT_EQ(fresh.CameBack(kEnter).copy, Copy::ScreenReaders);
        EXPECT_EQ(fresh.CameBack(Release(kEnter)).copy, Copy::ScreenReaders);
        EXPECT_EQ(fresh.CameBack(kEnter).copy, Copy::ScreenReaders);  // held with the first
        // Once the late answers to those cannot come any more.
        After(HeldKeys::kLastCopyMs);
        const std::int64_t later = counter.now;
        fresh.Held(Release(kEnter), later, false);
        fresh.Held(kEnter, later, true);
        After(40);
        const HeldKeys::Returned after = fresh.CameBack(Release(kEnter));
        EXPECT_EQ(after.copy, Copy::Response);
        EXPECT_EQ(fresh.CameBack(kEnter).arrival, later);
    }
    Hold(kEnter);
    After(94);
    EXPECT_EQ(keys.CameBack(kEnter).copy, Copy::Response);
}

TEST_F(HeldKeysTest, AMousePressWaitsForTheKeyBeforeItAndActsAfter)
{
    const std::int64_t enter = Hold(kEnter);
    After(20);
    const std::int64_t mouse = counter.now;
    EXPECT_FALSE(keys.ActsAt(mouse));
    EXPECT_TRUE(keys.Due().empty());
    EXPECT_EQ(keys.NextDueMs(), 75);
    After(20);
    const HeldKeys::Returned returned = keys.CameBack(kEnter);
    EXPECT_EQ(returned.arrival, enter);
    EXPECT_TRUE(returned.before.empty());  // the key first
    EXPECT_EQ(keys.Due(), std::vector<std::int64_t>{mouse});
    EXPECT_EQ(keys.NextDueMs(), std::nullopt);
}

TEST_F(HeldKeysTest, AMousePressBehindAKeptKeyActsOnceTheKeyCannotComeBack)
{
    Hold(kEnter);
    After(30);
    const std::int64_t mouse = counter.now;
    EXPECT_FALSE(keys.ActsAt(mouse));
    After(64);
    EXPECT_TRUE(keys.Due().empty());
    EXPECT_EQ(keys.NextDueMs(), 1);
    After(1);
    EXPECT_EQ(keys.Due(), std::vector<std::int64_t>{mouse});
    // Should the key come back now, it is the screen reader's.
    EXPECT_EQ(keys.CameBack(kEnter).copy, Copy::ScreenReaders);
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

// A copy handed on when the bridge gave up acts as the screen reader last answered in time
// on that key: a screen reader busy with the keys before answers late.
TEST_F(HeldKeysTest, WhenTheBridgeGivesUpTheLastAnswerOnTheKeyDecides)
{
    const struct {
        const char* history;
        Copy copy;
    } cases[] = {{"", Copy::ScreenReaders},
                 {"through", Copy::Response},
                 {"kept", Copy::ScreenReaders},
                 {"through kept", Copy::ScreenReaders},
                 {"kept through", Copy::Response},
                 {"F5 through", Copy::ScreenReaders}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.history);
        HeldKeys fresh(counter);
        const std::string history = c.history;
        for (std::size_t at = 0; at < history.size();) {
            const std::size_t end = std::min(history.find(' ', at), history.size());
            const std::string answer = history.substr(at, end - at);
            at = end + 1;
            if (answer == "F5")
                continue;
            const HeldKeys::Key key = history.rfind("F5", 0) == 0 ? kF5 : kEnter;
            fresh.Held(key, counter.now, true);
            fresh.Held(Release(key), counter.now, false);
            After(40);
            if (answer == "through") {
                EXPECT_EQ(fresh.CameBack(key).copy, Copy::Response);
            }
            EXPECT_EQ(fresh.CameBack(Release(key)).copy, Copy::Response);
        }
        const std::int64_t repeat = counter.now;
        fresh.Held(Press(kEnter.key, 36, true), repeat, true);
        const std::int64_t mouse = counter.now + 20 * kMs;
        counter.now = mouse;
        EXPECT_FALSE(fresh.ActsAt(mouse));
        // Behind a key that may still act when the bridge gives up, a press waits longer.
        EXPECT_EQ(fresh.NextDueMs(), c.copy == Copy::Response ? 130 : 75);
        After(80);
        const HeldKeys::Returned returned = fresh.CameBack(Press(kEnter.key, 36, true));
        EXPECT_EQ(returned.copy, c.copy);
        EXPECT_EQ(returned.arrival, c.copy == Copy::Response ? repeat : 0);
        EXPECT_EQ(fresh.Due(), std::vector<std::int64_t>{mouse});
    }
}

// After giving up, the bridge applies each late answer to whatever it holds at the front
// then: a young copy may come on another key's answer, so it goes by the last answer in time
// on its key until those late answers cannot come, and teaches nothing.
TEST_F(HeldKeysTest, AfterTheBridgeGivesUpCopiesGoByTheLastAnswerInTimeForAWhile)
{
    // Enter kept in time: its release comes back and the press does not.
    Hold(kEnter);
    Hold(Release(kEnter));
    After(40);
    EXPECT_EQ(keys.CameBack(Release(kEnter)).copy, Copy::Response);
    // A held Enter given up on, with a press held along with it.
    Hold(Press(kEnter.key, 36, true));
    After(60);
    const std::int64_t along = Hold(Press(kEnter.key, 36, true));
    After(40);
    EXPECT_EQ(keys.CameBack(Press(kEnter.key, 36, true)).copy, Copy::ScreenReaders);
    // A press held after, handed on young by a late answer meant for the one before.
    Hold(kEnter);
    After(10);
    EXPECT_EQ(keys.CameBack(Press(kEnter.key, 36, true)).copy, Copy::ScreenReaders);
    EXPECT_EQ(keys.CameBack(kEnter).copy, Copy::ScreenReaders);
    // Once no late answer can come, a copy in time is the screen reader's answer again.
    counter.now = along + HeldKeys::kLastCopyMs * kMs;
    const std::int64_t fresh = Hold(kEnter);
    After(40);
    const HeldKeys::Returned returned = keys.CameBack(kEnter);
    EXPECT_EQ(returned.copy, Copy::Response);
    EXPECT_EQ(returned.arrival, fresh);
}

TEST_F(HeldKeysTest, AMousePressWaitsOnlyForPressesThatMayStillAct)
{
    Hold(Release(kEnter));
    Hold(kA, false);
    After(10);
    EXPECT_TRUE(keys.ActsAt(counter.now));
    Hold(kEnter);
    After(100);
    EXPECT_TRUE(keys.ActsAt(counter.now));
    // A later press waits behind one already waiting.
    Hold(kEnter);
    After(5);
    const std::int64_t first = counter.now;
    EXPECT_FALSE(keys.ActsAt(first));
    const std::int64_t second = counter.now;
    EXPECT_FALSE(keys.ActsAt(second));
    After(10);
    const HeldKeys::Returned returned = keys.CameBack(kEnter);
    EXPECT_EQ(returned.copy, Copy::ScreenReaders);  // the one held 110 ms ago: given up
    EXPECT_TRUE(returned.before.empty());
    const HeldKeys::Returned own = keys.CameBack(kEnter);
    EXPECT_EQ(own.copy, Copy::ScreenReaders);  // handed on with it
    EXPECT_TRUE(own.before.empty());           // they came after it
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
