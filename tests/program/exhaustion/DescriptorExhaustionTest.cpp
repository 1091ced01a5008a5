// The real program when the system cannot give it a timer: its file-descriptor limit is used
// up from outside just before a trial is armed. It must say so in its error box, keep the
// trial armed with no foreperiod running, and go on working once the box is dismissed.
#include "PngFile.h"
#include "QuirlexProgramTest.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <regex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const Rgb kSilver = QuirlexWindow::kSilver;
const Rgb kRed = QuirlexWindow::kRed;
const Rgb kGreen = QuirlexWindow::kGreen;

// The lowest descriptor number the process does not have open: the one it would get next.
int LowestFreeDescriptor(pid_t pid)
{
    std::set<int> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        open.insert(std::stoi(entry.path().filename().string()));
    int fd = 0;
    while (open.count(fd))
        ++fd;
    return fd;
}

enum class Dismissal { ReturnKey, EscapeKey, ClickOnOk };

struct DismissalCase {
    const char* name;
    Dismissal how;
    friend void PrintTo(const DismissalCase& c, std::ostream* out) { *out << c.name; }
};

// The program with its error box brought up by descriptors used up from outside.
class ExhaustedProgramTest : public QuirlexProgramTest {
protected:
    virtual std::string CaseName() const = 0;

    void SetUp() override
    {
        QuirlexProgramTest::SetUp();
        window = program ? &Window() : nullptr;
    }

    void TearDown() override
    {
        RestoreLimit();
        if (HasFailure())
            Screenshot("exhaustion-" + CaseName() + ".png");
        QuirlexProgramTest::TearDown();
    }

    void PointAtSignal() { program->PointAtSignal(); }

    // The error box is centred on the window, over the middle of the signal: look at a corner.
    Rgb SignalBesideTheBox()
    {
        const ScreenRect s = window->Signal();
        return x->Pixel(s.x + s.width - 20, s.y + 20);
    }

    // The soft limit drops to the next descriptor number: the next one asked for fails with EMFILE.
    void UseUpDescriptors()
    {
        rlimit old{};
        ASSERT_EQ(prlimit(Process().Pid(), RLIMIT_NOFILE, nullptr, &old), 0);
        const rlimit tight{static_cast<rlim_t>(LowestFreeDescriptor(Process().Pid())), old.rlim_max};
        ASSERT_EQ(prlimit(Process().Pid(), RLIMIT_NOFILE, &tight, nullptr), 0);
        savedLimit = old;
    }

    void RestoreLimit()
    {
        if (savedLimit && Process().Running()) {
            EXPECT_EQ(prlimit(Process().Pid(), RLIMIT_NOFILE, &*savedLimit, nullptr), 0);
        }
        savedLimit.reset();
    }

    // The box carries the executable's name as its title.
    std::vector<XWindow> ErrorBoxes() { return x->FindWindows("quirlex"); }

    std::vector<XWindow> WaitForErrorBoxes(std::chrono::milliseconds timeout)
    {
        std::vector<XWindow> boxes = ErrorBoxes();
        for (const auto deadline = Clock::now() + timeout; boxes.empty() && Clock::now() < deadline;) {
            std::this_thread::sleep_for(10ms);
            boxes = ErrorBoxes();
        }
        return boxes;
    }

    bool ErrorBoxGoes(std::chrono::milliseconds timeout)
    {
        for (const auto deadline = Clock::now() + timeout; Clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
            if (ErrorBoxes().empty())
                return true;
        }
        return false;
    }

    void Dismiss(XWindow box, Dismissal how)
    {
        const ScreenRect g = x->Geometry(box);
        x->MovePointer(g.x + g.width / 2, g.y + g.height / 2);
        switch (how) {
        case Dismissal::ReturnKey:
            x->TapKey(XK_Return);
            break;
        case Dismissal::EscapeKey:
            x->TapKey(XK_Escape);
            break;
        case Dismissal::ClickOnOk:
            // The only button, at the bottom right of the box.
            x->MovePointer(g.x + g.width - 52, g.y + g.height - 24);
            x->Click(1);
            break;
        }
    }

    void Screenshot(const std::string& path)
    {
        const ScreenRect screen{0, 0, 1280, 1024};
        if (WritePng(path, screen.width, screen.height, x->Pixels(screen)))
            std::printf("screenshot: %s\n", std::filesystem::absolute(path).c_str());
    }

    QuirlexWindow* window = nullptr;
    std::optional<rlimit> savedLimit;
};

