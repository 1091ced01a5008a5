// An X server in an IPC namespace of its own that holds segments of another program at the
// very ids the program's own segments get, as in a sandbox with the X socket mounted in: the
// window must show its own pixels, never that memory, and work as ever.
#include "QuirlexWindow.h"
#include "RunningQuirlex.h"
#include "XSession.h"
#include "XvfbServer.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

using namespace std::chrono_literals;

namespace {

// Another program's pixels: magenta, found nowhere in the window.
constexpr Rgb kForeign{255, 0, 255};
// Ids in a fresh namespace are handed out from 0 on; the program takes a few.
constexpr int kForeignSegments = 16;
// Larger than any image of the window at its first size.
constexpr std::size_t kForeignSegmentBytes = 4 << 20;

// In Xvfb's child, before Xvfb: a namespace of its own, and the foreign segments in it.
void ForeignSegmentsInOwnNamespace()
{
    if (unshare(CLONE_NEWIPC) != 0)
        _exit(77);
    for (int i = 0; i < kForeignSegments; ++i) {
        const int id = shmget(IPC_PRIVATE, kForeignSegmentBytes, IPC_CREAT | 0666);
        if (id < 0)
            _exit(77);
        auto* words = static_cast<std::uint32_t*>(shmat(id, nullptr, 0));
        if (words == reinterpret_cast<std::uint32_t*>(-1))
            _exit(77);
        std::fill(words, words + kForeignSegmentBytes / 4, 0x00ff00ffU);
        shmdt(words);
    }
}

long CountOf(const std::vector<Rgb>& pixels, Rgb colour)
{
    return std::count(pixels.begin(), pixels.end(), colour);
}

TEST(ForeignSegmentsTest, TheWindowShowsItsOwnPixels)
{
    std::unique_ptr<XvfbServer> server;
    try {
        server = std::make_unique<XvfbServer>(1280, 1024, false, 24, std::vector<std::string>{},
                                              ForeignSegmentsInOwnNamespace);
    } catch (const std::runtime_error& e) {
        GTEST_SKIP() << "no X server in an IPC namespace of its own: " << e.what();
    }
    XSession x(server->Display());
    RunningQuirlex::Options options;
    // The program in a namespace of its own as well, where its ids start from 0 too; a
    // runtime directory of its own, so that Qt has nothing else to say on stderr.
    char runtimeDir[] = "/tmp/quirlex-foreign-XXXXXX";
    ASSERT_NE(mkdtemp(runtimeDir), nullptr);
    const std::unique_ptr<char, void (*)(char*)> removed(runtimeDir, [](char* d) { std::filesystem::remove_all(d); });
    options.prefix = {"env", std::string("XDG_RUNTIME_DIR=") + runtimeDir, "unshare", "--ipc"};
    options.captureStderr = true;
    auto program = std::make_unique<RunningQuirlex>(x, options);
    QuirlexWindow& window = program->Window();

    // A trial, then the left column with its new log line painted.
    x.TapKey(XK_Return);
    ASSERT_TRUE(window.SignalBecomes(QuirlexWindow::kRed, 5s));
    ASSERT_TRUE(window.SignalBecomes(QuirlexWindow::kGreen, 10s));
    x.TapKey(XK_Return);
    ASSERT_TRUE(window.SignalBecomes(QuirlexWindow::kSilver, 5s));
    const std::string log = window.CopyLog();
    EXPECT_NE(log.find(" ms"), std::string::npos) << log;

    const std::vector<Rgb> pixels = x.Pixels(window.Area());
    EXPECT_EQ(CountOf(pixels, kForeign), 0) << "another program's memory shows in the window";
    EXPECT_GT(CountOf(pixels, Rgb{255, 255, 255}), 1000) << "the log's white never showed";
    EXPECT_GT(CountOf(pixels, QuirlexWindow::kSilver), 1000);

    ASSERT_EQ(program->Close(), 0);
    const std::string stderrText = program->Process().TakeStderr();
    EXPECT_LE(std::count(stderrText.begin(), stderrText.end(), '\n'), 1) << stderrText;
}

}  // namespace
