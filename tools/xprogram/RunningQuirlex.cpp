/*
 * Brings the program from a command line to a state where input can begin, and takes it down
 * again. The constructor starts the process, waits for the window, then for the silver signal, and
 * places the pointer last.
 */
#include "RunningQuirlex.h"

#include <cstdlib>
#include <stdexcept>

using namespace std::chrono_literals;

RunningQuirlex::RunningQuirlex(XSession& x, Options options)
    : x_(x)
{
    // The prefix comes first so that its command runs the program: env, LC_ALL=de_DE.UTF-8,
    // program, arguments.
    std::vector<std::string> command = std::move(options.prefix);
    command.push_back(options.executable.empty() ? DefaultExecutable() : options.executable);
    command.insert(command.end(), options.arguments.begin(), options.arguments.end());
    started_ = std::chrono::steady_clock::now();
    process_ = std::make_unique<ChildProcess>(command, options.captureStderr);
    const auto found = x_.WaitForWindow("Quirlex", 60s);
    if (!found) {
        // What the program said, if it was asked to keep it, tells why.
        const bool running = process_->Running();
        // Throwing here destroys process_, which kills a program still running.
        throw std::runtime_error(std::string("no window appeared") + (running ? "" : "; the program had ended") +
                                 (options.captureStderr ? "; it wrote: " + process_->TakeStderr() : ""));
    }
    window_ = std::make_unique<QuirlexWindow>(x_, *found);
    if (!window_->SignalBecomes(QuirlexWindow::kSilver, 30s))
        throw std::runtime_error("the signal never showed silver");
    PointAtSignal();
}

RunningQuirlex::RunningQuirlex(XSession& x)
    : RunningQuirlex(x, Options())
{
}

RunningQuirlex::~RunningQuirlex()
{
    // Close waits up to its default patience; a program that outlasts it is killed when process_
    // goes.
    if (process_->Running())
        Close();
}

void RunningQuirlex::PointAtSignal()
{
    const ScreenPoint p = QuirlexWindow::Centre(window_->Signal());
    x_.MovePointer(p.x, p.y);
}

std::optional<int> RunningQuirlex::Close(std::chrono::milliseconds patience)
{
    // A program that has ended has no window to ask; its stored status comes back at once.
    if (process_->Running())
        x_.RequestClose(window_->Id());
    return process_->WaitForExit(patience);
}

std::string RunningQuirlex::DefaultExecutable()
{
    const char* exe = std::getenv("QUIRLEX_EXECUTABLE");
    return exe ? exe : QUIRLEX_BUILT_EXECUTABLE;
}
