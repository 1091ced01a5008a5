/*
 * Starts a program with fork and exec and follows it with waitpid. The kernel hands out an exit
 * status once, so Running stores it in status_, and WaitForExit and the destructor ask Running
 * first. Captured stderr waits in a pipe until TakeStderr drains it.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool captureStderr)
{
    // Close-on-exec keeps both pipe ends out of the new program; the copy dup2 makes on stderr
    // lacks the flag and stays open.
    int fds[2] = {-1, -1};
    if (captureStderr && pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        if (captureStderr)
            dup2(fds[1], STDERR_FILENO);
        execvp(args[0], args.data());
        // A failed exec shows up as exit status 127; _exit skips the parent's exit handlers and
        // buffered output.
        _exit(127);
    }
    if (captureStderr) {
        close(fds[1]);
        stderrFd_ = fds[0];
        fcntl(stderrFd_, F_SETFL, O_NONBLOCK);
    }
}

ChildProcess::~ChildProcess()
{
    if (Running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (stderrFd_ >= 0)
        close(stderrFd_);
}

std::string ChildProcess::TakeStderr()
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    // Non-blocking, so an empty pipe ends the loop as end of file does.
    while (stderrFd_ >= 0 && (n = read(stderrFd_, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

bool ChildProcess::Running()
{
    if (status_)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // Exit code 3 gives 3; SIGKILL gives -9.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return false;
    }
    return true;
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return status_;
}

long ChildProcess::PeakResidentKb() const
{
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}
