#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// A private Xvfb server on the first free display, 24-bit colour unless told, no TCP. Stopped
// with the object. The display's name is also put into DISPLAY, so programs started after it
// use it. With resetWhenIdle it resets whenever its last client leaves, as a bare Xvfb or
// xvfb-run does. More arguments, such as {"-extension", "MIT-SHM"}, go to Xvfb as they are.
// `inChild` runs in the forked child just before Xvfb is started in it, to give the server an
// environment of its own (a namespace, what is in it); it may only make system calls.
class XvfbServer {
public:
    explicit XvfbServer(int width = 1280, int height = 1024, bool resetWhenIdle = false, int depth = 24,
                        const std::vector<std::string>& arguments = {}, const std::function<void()>& inChild = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};
