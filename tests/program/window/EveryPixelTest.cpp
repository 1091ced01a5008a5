// The window as a user's screen shows it at every density and depth: at each scale factor every
// pixel column the window covers is painted in the colour it should have, the signal's bevel
// on the outermost ones; on an 8-bit screen, where Qt draws nothing, the program lives through
// every input and the signal still shows its colour.
#include "RunningQuirlex.h"
#include "XSession.h"
#include "XvfbServer.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr Rgb kUnpainted{0, 0, 0};  // Xvfb's root window shows through where nothing is drawn

struct Scale {
    const char* name;
    const char* factor;  // QT_SCALE_FACTOR
    double value;
    friend void PrintTo(const Scale& s, std::ostream* out) { *out << s.name; }
};

class EveryColumnTest : public ::testing::TestWithParam<Scale> {
protected:
    static void SetUpTestSuite()
    {
        server = std::make_unique<XvfbServer>(2560, 1280);
        x = std::make_unique<XSession>(server->Display());
    }

    static void TearDownTestSuite()
    {
        x.reset();
        server.reset();
    }

    // The window's row at y, every column of it, checked against the panels it crosses: the
    // signal's first column its light bevel, then its inside in the colour shown, and the
    // window's last column the dark bevel. Left of the signal, anything but the bare root.
    void CheckRow(const ScreenRect& area, int y, Rgb inside, const char* when)
    {
        const std::vector<Rgb> row = x->Pixels({area.x, area.y + y, area.width, 1});
        // The bevel's colours as its top and bottom rows show them, in the signal's middle.
        const int middle = area.x + (signalLeft + area.width) / 2;
        const Rgb light = x->Pixel(middle, area.y);
        const Rgb dark = x->Pixel(middle, area.y + area.height - 1);
        ASSERT_NE(light, dark) << when;
        ASSERT_NE(dark, kUnpainted) << when;
        int wrong = 0;
        for (int column = 0; column < area.width && wrong < 5; ++column) {
            const Rgb want = column == signalLeft       ? light
                             : column == area.width - 1 ? dark
                             : column > signalLeft      ? inside
                                                        : row[column];
            const bool right = column < signalLeft ? row[column] != kUnpainted : row[column] == want;
            if (!right) {
                ++wrong;
                ADD_FAILURE() << when << ": column " << column << " of " << area.width << " in row " << y << " is ("
                              << row[column].r << ", " << row[column].g << ", " << row[column].b << "), not (" << want.r
                              << ", " << want.g << ", " << want.b << ")";
            }
        }
    }

    void CheckEveryColumn(Rgb inside, const char* when)
    {
        const ScreenRect area = x->Geometry(program->Window().Id());
        // The window as Qt sizes it in device pixels, its column and signal placed as rounded.
        const double scale = GetParam().value;
        ASSERT_EQ(area.width, std::lround(QuirlexWindow::kWidth * scale)) << when;
        signalLeft = static_cast<int>(std::lround(197 * scale));
        for (const int y : {area.height / 2, 1, area.height - 2})
            CheckRow(area, y, inside, when);
    }

    static std::unique_ptr<XvfbServer> server;
    static std::unique_ptr<XSession> x;
    std::unique_ptr<RunningQuirlex> program;
    int signalLeft = 0;
};

std::unique_ptr<XvfbServer> EveryColumnTest::server;
std::unique_ptr<XSession> EveryColumnTest::x;

