// The real program under a storm of random real input: it must come through still running,
// at rest, holding no timer, able to run a normal trial, with a log of well-formed lines only.
#include "InputStorm.h"
#include "QuirlexProgramTest.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

const Rgb kSilver = QuirlexWindow::kSilver;
const Rgb kRed = QuirlexWindow::kRed;
const Rgb kGreen = QuirlexWindow::kGreen;

constexpr std::uint32_t kDefaultSeed = 20240611;
constexpr int kDefaultSeconds = 45;
constexpr int kMaxSeconds = 60;

std::uint32_t StormSeed()
{
    const char* text = std::getenv("QUIRLEX_STORM_SEED");
    return text && *text ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0)) : kDefaultSeed;
}

std::chrono::seconds StormLength()
{
    const char* text = std::getenv("QUIRLEX_STORM_SECONDS");
    const int seconds = text && *text ? std::atoi(text) : kDefaultSeconds;
    return std::chrono::seconds(std::clamp(seconds, 1, kMaxSeconds));
}

// The process's open timerfds: the program holds one only while a foreperiod runs.
int TimerDescriptors(pid_t pid)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string() == "anon_inode:[timerfd]")
            ++count;
    }
    return count;
}

// The timer is made just after the signal turns red and closed just before it turns silver.
bool TimerDescriptorsBecome(pid_t pid, int count, std::chrono::milliseconds timeout)
{
    for (const auto deadline = std::chrono::steady_clock::now() + timeout;;) {
        if (TimerDescriptors(pid) == count)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

struct LogCheck {
    int lines = 0;
    int measured = 0;
    int falseStarts = 0;
    std::vector<std::string> malformed;
    std::string last;
};

LogCheck CheckLog(const std::string& text)
{
    static const std::regex kLine(R"(\d\d:\d\d:\d\d -> (\d+ ms|nervnichaem\?))");
    LogCheck check;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        ++check.lines;
        std::smatch m;
        if (!std::regex_match(line, m, kLine))
            check.malformed.push_back(line);
        else if (m[1] == "nervnichaem?")
            ++check.falseStarts;
        else
            ++check.measured;
        check.last = line;
    }
    return check;
}

class InputStormTest : public QuirlexProgramTest {
protected:
    void SetUp() override
    {
        QuirlexProgramTest::SetUp();
        window = program ? &Window() : nullptr;
    }

    void PointAtSignal() { program->PointAtSignal(); }

    QuirlexWindow* window = nullptr;
};

// The storm leans on this: a held key reaches the program as many key-downs.
TEST_F(InputStormTest, HeldEnterTogglesOnEveryAutoRepeat)
{
    x->Key(XK_Return, true);
    std::this_thread::sleep_for(1500ms);  // a hold of real time, for the server to repeat in
    x->Key(XK_Return, false);
    x->RoundTrip(window->Id());  // every key-down handled
    if (window->SignalColour() == kRed)
        x->TapKey(XK_Return);
    ASSERT_TRUE(window->SignalBecomes(kSilver, 2s));

    const LogCheck log = CheckLog(window->CopyLog());
    std::printf("held Enter for 1500 ms: %d false starts logged\n", log.lines);
    // The server repeats after 660 ms, 25 times a second: some twenty key-downs.
    EXPECT_GE(log.lines, 3) << "auto-repeated key-downs did not toggle";
    EXPECT_EQ(log.falseStarts, log.lines);
}

TEST_F(InputStormTest, ComesThroughASeededStormOfInput)
{
    const std::uint32_t seed = StormSeed();
    const std::chrono::seconds length = StormLength();
    std::printf("storm seed %u (QUIRLEX_STORM_SEED replays it), %lld s\n", seed,
                static_cast<long long>(length.count()));
    RecordProperty("seed", std::to_string(seed));

    InputStorm storm(*x, *window, seed);
    storm.Run(length);
    int inputs = 0;
    std::printf("inputs sent, by kind:\n");
    for (const auto& [kind, count] : storm.Counts()) {
        std::printf("  %6d  %s\n", count, kind.c_str());
        if (kind.find(':') == std::string::npos)
            inputs += count;
    }
    std::printf("  %6d  in all\n", inputs);

    ASSERT_TRUE(Process().Running()) << "the program ended during the storm";
    ASSERT_TRUE(storm.Settle()) << "the program did not come to rest after the storm";
    EXPECT_TRUE(x->FindWindows("quirlex").empty()) << "an error box is up after the storm";
    EXPECT_TRUE(TimerDescriptorsBecome(Process().Pid(), 0, 1s))
        << TimerDescriptors(Process().Pid()) << " timers still held with no trial running";

    // Still a working tester: a normal trial, measured.
    PointAtSignal();
    x->TapKey(XK_Return);
    ASSERT_TRUE(window->SignalBecomes(kRed, 2s));
    EXPECT_TRUE(TimerDescriptorsBecome(Process().Pid(), 1, 1s))
        << TimerDescriptors(Process().Pid()) << " timers held while the trial is armed";
    ASSERT_TRUE(window->SignalBecomes(kGreen, 7s)) << "the trial after the storm never turned green";
    x->TapKey(XK_Return);
    ASSERT_TRUE(window->SignalBecomes(kSilver, 2s));

    const std::string text = window->CopyLog();
    const LogCheck log = CheckLog(text);
    std::printf("log lines checked: %d (%d measured, %d false starts)\n", log.lines, log.measured, log.falseStarts);
    ASSERT_FALSE(text.empty()) << "nothing came out of the log";
    EXPECT_EQ(text.back(), '\n') << "the log's text does not end with a newline";
    EXPECT_TRUE(log.malformed.empty()) << log.malformed.size() << " malformed lines, the first: \""
                                       << (log.malformed.empty() ? "" : log.malformed.front()) << "\"";
    EXPECT_TRUE(std::regex_match(log.last, std::regex(R"(\d\d:\d\d:\d\d -> \d+ ms)"))) << log.last;
    EXPECT_TRUE(Process().Running());
}

}  // namespace
