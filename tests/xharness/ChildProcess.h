#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

// A program run in the background; killed with the object if still running.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // The exit status once it has exited within the timeout; -signal if a signal ended it.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
    bool Running();
    // Peak resident memory in kB while it runs (VmHWM).
    long PeakResidentKb() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};
