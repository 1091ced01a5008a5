// The real program under real window managers, each on a private X server of its own: the
// whole window, frame and all, opens centred on the screen, and one larger than the screen at
// a high scale is fitted to it.
#include "ChildProcess.h"
#include "RunningQuirlex.h"
#include "XSession.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

// After the test framework: Xlib's macros (None) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <endian.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

struct Placement {
    const char* name;
    const char* windowManager;  // nullptr: none
    int scale;  // QT_SCALE_FACTOR: at 2 the window is wider than the screen
    friend void PrintTo(const Placement& p, std::ostream* out) { *out << p.name; }
};

// A 32-bit property of any type (CARDINAL, WINDOW), such as a window manager's root lists.
std::vector<unsigned long> Property(Display* display, Window window, const char* name)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 16, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        format == 32) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        items.assign(longs, longs + count);
    }
    if (data)
        XFree(data);
    return items;
}

// A pixel of the screen as Xvfb keeps it in a file of its frame buffer (-fbdir, an XWD image):
// read without becoming a client of the server. None while the file is not there or not 32-bit.
std::optional<Rgb> FrameBufferPixel(const std::string& file, int x, int y)
{
    std::ifstream in(file, std::ios::binary);
    std::array<std::uint32_t, 25> header{};
    if (!in.read(reinterpret_cast<char*>(header.data()), sizeof header))
        return std::nullopt;
    // The header in big-endian order, as XWD files have it.
    const auto field = [&](int i) { return be32toh(header[static_cast<std::size_t>(i)]); };
    const std::uint32_t headerSize = field(0), bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
    const bool lsbFirst = field(7) == 0;
    if (bitsPerPixel != 32)
        return std::nullopt;
    std::array<unsigned char, 4> p{};
    in.seekg(static_cast<std::streamoff>(headerSize + colours * 12 + static_cast<std::uint32_t>(y) * bytesPerLine +
                                         static_cast<std::uint32_t>(x) * 4));
    if (!in.read(reinterpret_cast<char*>(p.data()), p.size()))
        return std::nullopt;
    return lsbFirst ? Rgb{p[2], p[1], p[0]} : Rgb{p[1], p[2], p[3]};
}

// The window's parent, or 0 for the root or a window that is gone.
Window Parent(Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    const bool known = XQueryTree(display, window, &root, &parent, &children, &count);
    if (children)
        XFree(children);
    return known && parent != root ? parent : 0;
}