class DescriptorExhaustionTest : public ExhaustedProgramTest, public ::testing::WithParamInterface<DismissalCase> {
protected:
    std::string CaseName() const override { return GetParam().name; }
};

TEST_P(DescriptorExhaustionTest, ErrorBoxThenTheArmedTrialEndsAsAFalseStart)
{
    ASSERT_TRUE(ErrorBoxes().empty());
    ASSERT_NO_FATAL_FAILURE(UseUpDescriptors());
    x->TapKey(XK_Return);

    const std::vector<XWindow> boxes = WaitForErrorBoxes(10s);
    // The trial was armed before the box was seen (a loaded program may arm long after the
    // key went out), so waits from here are at least as long from the arming.
    const auto armed = Clock::now();
    ASSERT_EQ(boxes.size(), 1u) << "no error box titled \"quirlex\" appeared";
    const XWindow box = boxes.front();
    EXPECT_EQ(SignalBesideTheBox(), kRed) << "the trial was not armed before the timer failed";
    RestoreLimit();

    // Mapped is not yet shown: the box must be drawn over the red signal beneath it.
    const ScreenRect g = x->Geometry(box);
    const auto drawn = [&] { return x->Pixel(g.x + 4, g.y + 4) != kRed; };
    for (const auto deadline = Clock::now() + 5s; !drawn() && Clock::now() < deadline;)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(drawn()) << "the error box was mapped but never drawn (is the program stuck?)";

    // Modal: a press on the start button does not reach it while the box is up. (Keys need
    // no such check: they go to the box, whichever window the pointer is over.)
    const ScreenPoint button = QuirlexWindow::Centre(window->StartButton());
    x->MovePointer(button.x, button.y);
    x->Click(1);
    x->RoundTrip(window->Id());
    EXPECT_EQ(ErrorBoxes().size(), 1u) << "the press on the start button closed the box";
    EXPECT_EQ(SignalBesideTheBox(), kRed) << "the press on the start button got past the box";

    Dismiss(box, GetParam().how);
    ASSERT_TRUE(ErrorBoxGoes(5s)) << "the box did not close";

    // Still armed, and with no foreperiod behind it: past the first one, 2000 ms of real time,
    // and a turn of the program's loop, it stays red.
    std::this_thread::sleep_until(armed + 2000ms);
    x->RoundTrip(window->Id());
    EXPECT_EQ(window->SignalColour(), kRed);

    PointAtSignal();
    x->TapKey(XK_Return);
    ASSERT_TRUE(window->SignalBecomes(kSilver, 2s)) << "the armed trial did not end";
    EXPECT_TRUE(std::regex_match(window->CopyLog(), std::regex(R"(\d\d:\d\d:\d\d -> nervnichaem\?\n)")));

    // A normal trial after it: the foreperiod goes on with the sequence's second, 2126 ms.
    // Timed from before the press: the program may arm before the key's release is sent.
    const auto rearmed = Clock::now();
    x->TapKey(XK_Return);
    ASSERT_TRUE(window->SignalBecomes(kRed, 2s));
    ASSERT_TRUE(window->SignalBecomes(kGreen, 8s)) << "the next trial never turned green";
    EXPECT_GE(Clock::now() - rearmed, 2126ms) << "the timer fired early";
    x->TapKey(XK_Return);
    ASSERT_TRUE(window->SignalBecomes(kSilver, 2s));
    EXPECT_TRUE(std::regex_match(window->CopyLog(),
                                 std::regex(R"(\d\d:\d\d:\d\d -> nervnichaem\?\n\d\d:\d\d:\d\d -> \d+ ms\n)")));
    EXPECT_TRUE(ErrorBoxes().empty());
}

const DismissalCase kDismissals[] = {
    {"ReturnKey", Dismissal::ReturnKey},
    {"EscapeKey", Dismissal::EscapeKey},
    {"ClickOnOk", Dismissal::ClickOnOk},
};

INSTANTIATE_TEST_SUITE_P(Dismissals, DescriptorExhaustionTest, ::testing::ValuesIn(kDismissals),
                         [](const auto& info) { return std::string(info.param.name); });

struct SignalCase {
    const char* name;
    std::vector<int> signals;
    // Sent while the program is stopped, so that all come before it can act on the first.
    bool together;
    friend void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }
};

// A termination signal while the error box is up ends the program, box and all, as a close
// would; a second one before it has ended ends it at once, by the signal.
class SignalWithTheBoxUpTest : public ExhaustedProgramTest, public ::testing::WithParamInterface<SignalCase> {
protected:
    std::string CaseName() const override { return GetParam().name; }
};

