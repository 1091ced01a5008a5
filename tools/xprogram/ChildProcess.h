#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

// A program run in the background; killed with the object if still running.
class ChildProcess {
public:
    // With captureStderr, what the program writes to stderr is kept for TakeStderr.
    explicit ChildProcess(const std::vector<std::string>& argv, bool captureStderr = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // The exit status once it has exited within the timeout; -signal if a signal ended it.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
    bool Running();
    // Peak resident memory in kB while it runs (VmHWM).
    long PeakResidentKb() const;
    // What it has written to stderr so far and not yet taken.
    std::string TakeStderr();

private:
    pid_t pid_ = -1;
    int stderrFd_ = -1;
    std::optional<int> status_;
};
