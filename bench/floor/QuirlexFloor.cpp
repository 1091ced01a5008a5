// The floor the benchmark holds the program against: a bare Xlib window doing the same job
// with nothing else. Enter or F5 arms a trial: the window is filled red, and after the same
// foreperiods the program draws, green, stamped from the same counter; the next press is
// stamped as it is read from the connection, the window filled silver, and the reaction
// time written to stderr as "quirlex-floor reaction_ms=N" (a press before green writes
// "quirlex-floor false_start"). Its thread takes the real-time priority the program's take,
// where it may. A close request ends it with status 0.
//
//   quirlex-floor
#include "Clocks.h"
#include "RandomSource.h"
#include "RoundToInt.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace {

constexpr int kWidth = 826;
constexpr int kHeight = 350;
constexpr unsigned long kSilver = 0xC0C0C0;
constexpr unsigned long kRed = 0xFF0000;
constexpr unsigned long kGreen = 0x008000;

void TakeRealtime()
{
    // As the program does: round robin at 10, with a run-time limit as the safety net.
    const rlimit runTime{200'000, 200'000};
    sched_param param{};
    param.sched_priority = 10;
    if (setrlimit(RLIMIT_RTTIME, &runTime) == 0)
        sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param);
}

class Floor {
public:
    explicit Floor(Display* display)
        : display_(display)
    {
        const int screen = DefaultScreen(display_);
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, kWidth, kHeight, 0, 0, kSilver);
        XStoreName(display_, window_, "Quirlex");
        deleteWindow_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display_, window_, &deleteWindow_, 1);
        XSelectInput(display_, window_, KeyPressMask | ExposureMask);
        gc_ = XCreateGC(display_, window_, 0, nullptr);
        // Centred, as the program places itself.
        XMoveWindow(display_, window_, (DisplayWidth(display_, screen) - kWidth) / 2,
                    (DisplayHeight(display_, screen) - kHeight) / 2);
        XMapWindow(display_, window_);
        XFlush(display_);
        timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    }

    ~Floor()
    {
        close(timer_);
        XFreeGC(display_, gc_);
        XDestroyWindow(display_, window_);
    }

    int Run()
    {
        const std::int64_t frequency = counter_.Frequency();
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {timer_, POLLIN, 0}};
        for (;;) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == KeyPress) {
                    const KeySym key = XLookupKeysym(&event.xkey, 0);
                    if (key == XK_Return || key == XK_KP_Enter || key == XK_F5)
                        Toggle(frequency);
                } else if (event.type == Expose && event.xexpose.count == 0) {
                    Fill(colour_);
                } else if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow_) {
                    return 0;
                }
            }
            if (poll(fds, 2, -1) < 0)
                continue;
            if (fds[1].revents & POLLIN) {
                std::uint64_t expiries = 0;
                if (read(timer_, &expiries, sizeof expiries) == sizeof expiries && armed_) {
                    green_ = counter_.Count();
                    Fill(kGreen);
                }
            }
        }
    }

private:
    void Toggle(std::int64_t frequency)
    {
        if (!armed_) {
            const std::int64_t foreperiodMs = RoundToInt(random_.Next() * 4000) + 2000;
            armed_ = true;
            green_ = 0;
            Fill(kRed);
            itimerspec due{};
            due.it_value.tv_sec = foreperiodMs / 1000;
            due.it_value.tv_nsec = (foreperiodMs % 1000) * 1'000'000;
            timerfd_settime(timer_, 0, &due, nullptr);
            return;
        }
        const std::int64_t response = counter_.Count();
        const itimerspec off{};
        timerfd_settime(timer_, 0, &off, nullptr);
        armed_ = false;
        Fill(kSilver);
        if (green_ == 0)
            std::fprintf(stderr, "quirlex-floor false_start\n");
        else
            std::fprintf(stderr, "quirlex-floor reaction_ms=%.0f\n",
                         static_cast<double>(response - green_) * 1000.0 / static_cast<double>(frequency));
        std::fflush(stderr);
    }

    void Fill(unsigned long colour)
    {
        colour_ = colour;
        XSetForeground(display_, gc_, colour);
        XFillRectangle(display_, window_, gc_, 0, 0, kWidth, kHeight);
        XFlush(display_);
    }

    Display* display_;
    Window window_ = 0;
    Atom deleteWindow_ = 0;
    GC gc_ = nullptr;
    int timer_ = -1;
    SteadyCounter counter_;
    RandomSource random_;
    unsigned long colour_ = kSilver;
    bool armed_ = false;
    std::int64_t green_ = 0;
};

}  // namespace

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "quirlex-floor: cannot open the display\n");
        return 1;
    }
    TakeRealtime();
    int status = 0;
    {
        Floor floor(display);
        status = floor.Run();
    }
    XCloseDisplay(display);
    return status;
}
