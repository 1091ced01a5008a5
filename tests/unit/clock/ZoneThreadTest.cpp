// The zone's own thread: whoever takes the time never waits for a look that hangs in the file
// system, and the time of day is the one read at the moment asked, in the zone in force then.
#include "SystemClock.h"
#include "ZoneFileBytes.h"
#include "ZoneThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// One zone file, /etc/localtime, whose look can be held up as a hung mount holds it.
class HeldZoneSystem final : public ZoneSystem {
public:
    std::optional<std::string> Variable(const char*) override { return std::nullopt; }
    std::optional<ZoneFileStamp> Stat(const std::string&) override
    {
        std::unique_lock lock(mutex_);
        ++stuck_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_; });
        --stuck_;
        return ZoneFileStamp{1, 1, offset_, 0, version_};
    }
    ZoneFileContents Read(const std::string&, std::int64_t) override
    {
        std::lock_guard lock(mutex_);
        return {ZoneFileContents::kRead, zonefiles::ZoneFileWithOffset(offset_), 0};
    }

    void Hold()
    {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void Release()
    {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    void ChangeTo(std::int32_t offset)
    {
        std::lock_guard lock(mutex_);
        offset_ = offset;
        ++version_;
    }
    // Until a look is held up here.
    void WaitUntilStuck()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stuck_ > 0; });
    }
    int Stuck()
    {
        std::lock_guard lock(mutex_);
        return stuck_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int stuck_ = 0;
    std::int32_t offset_ = 3600;
    std::int64_t version_ = 0;
};

double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Until the thread has finished `looks` looks; a look under way is never waited for.
void WaitForLooks(ZoneThread& zones, std::uint64_t looks)
{
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (zones.Looks() < looks && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(zones.Looks(), looks);
}

constexpr std::int64_t kInstant = 1'700'000'000;  // 2023-11-14 22:13:20 UTC

TEST(ZoneThread, ALookThatHangsHoldsUpNoOne)
{
    const auto system = std::make_shared<HeldZoneSystem>();
    ZoneThread zones(system, 10s);
    ASSERT_EQ(zones.Current(10s)->OffsetAt(kInstant), 3600);

    system->Hold();
    system->ChangeTo(7200);
    auto start = std::chrono::steady_clock::now();
    // Idle when asked: waited for as long as the patience, then the zone in force.
    EXPECT_EQ(zones.Current(20ms)->OffsetAt(kInstant), 3600);
    const double waited = MillisecondsSince(start);
    EXPECT_GT(system->Stuck(), 0) << "the look must still be held up";
    system->WaitUntilStuck();
    start = std::chrono::steady_clock::now();
    // A look under way: not waited for at all.
    EXPECT_EQ(zones.Current(10s)->OffsetAt(kInstant), 3600);
    std::printf("    look held up: the first ask waited %.2f ms (patience 20 ms), the next %.3f ms\n", waited,
                MillisecondsSince(start));

    // The first look, the one asked for at the start, the one held up and the one asked for
    // meanwhile: the one held up brings the change.
    EXPECT_EQ(zones.Looks(), 2u);
    system->Release();
    WaitForLooks(zones, 4);
    EXPECT_EQ(zones.Current(0ms)->OffsetAt(kInstant), 7200);
    EXPECT_EQ(zones.Problem(), "");
}

// On a busy machine the thread may not answer within an asker's patience: a look of its own
// still brings the change before the next line.
TEST(ZoneThread, UnaskedLooksBringAChangeNoOneWaitedFor)
{
    const auto system = std::make_shared<HeldZoneSystem>();
    ZoneThread zones(system, 10s, 5ms);
    ASSERT_EQ(zones.Current(10s)->OffsetAt(kInstant), 3600);

    system->ChangeTo(7200);
    // A look under way at the change may have missed it; the one after cannot.
    WaitForLooks(zones, zones.Looks() + 2);
    EXPECT_EQ(zones.Current(0ms)->OffsetAt(kInstant), 7200);
}

TEST(ZoneThread, AFirstLookThatHangsLeavesUtcUntilItEnds)
{
    const auto system = std::make_shared<HeldZoneSystem>();
    system->Hold();
    const auto start = std::chrono::steady_clock::now();
    ZoneThread zones(system, 50ms);
    std::printf("    start with the first look held up: %.2f ms (patience 50 ms)\n", MillisecondsSince(start));
    EXPECT_EQ(zones.Current(0ms)->OffsetAt(kInstant), 0);
    EXPECT_EQ(zones.Problem(), "the time zone was not read in time");
    EXPECT_EQ(zones.Looks(), 0u);

    system->Release();
    WaitForLooks(zones, 1);
    EXPECT_EQ(zones.Current(0ms)->OffsetAt(kInstant), 3600);
    EXPECT_EQ(zones.Problem(), "");
}

TEST(ZoneThread, EndingDoesNotWaitForALookThatHangs)
{
    auto system = std::make_shared<HeldZoneSystem>();
    const std::weak_ptr<HeldZoneSystem> watched = system;
    system->Hold();
    auto zones = std::make_unique<ZoneThread>(system, 0ms);
    system->WaitUntilStuck();
    const auto start = std::chrono::steady_clock::now();
    zones.reset();
    std::printf("    ended with a look held up: %.2f ms\n", MillisecondsSince(start));

    // The thread ends by itself once the file system answers, and lets its system go.
    system->Release();
    system.reset();
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!watched.expired() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(watched.expired());
}

TEST(SystemClock, TheTimeOfDayIsTheMomentAskedInTheZoneInForce)
{
    const auto system = std::make_shared<HeldZoneSystem>();
    int stuckWhenRead = -1;
    SystemClock clock(system, [&] {
        stuckWhenRead = system->Stuck();
        return kInstant;
    });
    TimeOfDay time = clock.Now();
    EXPECT_EQ((std::vector<int>{time.hour, time.minute, time.second}), (std::vector<int>{23, 13, 20}));

    // A zone file on a mount that hangs, changed meanwhile: the line keeps the moment and the
    // zone it had.
    system->Hold();
    system->ChangeTo(9 * 3600);
    const auto start = std::chrono::steady_clock::now();
    time = clock.Now();
    const double took = MillisecondsSince(start);
    EXPECT_EQ(stuckWhenRead, 0) << "the clock was read after the look began";
    EXPECT_EQ((std::vector<int>{time.hour, time.minute, time.second}), (std::vector<int>{23, 13, 20}));
    EXPECT_GT(system->Stuck(), 0);
    std::printf("    time of day with the zone's look held up: %.2f ms (patience %lld ms)\n", took,
                static_cast<long long>(SystemClock::kLookPatience.count()));

    system->Release();
    WaitForLooks(clock.Zones(), 3);
    time = clock.Now();
    EXPECT_EQ((std::vector<int>{time.hour, time.minute, time.second}), (std::vector<int>{7, 13, 20}));
}

}  // namespace
