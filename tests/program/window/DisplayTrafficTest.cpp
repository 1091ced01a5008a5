// What the real program sends its X server in a trial, read from a trace of its writes: the
// colour changes are fills the server does itself, and what else changes (the caption, the
// log) crosses as shared memory, not pixels, at any density.
#include "DisplayTraffic.h"
#include "RunningQuirlex.h"
#include "XSession.h"
#include "XvfbServer.h"

// GoogleTest before Xlib, whose macros clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <stdexcept>

using namespace std::chrono_literals;
using WallTime = std::chrono::system_clock;

namespace {

constexpr long long kMostBytesPerTrial = 8 * 1024;

struct Density {
    const char* name;
    const char* scale;  // QT_SCALE_FACTOR
    friend void PrintTo(const Density& d, std::ostream* out) { *out << d.name; }
};

// Pings the program's window as a window manager does, and waits for the answer, twice: the
// answer comes from the program's event loop, and the second one after a whole turn of it,
// past the paint that input before it asked for (posted for the next turn).
void RoundTrip(const std::string& displayName, XWindow window)
{
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display)
        throw std::runtime_error("cannot open display " + displayName);
    const ::Window root = DefaultRootWindow(display);
    XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    for (long stamp = 1; stamp <= 2; ++stamp) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(ping);
        e.xclient.data.l[1] = stamp;
        e.xclient.data.l[2] = static_cast<long>(window);
        XSendEvent(display, window, False, NoEventMask, &e);
        XFlush(display);
        for (bool answered = false; !answered;) {
            while (!answered && XPending(display) > 0) {
                XEvent reply;
                XNextEvent(display, &reply);
                answered = reply.type == ClientMessage && reply.xclient.message_type == protocols &&
                           static_cast<Atom>(reply.xclient.data.l[0]) == ping && reply.xclient.data.l[1] == stamp;
            }
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            if (!answered && poll(&p, 1, 10000) <= 0) {
                XCloseDisplay(display);
                throw std::runtime_error("the program did not answer a ping");
            }
        }
    }
    XCloseDisplay(display);
}

class DisplayTrafficTest : public ::testing::TestWithParam<Density> {
protected:
    static void SetUpTestSuite()
    {
        server = std::make_unique<XvfbServer>(1280, 1024);
        x = std::make_unique<XSession>(server->Display());
    }

    static void TearDownTestSuite()
    {
        x.reset();
        server.reset();
    }

    static std::unique_ptr<XvfbServer> server;
    static std::unique_ptr<XSession> x;
};

std::unique_ptr<XvfbServer> DisplayTrafficTest::server;
std::unique_ptr<XSession> DisplayTrafficTest::x;

TEST_P(DisplayTrafficTest, ATrialSendsAFewKilobytes)
{
    DisplayTraffic traffic;
    RunningQuirlex::Options options;
    options.prefix = {"env", std::string("QT_SCALE_FACTOR=") + GetParam().scale};
    for (const std::string& word : traffic.Prefix())
        options.prefix.push_back(word);
    auto program = std::make_unique<RunningQuirlex>(*x, options);
    QuirlexWindow& window = program->Window();

    // Each trial from its arming up to the next one's; the last up to the close.
    constexpr int kTrials = 2;
    std::vector<WallTime::time_point> armed, responded;
    for (int i = 0; i < kTrials; ++i) {
        armed.push_back(WallTime::now());
        x->TapKey(XK_Return);
        ASSERT_TRUE(window.SignalBecomes(QuirlexWindow::kRed, 5s));
        ASSERT_TRUE(window.SignalBecomes(QuirlexWindow::kGreen, 10s));
        responded.push_back(WallTime::now());
        x->TapKey(XK_Return);
        ASSERT_TRUE(window.SignalBecomes(QuirlexWindow::kSilver, 5s));
        // The log's new line goes out once the loop gets round to painting it.
        RoundTrip(server->Display(), window.Id());
    }
    const WallTime::time_point end = WallTime::now();
    ASSERT_EQ(program->Close(), 0);
    ASSERT_NO_THROW(traffic.Read());

    for (int i = 0; i < kTrials; ++i) {
        const long long trial = traffic.Bytes(armed[i], i + 1 < kTrials ? armed[i + 1] : end);
        const long long waiting = traffic.Bytes(armed[i], responded[i]);
        std::printf("trial %d at scale %s: %lld bytes, %lld of them from arming to the response\n", i, GetParam().scale,
                    trial, waiting);
        EXPECT_LE(trial, kMostBytesPerTrial) << "trial " << i;
        EXPECT_GT(trial, 0) << "trial " << i << ": nothing traced";
    }
}

const Density kDensities[] = {
    {"Scale1", "1"},
    {"Scale2", "2"},
};

INSTANTIATE_TEST_SUITE_P(Densities, DisplayTrafficTest, ::testing::ValuesIn(kDensities),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
