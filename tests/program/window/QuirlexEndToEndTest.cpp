// The real program on a private X server, driven by XTest input and checked by screen pixels
// and by what a user copies out of the log.
#include "QuirlexProgramTest.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <regex>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr Rgb kSilver = QuirlexWindow::kSilver;
constexpr Rgb kRed = QuirlexWindow::kRed;
constexpr Rgb kGreen = QuirlexWindow::kGreen;

class QuirlexEndToEndTest : public QuirlexProgramTest {
protected:
    void SetUp() override
    {
        QuirlexProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        window = Window().Id();
        area = Window().Area();
        signal = QuirlexWindow::Centre(Window().Signal());
        button = QuirlexWindow::Centre(Window().StartButton());
        log = QuirlexWindow::Centre(Window().Log());
    }

    Rgb Signal() { return Window().SignalColour(); }
    bool SignalBecomes(Rgb colour, std::chrono::milliseconds timeout)
    {
        return Window().SignalBecomes(colour, timeout);
    }
    // Click into the log, select all, copy, read the clipboard: as a user takes the results.
    std::string CopyLog() { return Window().CopyLog(); }

    XWindow window = 0;
    ScreenRect area;
    ScreenPoint signal, button, log;
};

TEST_F(QuirlexEndToEndTest, OpensCentredAtItsStartingSize)
{
    EXPECT_EQ(area.width, 826);
    EXPECT_EQ(area.height, 350);
    EXPECT_EQ(area.x, (1280 - 826) / 2);
    EXPECT_EQ(area.y, (1024 - 350) / 2);
}

// What a window manager shows and enforces: the icon (here the built-in one, as the package
// is not installed), and the least size that keeps the button and the whole log in view.
TEST_F(QuirlexEndToEndTest, TellsTheWindowManagerItsIconAndLeastSize)
{
    const std::vector<unsigned long> icon = x->CardinalProperty(window, "_NET_WM_ICON");
    ASSERT_GE(icon.size(), 2u) << "no _NET_WM_ICON on the window";
    // Width, height, then that many ARGB pixels, for each size offered.
    EXPECT_EQ(icon[0], 48u);
    EXPECT_EQ(icon[1], 48u);
    ASSERT_GE(icon.size(), 2 + 48u * 48u);
    const auto opaque = std::count_if(icon.begin() + 2, icon.begin() + 2 + 48 * 48,
                                      [](unsigned long argb) { return ((argb >> 24) & 0xff) == 0xff; });
    EXPECT_GT(opaque, 48 * 48 / 4) << "the icon is (nearly) empty";

    const auto least = x->MinimumSize(window);
    ASSERT_TRUE(least) << "no minimum size in WM_NORMAL_HINTS";
    EXPECT_EQ(least->width, 297);
    EXPECT_EQ(least->height, 329);
}

TEST_F(QuirlexEndToEndTest, MeasuredTrialLogsTheReactionTime)
{
    // Read before the key goes out, as the program may arm before TapKey returns; the green
    // is stamped after it is seen. The span measured can only be longer than the real one.
    const auto sent = Clock::now();
    x->TapKey(XK_Return);
    ASSERT_TRUE(SignalBecomes(kRed, 10s));
    ASSERT_TRUE(SignalBecomes(kGreen, 10s));
    const auto foreperiod = Clock::now() - sent;
    // The first trial of every launch waits 2000 ms; the timer never fires early.
    EXPECT_GE(foreperiod, 2000ms);
    EXPECT_LT(foreperiod, 2400ms);

    x->TapKey(XK_Return);
    ASSERT_TRUE(SignalBecomes(kSilver, 10s));

    const std::string text = CopyLog();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, std::regex(R"(\d\d:\d\d:\d\d -> (\d+) ms\n)"))) << text;
    EXPECT_LT(std::stoi(m[1]), 500) << "an instant response took " << m[1] << " ms";
}

TEST_F(QuirlexEndToEndTest, FalseStartIsLoggedAndTheSignalStaysSilver)
{
    x->TapKey(XK_Return);
    ASSERT_TRUE(SignalBecomes(kRed, 10s));
    const auto armed = Clock::now();  // no earlier than the program armed
    x->TapKey(XK_KP_Enter, {XK_Shift_L});
    ASSERT_TRUE(SignalBecomes(kSilver, 10s));
    // The first foreperiod is 2000 ms of real time: let it pass, then a turn of the program's
    // loop, in which a timer still pending would turn the signal green.
    std::this_thread::sleep_until(armed + 2000ms);
    x->RoundTrip(window);
    EXPECT_EQ(Signal(), kSilver) << "the cancelled foreperiod turned the signal green";

    x->TapKey(XK_F5, {XK_Alt_L});
    ASSERT_TRUE(SignalBecomes(kRed, 10s));
    x->TapKey(XK_F5);
    ASSERT_TRUE(SignalBecomes(kSilver, 10s));

    EXPECT_TRUE(std::regex_match(CopyLog(), std::regex(R"((\d\d:\d\d:\d\d -> nervnichaem\?\n){2})")));
}