TEST_P(EveryColumnTest, PaintsEveryColumnInItsColour)
{
    RunningQuirlex::Options options;
    options.prefix = {"env", std::string("QT_SCALE_FACTOR=") + GetParam().factor};
    program = std::make_unique<RunningQuirlex>(*x, options);
    QuirlexWindow& window = program->Window();
    CheckEveryColumn(QuirlexWindow::kSilver, "at rest");
    // The column above the log, the start button in it, as first painted whole.
    const ScreenRect area = x->Geometry(window.Id());
    const ScreenRect above{area.x, area.y, signalLeft, static_cast<int>(std::lround(72 * GetParam().value))};
    const std::vector<Rgb> atRest = x->Pixels(above);

    x->TapKey(XK_Return);
    ASSERT_TRUE(window.SignalBecomes(QuirlexWindow::kRed, 5s));
    CheckEveryColumn(QuirlexWindow::kRed, "armed");
    x->RoundTrip(window.Id());
    EXPECT_NE(x->Pixels(above), atRest) << "the caption did not change";
    x->TapKey(XK_Return);
    ASSERT_TRUE(window.SignalBecomes(QuirlexWindow::kSilver, 5s));
    CheckEveryColumn(QuirlexWindow::kSilver, "after a false start");
    x->RoundTrip(window.Id());
    // Only the captions were repainted, and nothing of the one before is left.
    EXPECT_TRUE(x->Pixels(above) == atRest) << "the start button differs from its first painting";
    EXPECT_EQ(program->Close(), 0);
}

const Scale kScales[] = {
    {"Scale1", "1", 1.0}, {"Scale1_25", "1.25", 1.25}, {"Scale1_5", "1.5", 1.5}, {"Scale1_75", "1.75", 1.75},
    {"Scale2", "2", 2.0}, {"Scale2_25", "2.25", 2.25}, {"Scale3", "3", 3.0},
};

INSTANTIATE_TEST_SUITE_P(Scales, EveryColumnTest, ::testing::ValuesIn(kScales),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the screen has 8 bits and a colour map, Qt draws nothing into the window: what shows is
// the signal, filled by the X server itself.
TEST(EightBitScreenTest, LivesThroughEveryInputAndShowsTheSignal)
{
    XvfbServer server(1280, 1024, false, 8);
    XSession x(server.Display());
    RunningQuirlex program(x, RunningQuirlex::Options{});
    QuirlexWindow& window = program.Window();

    const std::vector<unsigned long> keys = {XK_Return,    XK_F5,    XK_Tab,  XK_Left,   XK_Right,
                                             XK_Up,        XK_Down,  XK_Home, XK_End,    XK_Page_Up,
                                             XK_Page_Down, XK_space, XK_a,    XK_Escape, XK_Menu};
    for (const ScreenRect& target : {window.StartButton(), window.Log(), window.Signal()}) {
        const ScreenPoint p = QuirlexWindow::Centre(target);
        x.MovePointer(p.x, p.y);
        for (const unsigned int button : {1u, 2u, 3u, 4u, 5u}) {
            x.Click(button);
            x.Click(button);  // a double click
            x.TapKey(XK_Escape);  // the log's menu, if it opened one
        }
        for (const unsigned long key : keys) {
            x.TapKey(key);
            x.TapKey(key, {XK_Shift_L});
            x.TapKey(key, {XK_Control_L});
        }
        x.TapKey(XK_a, {XK_Control_L});
        x.TapKey(XK_c, {XK_Control_L});
        ASSERT_TRUE(program.Process().Running()) << "ended by input on the part at " << p.x << ", " << p.y;
    }

    // Once it has read all of that (the log comes back: a menu still open may take the first
    // click), no trial running, and one more.
    std::string log;
    for (int i = 0; i < 3 && log.empty(); ++i) {
        x.TapKey(XK_Escape);
        log = window.CopyLog();
    }
    EXPECT_FALSE(log.empty());
    ASSERT_TRUE(program.Process().Running());
    if (window.SignalColour() != QuirlexWindow::kSilver) {
        x.TapKey(XK_Return);
        ASSERT_TRUE(window.SignalBecomes(QuirlexWindow::kSilver, 5s));
    }
    x.TapKey(XK_Return);
    EXPECT_TRUE(window.SignalBecomes(QuirlexWindow::kRed, 5s));
    EXPECT_TRUE(window.SignalBecomes(QuirlexWindow::kGreen, 10s));
    x.TapKey(XK_Return);
    EXPECT_TRUE(window.SignalBecomes(QuirlexWindow::kSilver, 5s));
    EXPECT_EQ(program.Close(), 0);
}

}  // namespace
