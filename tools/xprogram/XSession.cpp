/*
 * Drives and observes an X server as a user would: it reads the screen's pixels, finds windows by
 * title, and sends key, button and pointer input through XTest. Requests share one connection,
 * display_, except that RoundTrip opens its own and the selections are read by xclip. Input
 * methods end in XSync, so the server has handled the input on return, though the program may not
 * have; the Wait methods and RoundTrip are there to wait for the program.
 */
#include "XSession.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

// Xlib has one error handler for the whole process, so this is shared by all sessions.
XErrorHandler gDefaultErrorHandler = nullptr;

// A program's window can go away between listing it and asking about it (a dialog box
// closing): that is no reason to end the test, as Xlib's own handler would.
int IgnoreVanishedWindows(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
        return 0;
    // Other errors go to the handler that was there before; Xlib's own prints the error and exits.
    return gDefaultErrorHandler ? gDefaultErrorHandler(display, error) : 0;
}

}  // namespace

XSession::XSession(const std::string& display)
{
    // Installed once: a second session would get IgnoreVanishedWindows back as the former handler,
    // which would then call itself without end.
    if (!gDefaultErrorHandler)
        gDefaultErrorHandler = XSetErrorHandler(IgnoreVanishedWindows);
    display_ = XOpenDisplay(display.c_str());
    if (!display_)
        throw std::runtime_error("cannot open display " + display);
    int event, error, major, minor;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor))
        throw std::runtime_error("the X server has no XTest");
}

XSession::~XSession()
{
    XCloseDisplay(display_);
}

namespace {

int Channel(unsigned long pixel, unsigned long mask)
{
    // An empty mask has no set bit for the loop below to find.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    const unsigned long top = mask >> shift;
    // Scales to 0..255 whatever the mask's width: with mask 0xF800 the shift is 11 and top is 31,
    // so 31 gives 255 and 16 gives 131.
    return static_cast<int>(((pixel & mask) >> shift) * 255 / top);
}

// On a true-colour screen by the image's masks; on one with a colour map (8 bits) by asking
// the server what the entry holds.
Rgb FromPixel(Display* display, XImage* image, int x, int y)
{
    const unsigned long p = XGetPixel(image, x, y);
    if (image->red_mask != 0 && DefaultVisual(display, DefaultScreen(display))->c_class == TrueColor)
        return {Channel(p, image->red_mask), Channel(p, image->green_mask), Channel(p, image->blue_mask)};
    XColor colour{};
    colour.pixel = p;
    XQueryColor(display, DefaultColormap(display, DefaultScreen(display)), &colour);
    // XColor holds 16 bits a channel; the upper 8 are kept, so 0xC0C0 gives 192.
    return {colour.red >> 8, colour.green >> 8, colour.blue >> 8};
}

}  // namespace

Rgb XSession::Pixel(int x, int y)
{
    // Reading the root window gives what the screen shows, including a window lying over another.
    // The point must be on the screen, or the server answers BadMatch, which the error handler
    // passes on.
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        throw std::runtime_error("XGetImage failed");
    const Rgb rgb = FromPixel(display_, image, 0, 0);
    XDestroyImage(image);
    return rgb;
}

std::vector<Rgb> XSession::Pixels(const ScreenRect& r)
{
    // One request fetches the whole rectangle, so the pixels belong to one moment. They are
    // returned row by row from the top, the order WritePng reads them in.
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), r.x, r.y, r.width, r.height, AllPlanes, ZPixmap);
    if (!image)
        throw std::runtime_error("XGetImage failed");
    std::vector<Rgb> pixels;
    pixels.reserve(static_cast<std::size_t>(r.width) * r.height);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            pixels.push_back(FromPixel(display_, image, x, y));
    XDestroyImage(image);
    return pixels;
}

bool XSession::WaitForPixel(int x, int y, Rgb colour, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Looks at least once, even with a zero timeout. There is no sleep: each look is a round trip
    // to the server, which paces the loop and catches short-lived colours better.
    do {
        if (Pixel(x, y) == colour)
            return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

std::vector<Window> XSession::TopLevelWindows()
{
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
        return {};
    std::vector<Window> mapped;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // A window that has gone since the listing makes this call return 0 and is left out, as
        // are windows not on view.
        if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable)
            mapped.push_back(children[i]);
    }
    if (children)
        XFree(children);
    return mapped;
}

std::vector<Window> XSession::FindWindows(const std::string& title)
{
    std::vector<Window> found;
    for (Window w : TopLevelWindows()) {
        char* name = nullptr;
        if (XFetchName(display_, w, &name) && name) {
            // The whole title must match, so a dialog with a longer title isn't taken for the main
            // window.
            if (title == name)
                found.push_back(w);
            XFree(name);
        }
    }
    return found;
}

std::optional<Window> XSession::FindWindow(const std::string& title)
{
    const std::vector<Window> found = FindWindows(title);
    if (found.empty())
        return std::nullopt;
    // XQueryTree lists windows from the bottom of the stack up, so of several with this title the
    // lowest is returned.
    return found.front();
}

std::optional<Window> XSession::WaitForWindow(const std::string& title, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (auto w = FindWindow(title))
            return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

ScreenRect XSession::Geometry(Window window)
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display_, window, &a))
        return {};
    int x = 0, y = 0;
    Window child;
    // The attributes give a position relative to the parent, which a window manager's frame may
    // be; translating the window's origin to the root gives screen coordinates.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
}