TEST_P(SignalWithTheBoxUpTest, EndsTheProgram)
{
    const SignalCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(UseUpDescriptors());
    x->TapKey(XK_Return);
    ASSERT_EQ(WaitForErrorBoxes(10s).size(), 1u) << "no error box titled \"quirlex\" appeared";
    RestoreLimit();
    const pid_t pid = Process().Pid();
    if (c.together) {
        ASSERT_EQ(kill(pid, SIGSTOP), 0);
    }
    for (int signal : c.signals)
        ASSERT_EQ(kill(pid, signal), 0);
    if (c.together) {
        ASSERT_EQ(kill(pid, SIGCONT), 0);
    }
    const std::optional<int> status = Process().WaitForExit(5s);
    ASSERT_TRUE(status) << "the program lived on";
    if (c.signals.size() == 1)
        EXPECT_EQ(*status, 0);
    else
        EXPECT_TRUE(*status == -c.signals[0] || *status == -c.signals[1]) << "status " << *status;
}

const SignalCase kSignalCases[] = {
    {"Term", {SIGTERM}, false},
    {"Int", {SIGINT}, false},
    {"Hup", {SIGHUP}, false},
    {"TermThenInt", {SIGTERM, SIGINT}, true},
};

INSTANTIATE_TEST_SUITE_P(Signals, SignalWithTheBoxUpTest, ::testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ResizeCase {
    const char* name;
    // Sizes the window is given in turn, the last the largest it has had.
    std::vector<std::pair<int, int>> sizes;
    friend void PrintTo(const ResizeCase& c, std::ostream* out) { *out << c.name; }
};

// A window grown with no descriptor free is drawn at its new size and works on: its backing
// store must not need one.
class ResizeWithNoDescriptorTest : public ExhaustedProgramTest, public ::testing::WithParamInterface<ResizeCase> {
protected:
    std::string CaseName() const override { return GetParam().name; }
};

TEST_P(ResizeWithNoDescriptorTest, DrawnAndWorkingAfterwards)
{
    ASSERT_NO_FATAL_FAILURE(UseUpDescriptors());
    for (const auto& [width, height] : GetParam().sizes) {
        x->Resize(window->Id(), width, height);
        const auto sized = [&] {
            const ScreenRect g = x->Geometry(window->Id());
            return g.width == width && g.height == height;
        };
        for (const auto deadline = Clock::now() + 5s; !sized() && Clock::now() < deadline;)
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(sized()) << "not resized to " << width << "x" << height;
    }
    // The signal reaches the window's right edge: drawn there only once the grown window is.
    const ScreenRect s = window->Signal();
    ASSERT_TRUE(x->WaitForPixel(s.x + s.width - 4, s.y + s.height / 2, kSilver, 5s))
        << "the grown window was not drawn (is the program stuck?)";
    EXPECT_TRUE(ErrorBoxes().empty());

    // With descriptors back, a trial as ever, and the program closes as asked.
    RestoreLimit();
    PointAtSignal();
    x->TapKey(XK_Return);
    ASSERT_TRUE(window->SignalBecomes(kRed, 2s)) << "the program no longer takes keys";
    x->TapKey(XK_Return);
    ASSERT_TRUE(window->SignalBecomes(kSilver, 2s));
    EXPECT_EQ(program->Close(), std::optional<int>(0));
}

const ResizeCase kResizeCases[] = {
    {"Larger", {{1000, 800}}},
    {"SmallerThenLarger", {{400, 300}, {900, 700}}},
};

INSTANTIATE_TEST_SUITE_P(Resizes, ResizeWithNoDescriptorTest, ::testing::ValuesIn(kResizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Qt's pooled threads, which scale and convert large images, are all started with the program
// and kept: one started later, with the descriptors used up, would abort the program.
class PaintThreadsTest : public QuirlexProgramTest { };

TEST_F(PaintThreadsTest, AllStartedWithTheProgram)
{
    cpu_set_t cpus;
    ASSERT_EQ(sched_getaffinity(Process().Pid(), sizeof cpus, &cpus), 0);
    const int expected = CPU_COUNT(&cpus);
    const auto pooled = [&] {
        int count = 0;
        const std::string dir = "/proc/" + std::to_string(Process().Pid()) + "/task";
        for (const auto& task : std::filesystem::directory_iterator(dir)) {
            std::string name;
            std::getline(std::ifstream(task.path() / "comm"), name);
            count += name == "Thread (pooled)";
        }
        return count;
    };
    for (const auto deadline = Clock::now() + 5s; pooled() < expected && Clock::now() < deadline;)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(pooled(), expected);
}

}  // namespace
