#include "FrameClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <ostream>
#include <vector>

namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kRefresh = 16'666'667;

// A deterministic generator, so every run sees the same compositor.
struct Random {
    std::uint64_t state;
    std::uint64_t Next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 33;
    }
    // Uniform in [low, high).
    std::int64_t Between(std::int64_t low, std::int64_t high)
    {
        return low + static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(high - low));
    }
};

// The same number for the same frame, whoever asks: a slow frame is slow for every commit.
std::uint64_t FrameHash(std::uint64_t seed, std::int64_t frame)
{
    Random r{seed ^ (static_cast<std::uint64_t>(frame) * 0x9E3779B97F4A7C15ull)};
    r.Next();
    return r.Next();
}

// A compositor whose frames are on a grid a refresh apart: a commit goes into the frame of
// the first grid point it comes at least `lead` before (after it, for a negative lead),
// presented `offset` after that point; a share of frames are slow and need `slow` more.
// Presentation times may jitter. Without a grid it presents each commit soon after it.
// One that schedules from its latest frame aims each frame at a refresh or more after that
// one, at least half a refresh after the commit, and starts it seven eighths of a refresh
// before that, or at once where that moment has passed; a frame is presented `renderNs` after
// it starts, and that is its latest.
struct Compositor {
    std::int64_t refreshNs = kRefresh;
    std::int64_t originNs = 1'000 * kMs;  // a grid point
    std::int64_t leadNs = 0;
    std::int64_t offsetNs = 0;
    int slowPercent = 0;
    std::int64_t slowNs = 0;
    std::int64_t jitterNs = 0;  // presentations up to this much late
    bool grid = true;
    bool fromLatest = false;
    std::int64_t renderNs = 2'500'000;
    // What a frame started at once for a commit takes more, up to: the compositor wakes for
    // the commit and reads it first, where a frame started on its timer had it read already.
    std::int64_t wakeNs = 0;
    // What a frame that carries the window's repaint takes more: a compositor that paints
    // in software takes milliseconds over a window, none over a pixel.
    std::int64_t windowRenderNs = 0;
    // The share of commits that wait a frame more, for another client's frame in progress.
    int busyPercent = 0;
    std::int64_t latestNs = 0;  // the latest frame presented
    std::uint64_t seed = 7;