void XSession::Resize(Window window, int width, int height)
{
    XResizeWindow(display_, window, static_cast<unsigned int>(width), static_cast<unsigned int>(height));
    // Waits for the server to take the request, not for the program to lay itself out anew.
    XSync(display_, False);
}

void XSession::MovePointer(int x, int y)
{
    // -1 means the screen the pointer is on.
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
}

void XSession::Key(unsigned long keysym, bool press)
{
    // The keysym just picks a physical key, so a capital letter needs Shift among TapKey's
    // modifiers. Code 0 means the keyboard map has no such key.
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    if (code == 0)
        throw std::runtime_error("no key code for keysym " + std::to_string(keysym));
    XTestFakeKeyEvent(display_, code, press ? True : False, CurrentTime);
    XSync(display_, False);
}

void XSession::TapKey(unsigned long keysym, const std::vector<unsigned long>& modifiers)
{
    // Modifiers go down in the given order and come up in reverse, as fingers would: Control down,
    // a down, a up, Control up.
    for (unsigned long m : modifiers)
        Key(m, true);
    Key(keysym, true);
    Key(keysym, false);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
        Key(*m, false);
}

void XSession::Button(unsigned int button, bool press)
{
    XTestFakeButtonEvent(display_, button, press ? True : False, CurrentTime);
    XSync(display_, False);
}

std::vector<unsigned long> XSession::CardinalProperty(XWindow window, const std::string& name)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    // The length is counted in 32-bit units and large enough to fetch an ordinary property in one
    // call. A missing property leaves the type None, and the result is then empty, as it is for
    // another type or format.
    if (XGetWindowProperty(display_, window, XInternAtom(display_, name.c_str(), False), 0, 1 << 24, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32) {
        // Xlib hands 32-bit items over as longs.
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        items.assign(longs, longs + count);
    }
    if (data)
        XFree(data);
    return items;
}

std::optional<ScreenRect> XSession::MinimumSize(XWindow window)
{
    XSizeHints hints{};
    long supplied = 0;
    // The hints can exist without a minimum size; PMinSize tells whether the two fields were set.
    if (!XGetWMNormalHints(display_, window, &hints, &supplied) || !(hints.flags & PMinSize))
        return std::nullopt;
    return ScreenRect{0, 0, hints.min_width, hints.min_height};
}

void XSession::Click(unsigned int button)
{
    Button(button, true);
    Button(button, false);
}

// Returns once the program has answered two pings in turn, which shows it is getting back to its
// event queue. The window must belong to a program that answers _NET_WM_PING; silence longer than
// the patience throws.
void XSession::RoundTrip(Window window, std::chrono::milliseconds patience)
{
    // A connection of its own, so the answers queue nowhere else.
    Display* display = XOpenDisplay(DisplayString(display_));
    if (!display)
        throw std::runtime_error("cannot open the display for a ping");
    const ::Window root = DefaultRootWindow(display);
    // A ping's answer is sent to the root window, where these masks pick it up. They must be
    // selected before the first ping goes out, or a quick answer would be lost.
    XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    // The second ping leaves after the first is answered; the stamp tells their answers apart.
    for (long stamp = 1; stamp <= 2; ++stamp) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(ping);
        e.xclient.data.l[1] = stamp;
        e.xclient.data.l[2] = static_cast<long>(window);
        XSendEvent(display, window, False, NoEventMask, &e);
        XFlush(display);
        for (bool answered = false; !answered;) {
            // Xlib may already have read events off the socket into its own queue, where poll
            // can't see them. The queue is therefore emptied first, and poll waits once nothing is
            // left in it.
            while (!answered && XPending(display) > 0) {
                XEvent reply;
                XNextEvent(display, &reply);
                answered = reply.type == ClientMessage && reply.xclient.message_type == protocols &&
                           static_cast<Atom>(reply.xclient.data.l[0]) == ping && reply.xclient.data.l[1] == stamp;
            }
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            // The patience covers one wait: other events on the root window, such as a window
            // moving, start it afresh.
            if (!answered && poll(&p, 1, static_cast<int>(patience.count())) <= 0) {
                XCloseDisplay(display);
                throw std::runtime_error("the program did not answer a ping");
            }
        }
    }
    XCloseDisplay(display);
}

// Sends what a window manager sends when the close box is clicked. The program decides what to do
// with it, so callers wait for the exit separately.
void XSession::RequestClose(Window window)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With no event mask the message goes to the client that created the window.
    XSendEvent(display_, window, False, NoEventMask, &e);
    XSync(display_, False);
}

std::string XSession::Clipboard()
{
    return Selection("clipboard");
}

std::string XSession::Primary()
{
    return Selection("primary");
}

std::string XSession::Selection(const char* name)
{
    // xclip asks for the selection as another program would when pasting. The time limit keeps an
    // owner that doesn't answer from blocking the caller for good; an error or an empty selection
    // gives an empty string.
    const std::string command =
        std::string("DISPLAY='") + DisplayString(display_) + "' timeout 5 xclip -o -selection " + name + " 2>/dev/null";
    // pclose as the deleter closes the pipe and collects the shell on return.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return {};
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        text.append(buffer, n);
    return text;
}
