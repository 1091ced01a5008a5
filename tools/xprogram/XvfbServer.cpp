/*
 * Runs Xvfb as a child process and learns its display number through a pipe. The constructor
 * blocks until a newline, end of file or a timeout ends the reading, and the destructor signals
 * the child and reaps it.
 */
#include "XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

XvfbServer::XvfbServer(int width, int height, bool resetWhenIdle, int depth, const std::vector<std::string>& arguments,
                       const std::function<void()>& inChild)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    const std::string displayFd = std::to_string(fds[1]);
    std::vector<std::string> words = {"Xvfb", "-displayfd", displayFd, "-screen", "0", screen, "-nolisten", "tcp"};
    if (!resetWhenIdle)
        words.emplace_back("-noreset");
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The pointers lead into words, which must not change from here until execvp.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (inChild)
            inChild();
        execvp("Xvfb", argv.data());
        // Reached only when execvp fails; _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    // Without this close, a child that dies early would never show as end of file on the read end.
    close(fds[1]);

    // Xvfb writes its display number to the pipe once it accepts clients; on a loaded machine
    // that may take a while.
    std::string number;
    // The 60 seconds apply to each byte, not to the whole number.
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 60000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        // A constructor that throws gets no destructor call, so the child is stopped and reaped
        // here.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start (is it installed?)");
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
}

XvfbServer::~XvfbServer()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}