    static std::int64_t FloorDivide(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

    std::int64_t NeededLead(std::int64_t frame) const
    {
        return leadNs + (static_cast<int>(FrameHash(seed, frame) % 100) < slowPercent ? slowNs : 0);
    }

    // When a commit at commitNs is presented; the same answer for the same moment.
    std::int64_t Present(std::int64_t commitNs, int busyFrames = 0) const
    {
        if (!grid)
            return commitNs + 2 * kMs + static_cast<std::int64_t>(FrameHash(seed, commitNs) % 400'000);
        if (fromLatest) {
            if (static_cast<int>(FrameHash(seed + 2, commitNs) % 100) < busyPercent)
                ++busyFrames;
            const std::int64_t frames =
                std::max<std::int64_t>(1, FloorDivide(commitNs + refreshNs / 2 - latestNs + refreshNs - 1, refreshNs));
            const std::int64_t start = latestNs + (frames + busyFrames) * refreshNs - refreshNs * 7 / 8;
            const std::int64_t jitter =
                jitterNs
                    ? static_cast<std::int64_t>(FrameHash(seed + 1, commitNs) % static_cast<std::uint64_t>(jitterNs))
                    : 0;
            const std::int64_t woken =
                commitNs > start && wakeNs
                    ? static_cast<std::int64_t>(FrameHash(seed + 3, commitNs) % static_cast<std::uint64_t>(wakeNs))
                    : 0;
            return std::max(commitNs, start) + renderNs + jitter + woken;
        }
        std::int64_t frame = FloorDivide(commitNs - originNs, refreshNs);
        while (originNs + frame * refreshNs - commitNs < NeededLead(frame))
            ++frame;
        frame += busyFrames;
        const std::int64_t jitter =
            jitterNs ? static_cast<std::int64_t>(FrameHash(seed + 1, frame) % static_cast<std::uint64_t>(jitterNs)) : 0;
        return originNs + frame * refreshNs + offsetNs + jitter;
    }

    // From the first grid point after atNs on, another refresh.
    void ChangeRefresh(std::int64_t atNs, std::int64_t newRefreshNs)
    {
        originNs += (FloorDivide(atNs - originNs, refreshNs) + 1) * refreshNs;
        refreshNs = newRefreshNs;
    }
};

void Report(FrameClock& clock, Compositor& compositor, std::int64_t commitNs, std::int64_t presentedNs)
{
    clock.Presented(clock.Committed(commitNs), {presentedNs, compositor.refreshNs});
    compositor.latestNs = std::max(compositor.latestNs, presentedNs);
}

// Commits at moments spread over the frame, as the program's own commits fall, each answered,
// every third held up two or three frames by a busy compositor. (One frame held now and then
// looks to the clock like a slow frame, and it may well not hold then.)
void Feed(FrameClock& clock, Compositor& compositor, std::int64_t& nowNs, int commits)
{
    std::uint32_t seed = 12345;
    for (int i = 0; i < commits; ++i) {
        seed = seed * 1103515245u + 12345u;
        nowNs += 300 * kMs + static_cast<std::int64_t>(seed % 1'000'000u) * 97;
        Report(clock, compositor, nowNs, compositor.Present(nowNs, i % 3 == 0 ? 2 + i % 2 : 0));
    }
}

// What the lock did to the greens of a run of trials, each against the same green unheld.
struct Greens {
    int shown = 0;
    int held = 0;  // expiries moved from their due moment
    int later = 0;  // presented a frame or more later than unheld
    std::int64_t shortestWaitNs = INT64_MAX;  // held commit to presented
    std::int64_t longestWaitNs = 0;
    std::vector<std::int64_t> waitsNs;  // each green's commit to presented
    std::int64_t costNs = 0;  // presented minus presented unheld, all greens
};

// The share of waits within 1.5 ms of their median.
double NearMedian(std::vector<std::int64_t> waits)
{
    std::sort(waits.begin(), waits.end());
    const std::int64_t median = waits[waits.size() / 2];
    const auto near =
        std::count_if(waits.begin(), waits.end(), [&](std::int64_t w) { return std::abs(w - median) <= 1'500'000; });
    return static_cast<double>(near) / static_cast<double>(waits.size());
}

// Trials as the window runs them: the red at a moment of the user's (with the window's own
// commit for the caption), the green at the foreperiod's expiry, the end at the response.
// Our own thread commits a held green up to `wakeNs` after the moment chosen.
Greens RunTrials(FrameClock& clock, Compositor& compositor, std::int64_t& nowNs, int trials, std::uint64_t seed,
                 std::int64_t wakeNs = 0, bool lock = true)
{
    Random random{seed};
    Greens greens;
    for (int trial = 0; trial < trials; ++trial) {
        nowNs += random.Between(400 * kMs, 800 * kMs);
        const std::int64_t redPresented = compositor.Present(nowNs) + compositor.windowRenderNs;
        Report(clock, compositor, nowNs, redPresented);
        clock.FramePresented({redPresented, compositor.refreshNs});

        const std::int64_t due = nowNs + random.Between(2'000 * kMs, 6'000 * kMs);
        const std::int64_t unheld = compositor.Present(due);
        const std::int64_t at = lock ? clock.Align(due) : due;
        EXPECT_GE(at, due);
        EXPECT_LT(at - due, compositor.refreshNs);
        const std::int64_t commit = at + (at != due && wakeNs ? random.Between(0, wakeNs) : 0);
        const std::int64_t presented = compositor.Present(commit);
        Report(clock, compositor, commit, presented);
        ++greens.shown;
        if (at != due) {
            ++greens.held;
            greens.shortestWaitNs = std::min(greens.shortestWaitNs, presented - at);
            greens.longestWaitNs = std::max(greens.longestWaitNs, presented - at);
        }
        greens.later += presented > unheld + compositor.refreshNs / 2;
        greens.waitsNs.push_back(presented - commit);
        greens.costNs += presented - unheld;

        nowNs = presented + random.Between(200 * kMs, 300 * kMs);
        Report(clock, compositor, nowNs, compositor.Present(nowNs));
    }
    return greens;
}

struct Simulated {
    const char* name;
    Compositor compositor;
    std::int64_t wakeNs;
    // The most greens presented later than unheld, and the fewest the lock holds, in percent.
    int mostLaterPercent;
    int fewestHeldPercent;
    int mostHeldPercent;
};

void PrintTo(const Simulated& s, std::ostream* out)
{
    *out << s.name;
}

class SimulatedCompositors : public testing::TestWithParam<Simulated> { };

// Over 300 trials the lock costs few greens a frame, and holds where it can do so safely:
// on compositors of a few seeds each.
TEST_P(SimulatedCompositors, TheLockSeldomCostsAFrame)
{
    for (const std::uint64_t seed : {99u, 1234u, 777u, 31u, 2025u}) {
        SCOPED_TRACE(seed);
        Compositor compositor = GetParam().compositor;
        compositor.seed = seed;
        FrameClock clock;
        std::int64_t now = 2'000 * kMs;
        const Greens greens = RunTrials(clock, compositor, now, 300, seed, GetParam().wakeNs);
        EXPECT_LE(greens.later * 100, GetParam().mostLaterPercent * greens.shown) << greens.later << " later";
        EXPECT_GE(greens.held * 100, GetParam().fewestHeldPercent * greens.shown) << greens.held << " held";
        EXPECT_LE(greens.held * 100, GetParam().mostHeldPercent * greens.shown) << greens.held << " held";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Compositors, SimulatedCompositors,
    testing::Values(
        // A steady grid: the lock holds nearly every green once learned.
        Simulated{"FixedGrid", {.leadNs = 2 * kMs, .offsetNs = 500'000}, 0, 5, 90, 100},
        // Presentation times and our own wake-ups that jitter: the lead learned is less sure.
        Simulated{
            "FixedGridJitter", {.leadNs = 2 * kMs, .offsetNs = 500'000, .jitterNs = 600'000}, 300'000, 4, 45, 100},
        Simulated{
            "FivePercentSlowFrames", {.leadNs = 2 * kMs, .slowPercent = 5, .slowNs = 6 * kMs}, 100'000, 5, 0, 100},
        Simulated{
            "TwentyPercentSlowFrames", {.leadNs = 2 * kMs, .slowPercent = 20, .slowNs = 8 * kMs}, 100'000, 5, 0, 100},
        // Holds what would wait for the next frame anyway; not what starts one at once.
        Simulated{"SchedulesFromItsLatestFrame", {.jitterNs = 300'000, .fromLatest = true}, 100'000, 5, 40, 80},
        // Presents soon after any commit: holding could only delay the green.
        Simulated{"NoGrid", {.grid = false}, 0, 0, 0, 0},
        // A deadline over half the refresh before the frame: no holding either.
        Simulated{"LongLead", {.leadNs = 10 * kMs}, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<Simulated>& info) { return info.param.name; });

// A refresh that changes mid-run: the lock learns it anew, never holds an expiry by a refresh
// of either, and costs few greens.
TEST(FrameClock, ARefreshThatChangesIsLearnedAnew)
{
    struct Change {
        const char* what;
        std::int64_t toNs;
    };
    for (const Change change : {Change{"to 144 Hz", 6'944'444}, Change{"to 30 Hz", 33'333'333}}) {
        SCOPED_TRACE(change.what);
        Compositor compositor{.leadNs = 1 * kMs, .offsetNs = 300'000};
        FrameClock clock;
        std::int64_t now = 2'000 * kMs;
        RunTrials(clock, compositor, now, 60, 5);
        ASSERT_TRUE(clock.Known());
        compositor.ChangeRefresh(now, change.toNs);
        // Learned on the new refresh within a few trials, from its own outcomes alone.
        RunTrials(clock, compositor, now, 8, 6);
        EXPECT_TRUE(clock.Known());
        const Greens after = RunTrials(clock, compositor, now, 100, 7);
        EXPECT_LE(after.later * 100, 5 * after.shown);
        EXPECT_GE(after.held * 100, 80 * after.shown);
        EXPECT_LT(after.longestWaitNs, change.toNs);
        EXPECT_TRUE(clock.Known());
    }
}

// A compositor that schedules each frame from its latest one presents a green soon after its
// commit where the commit starts a frame at once, and up to most of a refresh later where it
// waits for the next start. Held to just before a start, the greens that would wait anyway
// are presented as soon as unheld, after the same short wait as those that start one at
// once; unheld, the wait spreads over the frame. So too where the red's frame, which carries
// the window's repaint, takes longer. Where commits now and then wait for another client's
// frame, holding still costs nothing; the lock lets go for a while after each held commit
// that waited (it looks like a deadline missed), so the spread is not the same there. Where
// a frame started at once takes longer than one started on time, as where the compositor
// first wakes for the commit, the held greens must still be those that wait: held into the
// stretch that starts frames at once, their slower frames would set the grid later and
// later.
TEST(FrameClock, FramesScheduledFromTheLatestWaitTheSameWithoutCost)
{
    struct Variant {
        const char* what;
        std::int64_t windowRenderNs;
        int busyPercent;
        bool steady;
        std::int64_t renderNs = 2'500'000;
        std::int64_t wakeNs = 0;
    };
    for (const Variant v : {Variant{"quiet", 0, 0, true}, Variant{"the window's repaint", 8 * kMs, 0, true},
                            Variant{"another client's frames", 0, 4, false},
                            Variant{"frames started at once slower", 8 * kMs, 0, true, 900'000, 3'500'000}}) {
        for (const std::int64_t refreshNs : {kRefresh, 2 * kRefresh, std::int64_t{6'944'444}}) {
            for (const std::uint64_t seed : {3u, 58u, 901u}) {
                SCOPED_TRACE(testing::Message() << v.what << ", refresh " << refreshNs << ", seed " << seed);
                const Compositor model{.refreshNs = refreshNs,
                                       .jitterNs = 300'000,
                                       .fromLatest = true,
                                       .renderNs = v.renderNs,
                                       .wakeNs = v.wakeNs,
                                       .windowRenderNs = v.windowRenderNs,
                                       .busyPercent = v.busyPercent,
                                       .seed = seed};
                Compositor compositor = model;
                FrameClock clock;
                std::int64_t now = 2'000 * kMs;
                RunTrials(clock, compositor, now, 40, seed, 100'000);
                const Greens locked = RunTrials(clock, compositor, now, 200, seed + 1, 100'000);
                EXPECT_LE(locked.later * 100, 5 * locked.shown);
                EXPECT_LE(locked.costNs / locked.shown, 1 * kMs);
                // A frame started at once up to over a third of a refresh slower: the lead that
                // would keep held commits out of such frames leaves too little of the refresh,
                // and the lock lets go.
                if (!v.steady || v.wakeNs * 3 > refreshNs)
                    continue;
                EXPECT_GE(NearMedian(locked.waitsNs), 0.85);
                EXPECT_GE(locked.held * 100, 40 * locked.shown);

                Compositor unlockedCompositor = model;
                FrameClock unused;
                now = 2'000 * kMs;
                const Greens unlocked = RunTrials(unused, unlockedCompositor, now, 200, seed + 1, 100'000, false);
                EXPECT_LT(NearMedian(unlocked.waitsNs), NearMedian(locked.waitsNs) - 0.1);
            }
        }
    }
}

struct Case {
    const char* name;
    std::int64_t leadNs;
    std::int64_t offsetNs;
};

// CTest lists each case by its name, not its bytes.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class LearnedFrames : public testing::TestWithParam<Case> { };

// Once learned, an expiry is never moved before its due moment nor by a refresh or more, and
// a commit at the moment chosen reaches the screen after the same short wait, wherever in the
// frame the expiry was due.
TEST_P(LearnedFrames, AlignedCommitsWaitTheSameShortTime)
{
    Compositor compositor{.leadNs = GetParam().leadNs, .offsetNs = GetParam().offsetNs};
    FrameClock clock;
    std::int64_t now = 2'000 * kMs;
    Feed(clock, compositor, now, 40);
    ASSERT_TRUE(clock.Known());

    std::vector<std::int64_t> waits;
    for (int step = 0; step < 100; ++step) {
        // Due seconds after the latest commit, at a phase of the frame that moves on each time.
        const std::int64_t due = now + 2'000 * kMs + step * kRefresh / 100;
        const std::int64_t at = clock.Align(due);
        EXPECT_GE(at, due);
        EXPECT_LT(at - due, kRefresh);
        const std::int64_t presented = compositor.Present(at);
        Report(clock, compositor, at, presented);
        waits.push_back(presented - at);
        now = presented;
    }
    const auto [shortest, longest] = std::minmax_element(waits.begin(), waits.end());
    EXPECT_LE(*longest - *shortest, FrameClock::kMarginStepNs / 2);
    // Short: the compositor's own lead and offset, and what the commits at random moments
    // left unknown of the lead.
    EXPECT_LE(*longest, GetParam().leadNs + GetParam().offsetNs + kRefresh / 16);
    EXPECT_EQ(clock.Misses(), 0);
}

INSTANTIATE_TEST_SUITE_P(Compositors, LearnedFrames,
                         testing::Values(Case{"StartsFramesJustAfterTheirGridPoint", -800'000, 3'000'000},
                                         Case{"NeedsCommitsFiveMillisecondsEarly", 5 * kMs, 0},
                                         Case{"NeedsCommitsAtTheGridPoint", 0, 1 * kMs}),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A compositor that starts needing its commits earlier: aligned commits miss a frame, the
// margin widens, the lock stops holding rather than go on missing, and once commits at other
// moments show the new deadline it holds again, to that.
TEST(FrameClock, MissedFramesWidenTheMarginAndTheLeadFollows)
{
    Compositor compositor{.leadNs = 2 * kMs};
    FrameClock clock;
    std::int64_t now = 2'000 * kMs;
    Feed(clock, compositor, now, 40);
    ASSERT_TRUE(clock.Known());
    const std::int64_t leadBefore = clock.LeadNs();

    compositor.leadNs = 6 * kMs;
    // The first held commit that misses widens the margin at once, and the lock stops
    // holding until its miss is no longer among the latest outcomes.
    now += 3'000 * kMs;
    const std::int64_t at = clock.Align(now);
    Report(clock, compositor, at, compositor.Present(at));
    EXPECT_EQ(clock.Misses(), 1);
    EXPECT_GE(clock.LeadNs(), leadBefore + FrameClock::kMarginStepNs);
    EXPECT_FALSE(clock.Known());
    RunTrials(clock, compositor, now, 40, 3);
    EXPECT_GE(clock.Misses(), 1);
    EXPECT_LE(clock.Misses(), 6);
    EXPECT_TRUE(clock.Known());
    EXPECT_GT(clock.LeadNs(), leadBefore);
    EXPECT_GE(clock.LeadNs(), 6 * kMs);
    const int missesThen = clock.Misses();
    RunTrials(clock, compositor, now, 40, 4);
    EXPECT_EQ(clock.Misses(), missesThen);
}

// Slow frames show only in commits at moments of the user's, before any is held: once they
// are seen, the lock does not hold.
TEST(FrameClock, SlowFramesSeenBeforeHoldingKeepTheLockOff)
{
    Compositor compositor{.leadNs = 2 * kMs, .slowPercent = 20, .slowNs = 8 * kMs};
    FrameClock clock;
    Random random{11};
    std::int64_t now = 2'000 * kMs;
    for (int i = 0; i < 48; ++i) {
        now += random.Between(300 * kMs, 700 * kMs);
        Report(clock, compositor, now, compositor.Present(now));
    }
    EXPECT_FALSE(clock.Known());
}

// Outcomes that tell nothing of the deadline change nothing the lock learned.
TEST(FrameClock, OutcomesThatTellNothingChangeNothing)
{
    struct Kind {
        const char* what;
        int kind;
    };
    for (const Kind k : {Kind{"presented before its commit", 0}, Kind{"held up two frames", 1},
                         Kind{"committed on the refresh before", 2}, Kind{"soon after the held one", 3},
                         Kind{"a frame of unknown refresh", 4}, Kind{"the held commit held up two frames", 5}}) {
        SCOPED_TRACE(k.what);
        Compositor compositor{.leadNs = 2 * kMs, .offsetNs = 500'000};
        FrameClock clock;
        std::int64_t now = 2'000 * kMs;
        RunTrials(clock, compositor, now, 40, 8);
        ASSERT_TRUE(clock.Known());
        const std::int64_t lead = clock.LeadNs();
        const int misses = clock.Misses();
        Random random{k.kind + 50u};
        if (k.kind == 2) {
            // Commits made at 60 Hz, presented once the refresh is 30 Hz, each soon after it,
            // on a grid that happens to match the one they were made on.
            const std::int64_t anchor = compositor.Present(now);
            clock.FramePresented({anchor, kRefresh});
            std::vector<std::pair<std::uint64_t, std::int64_t>> commits;
            for (int i = 0; i < 12; ++i) {
                now += random.Between(20 * kMs, 40 * kMs);
                commits.emplace_back(clock.Committed(now), now);
            }
            clock.FramePresented({anchor + 2 * kRefresh, 2 * kRefresh});
            for (const auto& [commit, at] : commits) {
                const std::int64_t frames = (at - anchor) / (2 * kRefresh) + 1;
                clock.Presented(commit, {anchor + frames * 2 * kRefresh, 2 * kRefresh});
            }
            EXPECT_FALSE(clock.Known());
            continue;
        }
        for (int i = 0; i < 16; ++i) {
            now += random.Between(300 * kMs, 700 * kMs);
            if (k.kind == 0) {
                Report(clock, compositor, now, compositor.Present(now - 30 * kMs));
            } else if (k.kind == 1) {
                // Just before the lock's own moment, where a miss would tell of slow frames.
                const std::int64_t at = clock.Align(now) - random.Between(200'000, 3 * kMs);
                Report(clock, compositor, at, compositor.Present(at, 2));
            } else if (k.kind == 5) {
                // At the lock's own moment, but a busy compositor's: no word on the deadline.
                const std::int64_t at = clock.Align(now);
                Report(clock, compositor, at, compositor.Present(at, 2));
            } else if (k.kind == 3) {
                const std::int64_t at = clock.Align(now);
                Report(clock, compositor, at, compositor.Present(at));
                // Another commit of the panel's a moment later, in the frame after.
                Report(clock, compositor, at + 1 * kMs, compositor.Present(at + 1 * kMs, 1));
            } else {
                // Another surface's frame, on the grid, its refresh not known to the compositor.
                clock.FramePresented({compositor.Present(now), 0});
            }
            // After each, not only at the end: a lock that let go meanwhile stops moving
            // expiries, its commits fall anywhere in the frame, and what they show may bring
            // it back by the end.
            const bool same = clock.Known() && clock.LeadNs() == lead && clock.Misses() == misses;
            EXPECT_TRUE(same) << "after " << i + 1 << ": known " << clock.Known() << ", lead " << clock.LeadNs()
                              << " (was " << lead << "), misses " << clock.Misses() << " (was " << misses << ")";
            if (!same)
                break;
        }
    }
}

// No clock to align to: due moments stand as they are.
TEST(FrameClock, WithoutPresentationsExpiriesAreNotMoved)
{
    struct Answer {
        const char* what;
        int answered;  // 0: never, 1: presented, 2: discarded
        std::int64_t refreshNs;
    };
    for (const Answer a :
         {Answer{"never answered", 0, kRefresh}, Answer{"discarded", 2, kRefresh}, Answer{"refresh unknown", 1, 0}}) {
        SCOPED_TRACE(a.what);
        FrameClock clock;
        for (int i = 0; i < 40; ++i) {
            const std::int64_t commitNs = 1'000 * kMs + i * 123 * kMs;
            const std::uint64_t commit = clock.Committed(commitNs);
            if (a.answered == 1)
                clock.Presented(commit, {commitNs + 10 * kMs, a.refreshNs});
            else if (a.answered == 2)
                clock.Discarded(commit);
        }
        EXPECT_FALSE(clock.Known());
        EXPECT_EQ(clock.Align(9'000 * kMs + 5), 9'000 * kMs + 5);
    }
}

}  // namespace
