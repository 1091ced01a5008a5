#include "FrameClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kRefresh = 16'666'667;

// A compositor whose frames are on a grid a refresh apart from its latest presentation: a
// commit goes into the frame of the first grid point it comes at least `lead` before (after
// it, for a negative lead), presented `offset` after that point. `busyFrames` holds a commit
// up that much longer, as when the compositor has the window's own commit to take in.
struct Compositor {
    std::int64_t lastNs = 1'000 * kMs;
    std::int64_t refreshNs = kRefresh;
    std::int64_t leadNs = 0;
    std::int64_t offsetNs = 0;

    std::int64_t Present(std::int64_t commitNs, int busyFrames = 0)
    {
        std::int64_t point = lastNs + ((commitNs - lastNs) / refreshNs) * refreshNs;
        while (point - commitNs < leadNs)
            point += refreshNs;
        lastNs = point + busyFrames * refreshNs + offsetNs;
        return lastNs;
    }
};

// Commits at moments spread over the frame, as the program's own commits fall, each answered,
// every third held up by a busy compositor.
void Feed(FrameClock& clock, Compositor& compositor, std::int64_t& nowNs, int commits)
{
    std::uint32_t seed = 12345;
    for (int i = 0; i < commits; ++i) {
        seed = seed * 1103515245u + 12345u;
        nowNs += 300 * kMs + static_cast<std::int64_t>(seed % 1'000'000u) * 97;
        const std::uint64_t commit = clock.Committed(nowNs);
        clock.Presented(commit, {compositor.Present(nowNs, i % 3 == 0 ? 1 + i % 2 : 0), compositor.refreshNs});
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
        clock.Presented(clock.Committed(at), {presented, kRefresh});
        waits.push_back(presented - at);
        now = presented;
    }
    // The lead still settles as the aligned commits teach it, by a fraction of the margin.
    const auto [shortest, longest] = std::minmax_element(waits.begin(), waits.end());
    EXPECT_LE(*longest - *shortest, FrameClock::kMarginStepNs / 2);
    // Short: the compositor's own lead and offset, the margin, and what the commits at random
    // moments left unknown of the lead.
    EXPECT_LE(*longest, GetParam().leadNs + GetParam().offsetNs + FrameClock::kMarginStepNs + kRefresh / 4);
    EXPECT_EQ(clock.Misses(), 0);
}

INSTANTIATE_TEST_SUITE_P(Compositors, LearnedFrames,
                         testing::Values(Case{"StartsFramesJustAfterTheirGridPoint", -800'000, 3'000'000},
                                         Case{"NeedsCommitsSevenMillisecondsEarly", 7 * kMs, 0},
                                         Case{"NeedsMostOfAFrame", 14 * kMs, 1 * kMs}),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A compositor that starts needing its commits earlier: aligned commits miss a frame, and
// the margin widens until they make it again.
TEST(FrameClock, MissedFramesWidenTheMargin)
{
    Compositor compositor{.leadNs = 2 * kMs};
    FrameClock clock;
    std::int64_t now = 2'000 * kMs;
    Feed(clock, compositor, now, 40);
    const std::int64_t leadBefore = clock.LeadNs();

    compositor.leadNs = 6 * kMs;  // and no longer any commits but ours
    int lastMissAt = -1;
    for (int trial = 0; trial < 30; ++trial) {
        const std::int64_t at = clock.Align(now + 3'000 * kMs + trial * 3 * kMs);
        now = at;
        const int missesBefore = clock.Misses();
        clock.Presented(clock.Committed(at), {compositor.Present(at), kRefresh});
        if (clock.Misses() > missesBefore)
            lastMissAt = trial;
    }
    EXPECT_GE(clock.Misses(), 1);
    EXPECT_LT(lastMissAt, 10);
    EXPECT_GT(clock.LeadNs(), leadBefore);
    EXPECT_GE(clock.LeadNs(), 6 * kMs);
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
