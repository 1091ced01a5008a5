// What the real program sends its X server in a trial, read from a trace of its writes: the
// colour changes are fills the server does itself, and what else changes (the caption, the
// log) crosses as shared memory, not pixels, at any density. Where the server shares no memory,
// only what changed crosses as pixels, however long the log.
#include "DisplayTraffic.h"
#include "RunningQuirlex.h"
#include "XSession.h"
#include "XvfbServer.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>

using namespace std::chrono_literals;
using WallTime = std::chrono::system_clock;

namespace {

struct Density {
    const char* name;
    const char* scale;  // QT_SCALE_FACTOR
    bool sharedMemory;  // the X server offers MIT-SHM
    int linesBefore;  // in the log before the trials traced
    long long mostBytesPerTrial;
    friend void PrintTo(const Density& d, std::ostream* out) { *out << d.name; }
};

class DisplayTrafficTest : public ::testing::TestWithParam<Density> {
protected:
    static void SetUpTestSuite()
    {
        server = std::make_unique<XvfbServer>(1280, 1024);
        x = std::make_unique<XSession>(server->Display());
        bareServer =
            std::make_unique<XvfbServer>(1280, 1024, false, 24, std::vector<std::string>{"-extension", "MIT-SHM"});
        bareX = std::make_unique<XSession>(bareServer->Display());
    }

    static void TearDownTestSuite()
    {
        bareX.reset();
        bareServer.reset();
        x.reset();
        server.reset();
    }

    static std::unique_ptr<XvfbServer> server;
    static std::unique_ptr<XSession> x;
    // One with no shared memory to offer.
    static std::unique_ptr<XvfbServer> bareServer;
    static std::unique_ptr<XSession> bareX;
};

std::unique_ptr<XvfbServer> DisplayTrafficTest::server;
std::unique_ptr<XSession> DisplayTrafficTest::x;
std::unique_ptr<XvfbServer> DisplayTrafficTest::bareServer;
std::unique_ptr<XSession> DisplayTrafficTest::bareX;

TEST_P(DisplayTrafficTest, ATrialSendsAFewKilobytes)
{
    const Density& density = GetParam();
    XSession& session = density.sharedMemory ? *x : *bareX;
    const std::string& displayName = (density.sharedMemory ? server : bareServer)->Display();
    DisplayTraffic traffic;
    RunningQuirlex::Options options;
    options.prefix = {"env", "DISPLAY=" + displayName, std::string("QT_SCALE_FACTOR=") + density.scale};
    for (const std::string& word : traffic.Prefix())
        options.prefix.push_back(word);
    auto program = std::make_unique<RunningQuirlex>(session, options);
    QuirlexWindow& window = program->Window();

    // False starts fill the log first, the newest line in view.
    for (int i = 0; i < density.linesBefore; ++i) {
        session.TapKey(XK_Return);
        session.TapKey(XK_Return);
    }
    if (density.linesBefore > 0) {
        ASSERT_TRUE(window.SignalBecomes(QuirlexWindow::kSilver, 5s));
        session.RoundTrip(window.Id());
    }

    // Each trial from its arming up to the next one's; the last up to the close.
    constexpr int kTrials = 2;
    std::vector<WallTime::time_point> armed, responded;
    for (int i = 0; i < kTrials; ++i) {
        armed.push_back(WallTime::now());
        session.TapKey(XK_Return);
        ASSERT_TRUE(window.SignalBecomes(QuirlexWindow::kRed, 5s));
        ASSERT_TRUE(window.SignalBecomes(QuirlexWindow::kGreen, 10s));
        responded.push_back(WallTime::now());
        session.TapKey(XK_Return);
        ASSERT_TRUE(window.SignalBecomes(QuirlexWindow::kSilver, 5s));
        // The log's new line goes out once the loop gets round to painting it.
        session.RoundTrip(window.Id());
    }
    const WallTime::time_point end = WallTime::now();
    ASSERT_EQ(program->Close(), 0);
    ASSERT_NO_THROW(traffic.Read());

    for (int i = 0; i < kTrials; ++i) {
        const long long trial = traffic.Bytes(armed[i], i + 1 < kTrials ? armed[i + 1] : end);
        const long long waiting = traffic.Bytes(armed[i], responded[i]);
        std::printf("trial %d at scale %s%s: %lld bytes, %lld of them from arming to the response\n", i, density.scale,
                    density.sharedMemory ? "" : " without shared memory", trial, waiting);
        EXPECT_LE(trial, density.mostBytesPerTrial) << "trial " << i;
        EXPECT_GT(trial, 0) << "trial " << i << ": nothing traced";
    }
}

const Density kDensities[] = {
    {"Scale1", "1", true, 0, 8 * 1024},
    {"Scale2", "2", true, 0, 8 * 1024},
    {"Scale1WithoutSharedMemory", "1", false, 50, 64 * 1024},
    {"Scale2WithoutSharedMemory", "2", false, 50, 64 * 1024},
};

INSTANTIATE_TEST_SUITE_P(Densities, DisplayTrafficTest, ::testing::ValuesIn(kDensities),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
