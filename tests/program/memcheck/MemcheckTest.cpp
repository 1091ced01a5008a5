// The real program under valgrind's memcheck for a short session: a false start, a measured
// trial, the log copied out, the window closed. Any invalid access, and any block that is
// definitely lost, fails it; what Qt and the system libraries do is suppressed, each entry
// scoped to its library, in qt-and-system.supp.
#include "ChildProcess.h"
#include "QuirlexWindow.h"
#include "XSession.h"
#include "XvfbServer.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

using namespace std::chrono_literals;

namespace {

const Rgb kSilver = QuirlexWindow::kSilver;
const Rgb kRed = QuirlexWindow::kRed;
const Rgb kGreen = QuirlexWindow::kGreen;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of valgrind's log that say what it found and which suppressions it used.
std::string Summary(const std::string& log)
{
    std::istringstream in(log);
    std::string summary;
    for (std::string line; std::getline(in, line);) {
        const bool wanted = line.find("ERROR SUMMARY") != std::string::npos ||
                            line.find("definitely lost:") != std::string::npos ||
                            line.find("used_suppression") != std::string::npos;
        // valgrind repeats its error summary after the error list.
        if (wanted && summary.find(line) == std::string::npos)
            summary += line + "\n";
    }
    return summary;
}

TEST(MemcheckTest, ShortSessionHasNoErrorsAndLosesNothing)
{
    XvfbServer server(1280, 1024);
    XSession x(server.Display());

    const char* exe = std::getenv("QUIRLEX_EXECUTABLE");
    const std::string log = QUIRLEX_MEMCHECK_LOG;
    std::remove(log.c_str());
    ChildProcess program({QUIRLEX_VALGRIND, "--tool=memcheck", "--leak-check=full", "--show-leak-kinds=definite",
                          "--errors-for-leak-kinds=definite", "--error-exitcode=99",
                          "--suppressions=" QUIRLEX_SUPPRESSIONS, "--gen-suppressions=all",
                          // The error list and the suppressions used, at the end of the log.
                          "--show-error-list=yes",
                          // Helpers the libraries fork (D-Bus trying to start a session bus)
                          // are not our program: keep their reports out.
                          "--child-silent-after-fork=yes", "--log-file=" + log, exe ? exe : QUIRLEX_EXECUTABLE});

    // Slow to start under valgrind.
    const auto found = x.WaitForWindow("Quirlex", 90s);
    ASSERT_TRUE(found) << "no window appeared; valgrind's log:\n" << ReadFile(log);
    QuirlexWindow window(x, *found);
    ASSERT_TRUE(window.SignalBecomes(kSilver, 30s));
    const ScreenPoint signal = QuirlexWindow::Centre(window.Signal());
    x.MovePointer(signal.x, signal.y);

    x.TapKey(XK_Return);
    ASSERT_TRUE(window.SignalBecomes(kRed, 10s));
    x.TapKey(XK_Return);
    ASSERT_TRUE(window.SignalBecomes(kSilver, 10s));

    x.TapKey(XK_F5);
    ASSERT_TRUE(window.SignalBecomes(kRed, 10s));
    ASSERT_TRUE(window.SignalBecomes(kGreen, 20s));
    x.TapKey(XK_F5);
    ASSERT_TRUE(window.SignalBecomes(kSilver, 10s));

    EXPECT_TRUE(std::regex_match(window.CopyLog(20s),
                                 std::regex(R"(\d\d:\d\d:\d\d -> nervnichaem\?\n\d\d:\d\d:\d\d -> \d+ ms\n)")));

    x.RequestClose(window.Id());
    // The leak check runs at exit, and takes a while.
    const std::optional<int> status = program.WaitForExit(120s);
    const std::string report = ReadFile(log);
    std::printf("valgrind's log: %s\n%s", log.c_str(), Summary(report).c_str());
    ASSERT_TRUE(status) << "the program did not exit";
    EXPECT_EQ(*status, 0) << report;
    EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
}

}  // namespace
