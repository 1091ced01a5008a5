#pragma once

#include "ChildProcess.h"
#include "QuirlexWindow.h"
#include "XSession.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The real program, started on the session's X server and ready for input: its window found
// and showing silver, the pointer on the signal (with no window manager, keys go to the
// window under the pointer). Closed as its close box closes it when the object goes.
class RunningQuirlex {
public:
    struct Options {
        // Another build of the program; by default QUIRLEX_EXECUTABLE from the environment,
        // such as the packaged one, else this build's.
        std::string executable;
        // A command the program runs under, such as {"env", "LC_ALL=de_DE.UTF-8"}.
        std::vector<std::string> prefix;
        // The program's own arguments, such as a benchmark variant's --baseline.
        std::vector<std::string> arguments;
        bool captureStderr = false;
    };

    // Throws std::runtime_error when no window appears or it never shows silver.
    RunningQuirlex(XSession& x, Options options);
    explicit RunningQuirlex(XSession& x);
    ~RunningQuirlex();
    RunningQuirlex(const RunningQuirlex&) = delete;
    RunningQuirlex& operator=(const RunningQuirlex&) = delete;

    ChildProcess& Process() { return *process_; }
    QuirlexWindow& Window() { return *window_; }
    // When the command was started, before the program could have drawn anything.
    std::chrono::steady_clock::time_point Started() const { return started_; }

    void PointAtSignal();
    // Asks the program to close as its close box does; its exit status if it exits in time.
    std::optional<int> Close(std::chrono::milliseconds patience = std::chrono::seconds(30));

    static std::string DefaultExecutable();

private:
    XSession& x_;
    std::chrono::steady_clock::time_point started_;
    std::unique_ptr<ChildProcess> process_;
    std::unique_ptr<QuirlexWindow> window_;
};