// The window's outermost ancestor below the root: its frame, or itself with no window manager.
ScreenRect Frame(Display* display, Window window)
{
    while (const Window parent = Parent(display, window))
        window = parent;
    XWindowAttributes a{};
    XGetWindowAttributes(display, window, &a);
    return {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
}

// A window manager names itself on the root before it handles map requests: openbox loses a
// window mapped meanwhile (a bare Xlib one too), which then never shows. Ready once it has
// reparented a window of ours into a frame, mapped again now and then until it has.
bool FramesAWindow(Display* display)
{
    const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    bool framed = false;
    for (int attempt = 0; attempt < 20 && !framed; ++attempt) {
        XMapWindow(display, probe);
        XSync(display, False);
        for (int i = 0; i < 25 && !(framed = Parent(display, probe) != 0); ++i)
            std::this_thread::sleep_for(20ms);
    }
    XDestroyWindow(display, probe);
    XSync(display, False);
    return framed;
}

// Along one axis: whole on the screen and centred within a pixel where it fits, else starting
// at the screen's edge, within the pixel's leeway the program leaves at a scale. A scaled
// window is placed in its own, larger pixels.
bool Placed(int start, int length, int screen, int scale)
{
    if (length > screen)
        return start >= 0 && start <= 2 * scale;
    return start >= 0 && start + length <= screen && std::abs(2 * start + length - screen) <= 2 * scale;
}

class WindowManagerTest : public ::testing::TestWithParam<Placement> {
protected:
    void SetUp() override
    {
        const char* wm = GetParam().windowManager;
        if (wm && access(("/usr/bin/" + std::string(wm)).c_str(), X_OK) != 0)
            GTEST_SKIP() << wm << " is not installed";
        server_ = std::make_unique<XvfbServer>(kScreenWidth, kScreenHeight);
        x_ = std::make_unique<XSession>(server_->Display());
        if (wm)
            StartWindowManager(wm);
    }

    void TearDown() override
    {
        if (program_ && program_->Running()) {
            if (client_)
                x_->RequestClose(client_);
            EXPECT_EQ(program_->WaitForExit(5s), 0);
        }
        program_.reset();
        // xfconfd is the bus's to start, and outlives it for a while: stopped here.
        pid_t settings = 0;
        if (bus_ && bus_->Running())
            settings = BusNameOwner("org.xfce.Xfconf");
        Stop(windowManager_);
        if (settings > 0) {
            kill(settings, SIGTERM);
            for (int i = 0; i < 500 && kill(settings, 0) == 0; ++i)
                std::this_thread::sleep_for(10ms);
        }
        Stop(bus_);
        if (!busDirectory_.empty()) {
            unlink((busDirectory_ + "/bus").c_str());
            rmdir(busDirectory_.c_str());
        }
        x_.reset();
        server_.reset();
    }

    void StartWindowManager(const std::string& wm)
    {
        std::vector<std::string> command;
        if (wm == "xfwm4") {
            // xfwm4 keeps its settings in xfconfd, found on a session bus: a private one.
            char pattern[] = "/tmp/quirlex-wm-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            busDirectory_ = pattern;
            busAddress_ = "unix:path=" + busDirectory_ + "/bus";
            bus_ = std::make_unique<ChildProcess>(
                std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=" + busAddress_}, true);
            struct stat st { };
            for (int i = 0; i < 500 && stat((busDirectory_ + "/bus").c_str(), &st) != 0; ++i)
                std::this_thread::sleep_for(10ms);
            // No accessibility bridge: it would start the accessibility bus for good.
            command = {"env", "DBUS_SESSION_BUS_ADDRESS=" + busAddress_, "NO_AT_BRIDGE=1", "xfwm4", "--compositor=off"};
        } else {
            command = {wm};
        }
        windowManager_ = std::make_unique<ChildProcess>(command, true);
        // Ready once it has claimed the screen for its own.
        Display* d = x_->Raw();
        for (int i = 0; i < 1000 && Property(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK").empty(); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_FALSE(Property(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK").empty())
            << wm << " did not start: " << windowManager_->TakeStderr();
        ASSERT_TRUE(FramesAWindow(d)) << wm << " frames no window: " << windowManager_->TakeStderr();
    }

    pid_t BusNameOwner(const std::string& name)
    {
        const std::string command = "dbus-send --bus=" + busAddress_ +
                                    " --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                    "org.freedesktop.DBus.GetConnectionUnixProcessID string:" +
                                    name + " 2>/dev/null";
        FILE* reply = popen(command.c_str(), "r");
        if (!reply)
            return 0;
        char type[16] = {};
        long pid = 0;
        const int read = std::fscanf(reply, "%15s %ld", type, &pid);
        pclose(reply);
        return read == 2 ? static_cast<pid_t>(pid) : 0;
    }

    static void Stop(std::unique_ptr<ChildProcess>& process)
    {
        if (process && process->Running()) {
            kill(process->Pid(), SIGTERM);
            process->WaitForExit(5s);
        }
        process.reset();
    }

    // The program's window, found as the window manager lists it, or at the top with none.
    std::optional<Window> FindClient()
    {
        Display* d = x_->Raw();
        if (!GetParam().windowManager)
            return x_->FindWindow("Quirlex");
        for (unsigned long w : Property(d, DefaultRootWindow(d), "_NET_CLIENT_LIST")) {
            char* name = nullptr;
            const bool ours = XFetchName(d, w, &name) && name && std::string(name) == "Quirlex";
            if (name)
                XFree(name);
            if (ours)
                return w;
        }
        return std::nullopt;
    }

    std::unique_ptr<XvfbServer> server_;
    std::unique_ptr<XSession> x_;
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> windowManager_;
    std::unique_ptr<ChildProcess> program_;
    std::string busDirectory_;
    std::string busAddress_;
    Window client_ = 0;
};

TEST_P(WindowManagerTest, TheWholeWindowOpensCentredAndFittedToTheScreen)
{
    program_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "env", "-u", "DBUS_SESSION_BUS_ADDRESS", "QT_SCALE_FACTOR=" + std::to_string(GetParam().scale),
        RunningQuirlex::DefaultExecutable()});
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::optional<Window> client;
    while (!(client = FindClient()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(client) << "no window appeared";
    client_ = *client;

    // Placed once the window manager has framed it: wait for the frame to settle there.
    ScreenRect frame = Frame(x_->Raw(), client_);
    const auto placed = [&] {
        frame = Frame(x_->Raw(), client_);
        return frame.width > 1 && Placed(frame.x, frame.width, kScreenWidth, GetParam().scale) &&
               Placed(frame.y, frame.height, kScreenHeight, GetParam().scale);
    };
    const auto patience = std::chrono::steady_clock::now() + 5s;
    while (!placed() && std::chrono::steady_clock::now() < patience)
        std::this_thread::sleep_for(20ms);
    std::printf("    %s: frame %dx%d at %d,%d, centre %.1f,%.1f on a %dx%d screen\n", GetParam().name, frame.width,
                frame.height, frame.x, frame.y, frame.x + frame.width / 2.0, frame.y + frame.height / 2.0, kScreenWidth,
                kScreenHeight);
    EXPECT_TRUE(Placed(frame.x, frame.width, kScreenWidth, GetParam().scale))
        << "x " << frame.x << ", width " << frame.width;
    EXPECT_TRUE(Placed(frame.y, frame.height, kScreenHeight, GetParam().scale))
        << "y " << frame.y << ", height " << frame.height;
}

// Under xvfb-run the program is the X server's only client: the server resets when the last
// one leaves, so a look at the display before Qt's own connection must not be the last.
TEST(BareXServer, TheProgramAsItsOnlyClientOpensItsWindow)
{
    struct Directory {
        std::string path;
        ~Directory() { std::filesystem::remove_all(path); }
    } frameBuffer{std::filesystem::temp_directory_path() / ("quirlex-fb-" + std::to_string(getpid()))};
    std::filesystem::create_directories(frameBuffer.path);
    XvfbServer server(kScreenWidth, kScreenHeight, true, 24, {"-fbdir", frameBuffer.path});
    ChildProcess program({"env", "-u", "DBUS_SESSION_BUS_ADDRESS", RunningQuirlex::DefaultExecutable()}, true);
    // Connected only once the program's window shows, so as not to keep the server from
    // resetting meanwhile: watched in the frame buffer's file, as no client, on the silver
    // signal right of the screen's middle (where the pointer is drawn).
    const std::string screen = frameBuffer.path + "/Xvfb_screen0";
    const auto shows = [&] {
        return FrameBufferPixel(screen, kScreenWidth / 2 + 200, kScreenHeight / 2) == QuirlexWindow::kSilver;
    };
    for (const auto deadline = std::chrono::steady_clock::now() + 20s;
         !shows() && std::chrono::steady_clock::now() < deadline && program.Running();)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(shows()) << "the window never showed; the program wrote: " << program.TakeStderr();
    XSession x(server.Display());
    const std::optional<XWindow> window = x.WaitForWindow("Quirlex", 20s);
    ASSERT_TRUE(window) << "no window; the program wrote: " << program.TakeStderr();
    x.RequestClose(*window);
    EXPECT_EQ(program.WaitForExit(5s), 0) << program.TakeStderr();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, WindowManagerTest,
                         ::testing::Values(Placement{"openbox", "openbox", 1}, Placement{"xfwm4", "xfwm4", 1},
                                           Placement{"openbox_wider_than_the_screen", "openbox", 2},
                                           Placement{"xfwm4_wider_than_the_screen", "xfwm4", 2},
                                           Placement{"none_wider_than_the_screen", nullptr, 2}),
                         [](const ::testing::TestParamInfo<Placement>& info) { return std::string(info.param.name); });

}  // namespace