TEST_F(QuirlexEndToEndTest, LeftRightOrMiddleButtonGoingDownOnTheButtonToggles)
{
    x->MovePointer(button.x, button.y);
    // Back and forward (8, 9) do nothing: had they toggled, the log would hold one more
    // false start, and the right press below would end a trial instead of arming one.
    for (unsigned int navigation : {8u, 9u, 8u})
        x->Click(navigation);
    x->Button(3, true);
    EXPECT_TRUE(SignalBecomes(kRed, 10s)) << "right press";
    x->Button(3, false);
    x->Button(2, true);
    EXPECT_TRUE(SignalBecomes(kSilver, 10s)) << "middle press";
    x->Button(2, false);

    // A double click arms and ends at once.
    x->Click(1);
    x->Click(1);
    x->RoundTrip(window);
    EXPECT_EQ(Signal(), kSilver);

    // Presses elsewhere do nothing, even on the signal.
    x->MovePointer(signal.x, signal.y);
    x->Click(1);
    x->Click(3);
    x->RoundTrip(window);
    EXPECT_EQ(Signal(), kSilver);

    EXPECT_TRUE(std::regex_match(CopyLog(), std::regex(R"((\d\d:\d\d:\d\d -> nervnichaem\?\n){2})")));
}

TEST_F(QuirlexEndToEndTest, ClosingWhileArmedExitsAtOnceWithStatusZero)
{
    x->TapKey(XK_Return);
    ASSERT_TRUE(SignalBecomes(kRed, 10s));
    const auto asked = Clock::now();
    x->RequestClose(window);
    EXPECT_EQ(Process().WaitForExit(5s), 0);
    EXPECT_LT(Clock::now() - asked, 1s);
}

TEST_F(QuirlexEndToEndTest, TerminationSignalClosesLikeTheCloseBox)
{
    x->TapKey(XK_Return);
    ASSERT_TRUE(SignalBecomes(kRed, 10s));
    kill(Process().Pid(), SIGTERM);
    EXPECT_EQ(Process().WaitForExit(5s), 0);
}

// A user's German session: a decimal comma in the locale must not reach the whole number.
class QuirlexInGermanTest : public QuirlexEndToEndTest {
protected:
    RunningQuirlex::Options Options() const override
    {
        RunningQuirlex::Options options;
        options.prefix = {"env", "LC_ALL=de_DE.UTF-8"};
        return options;
    }
};

TEST_F(QuirlexInGermanTest, ReactionOfAPersonReadsAsAWholeNumber)
{
    x->TapKey(XK_Return);
    ASSERT_TRUE(SignalBecomes(kRed, 10s));
    ASSERT_TRUE(SignalBecomes(kGreen, 10s));
    // About a person's reaction, so the number has three digits: a span of real time.
    std::this_thread::sleep_for(150ms);
    x->TapKey(XK_Return);
    ASSERT_TRUE(SignalBecomes(kSilver, 10s));

    const std::string text = CopyLog();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, std::regex(R"(\d\d:\d\d:\d\d -> (\d{3}) ms\n)"))) << text;
    EXPECT_GE(std::stoi(m[1]), 150);
}

// Selecting in the log with the mouse and keys, as in any read-only text box: what a
// middle-click paste into another program then gets.
struct LogGesture {
    const char* name;
    const char* primary;  // the PRIMARY selection afterwards, as a pattern
    friend void PrintTo(const LogGesture& g, std::ostream* out) { *out << g.name; }
};

class LogSelectionTest : public QuirlexEndToEndTest, public ::testing::WithParamInterface<LogGesture> { };

TEST_P(LogSelectionTest, SetsThePrimarySelection)
{
    // Thirty false starts, more than the log shows at once.
    for (int i = 0; i < 60; ++i)
        x->TapKey(XK_Return);
    x->RoundTrip(window);
    ASSERT_EQ(Signal(), kSilver);

    const int left = area.x + 10;
    const int top = area.y + 72;
    const ScreenPoint inWord{left + 100, top + 12};  // "nervnichaem" on the top row in view
    const std::string gesture = GetParam().name;
    x->MovePointer(inWord.x, inWord.y);
    if (gesture == "double click") {
        x->Click(1);
        x->Click(1);
    } else if (gesture == "triple click") {
        x->Click(1);
        x->Click(1);
        x->Click(1);
    } else if (gesture == "Ctrl+A") {
        x->Click(1);
        x->TapKey(XK_a, {XK_Control_L});
    }
    std::string primary;
    const auto deadline = Clock::now() + 5s;
    while (!std::regex_match(primary, std::regex(GetParam().primary)) && Clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        primary = x->Primary();
    }
    EXPECT_TRUE(std::regex_match(primary, std::regex(GetParam().primary))) << gesture << ": \"" << primary << "\"";
    ASSERT_TRUE(Process().Running());
    x->MovePointer(signal.x, signal.y);
    EXPECT_EQ(Signal(), kSilver) << "a gesture in the log counted as a response";
}

INSTANTIATE_TEST_SUITE_P(Gestures, LogSelectionTest,
                         ::testing::Values(LogGesture{"double click", "nervnichaem"},
                                           LogGesture{"triple click", R"(\d\d:\d\d:\d\d -> nervnichaem\?\n?)"},
                                           LogGesture{"Ctrl+A", R"((\d\d:\d\d:\d\d -> nervnichaem\?\n){30})"}),
                         [](const ::testing::TestParamInfo<LogGesture>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

}  // namespace
