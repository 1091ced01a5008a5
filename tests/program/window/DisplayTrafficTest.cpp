// What the real program sends its X server in a trial, read from a trace of its writes: the
// colour changes are fills the server does itself, and what else changes (the caption, the
// log) crosses as shared memory, not pixels, at any density.
#include "DisplayTraffic.h"
#include "RunningQuirlex.h"
#include "XSession.h"
#include "XvfbServer.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <thread>

using namespace std::chrono_literals;
using WallTime = std::chrono::system_clock;

namespace {

constexpr long long kMostBytesPerTrial = 8 * 1024;

struct Density {
    const char* name;
    const char* scale;  // QT_SCALE_FACTOR
    friend void PrintTo(const Density& d, std::ostream* out) { *out << d.name; }
};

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
        std::this_thread::sleep_for(500ms);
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
