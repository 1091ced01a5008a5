// The signal as it shows again after something hid it: uncovered, or its window moved, it
// has the colour of the moment, whatever the trial has done since it was last seen.
#include "QuirlexProgramTest.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

enum class Hiding { Covered, Moved };

struct HidingCase {
    const char* name;
    Hiding how;
    friend void PrintTo(const HidingCase& c, std::ostream* out) { *out << c.name; }
};

class SignalExposeTest : public QuirlexProgramTest, public ::testing::WithParamInterface<HidingCase> {
protected:
    // Another window over the whole of ours for a moment, in a colour of its own, as a
    // window passing over it would.
    void Cover()
    {
        Display* display = x->Raw();
        const ScreenRect area = Window().Area();
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = 0x0000FF;
        const ::Window cover =
            XCreateWindow(display, DefaultRootWindow(display), area.x, area.y, static_cast<unsigned>(area.width),
                          static_cast<unsigned>(area.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display, cover);
        XSync(display, False);
        const ScreenPoint p = QuirlexWindow::Centre(Window().Signal());
        EXPECT_TRUE(x->WaitForPixel(p.x, p.y, {0, 0, 255}, 2s)) << "the cover never showed";
        XDestroyWindow(display, cover);
        XSync(display, False);
    }

    // Mostly off the screen's left edge, and back, as a user drags it: what comes back was
    // nowhere to be kept.
    void Move()
    {
        Display* display = x->Raw();
        const ScreenRect area = Window().Area();
        XMoveWindow(display, Window().Id(), -area.width + 20, area.y);
        XSync(display, False);
        const auto away = [&] { return x->Geometry(Window().Id()).x < 0; };
        for (const auto deadline = std::chrono::steady_clock::now() + 2s;
             !away() && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(away()) << "not moved";
        // The program has seen itself moved away before it comes back.
        x->RoundTrip(Window().Id());
        XMoveWindow(display, Window().Id(), area.x, area.y);
        XSync(display, False);
        program->PointAtSignal();
    }

    void HideAndCheck()
    {
        if (GetParam().how == Hiding::Covered)
            Cover();
        else
            Move();
        EXPECT_TRUE(Window().SignalBecomes(shown, 2s));
    }

    Rgb shown;
};

TEST_P(SignalExposeTest, ShowsTheColourOfTheMoment)
{
    shown = QuirlexWindow::kSilver;
    HideAndCheck();
    x->TapKey(XK_Return);
    ASSERT_TRUE(Window().SignalBecomes(QuirlexWindow::kRed, 2s));
    shown = QuirlexWindow::kRed;
    HideAndCheck();
    ASSERT_TRUE(Window().SignalBecomes(QuirlexWindow::kGreen, 8s));
    shown = QuirlexWindow::kGreen;
    HideAndCheck();
    x->TapKey(XK_Return);
    ASSERT_TRUE(Window().SignalBecomes(QuirlexWindow::kSilver, 2s));
    shown = QuirlexWindow::kSilver;
    HideAndCheck();
}

const HidingCase kHidings[] = {
    {"Covered", Hiding::Covered},
    {"Moved", Hiding::Moved},
};

INSTANTIATE_TEST_SUITE_P(Hidings, SignalExposeTest, ::testing::ValuesIn(kHidings),
                         [](const auto& info) { return std::string(info.param.name); });

// The signal's own window is there, over the inside of the bevel, once the program shows and
// before any trial: the first arming then costs the X server a fill like every later one,
// with no window to make and map in the turn the red is timed in.
class SignalWindowTest : public QuirlexProgramTest { };

TEST_F(SignalWindowTest, IsMadeBeforeTheFirstTrial)
{
    x->RoundTrip(Window().Id());
    Display* display = x->Raw();
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(display, Window().Id(), &root, &parent, &children, &count));
    const std::vector<::Window> made(children, children + count);
    if (children)
        XFree(children);
    const ScreenRect area = Window().Area();
    const ScreenRect signal = Window().Signal();
    int over = 0;
    for (const ::Window child : made) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(display, child, &a) && a.map_state == IsViewable && area.x + a.x == signal.x &&
            area.y + a.y == signal.y && a.width == signal.width && a.height == signal.height)
            ++over;
    }
    EXPECT_EQ(over, 1) << made.size() << " child windows, none (or more than one) over the signal";
    EXPECT_EQ(Window().SignalColour(), QuirlexWindow::kSilver);
}

// Shrunk until the signal has no room, the window goes on with the trial; grown again, the
// signal shows what the trial did meanwhile.
class SignalShrunkTest : public QuirlexProgramTest {
protected:
    void Resize(int width, bool signalShows)
    {
        x->Resize(Window().Id(), width, QuirlexWindow::kHeight);
        const auto done = [&] { return QuirlexWindow::Empty(Window().Signal()) != signalShows; };
        for (const auto deadline = std::chrono::steady_clock::now() + 2s;
             !done() && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(done()) << "not resized to " << width;
        // Keys go to the window under the pointer.
        const ScreenPoint p = QuirlexWindow::Centre(Window().Area());
        x->MovePointer(p.x, p.y);
    }
    void Shrink() { Resize(120, false); }
    void Grow()
    {
        Resize(QuirlexWindow::kWidth, true);
        program->PointAtSignal();
    }
};

TEST_F(SignalShrunkTest, ShowsWhatTheTrialDidOutOfSight)
{
    // A first trial, so that the signal has shown a colour change before it goes.
    x->TapKey(XK_Return);
    ASSERT_TRUE(Window().SignalBecomes(QuirlexWindow::kRed, 2s));
    x->TapKey(XK_Return);
    ASSERT_TRUE(Window().SignalBecomes(QuirlexWindow::kSilver, 2s));

    Shrink();
    x->TapKey(XK_Return);
    x->RoundTrip(Window().Id());  // taken while out of sight
    const auto armed = std::chrono::steady_clock::now();  // no earlier than the program armed
    Grow();
    EXPECT_TRUE(Window().SignalBecomes(QuirlexWindow::kRed, 2s)) << "armed out of sight";

    Shrink();
    // The longest foreperiod is 6 s of real time; once it passed, a turn of the program's loop
    // has turned the green out of sight.
    std::this_thread::sleep_until(armed + 6s);
    x->RoundTrip(Window().Id());
    Grow();
    EXPECT_TRUE(Window().SignalBecomes(QuirlexWindow::kGreen, 2s)) << "turned green out of sight";

    Shrink();
    x->TapKey(XK_Return);
    x->RoundTrip(Window().Id());  // taken while out of sight
    Grow();
    EXPECT_TRUE(Window().SignalBecomes(QuirlexWindow::kSilver, 2s)) << "responded to out of sight";
    EXPECT_TRUE(std::regex_search(Window().CopyLog(), std::regex(R"(-> \d+ ms\n$)"))) << "no measured line";
}

}  // namespace
