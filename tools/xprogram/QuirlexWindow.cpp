/*
 * Turns the window's present geometry into screen rectangles for its parts, and acts on them
 * through the XSession. The rectangles are computed from Area at each request and none is stored,
 * so a caller should ask again after a move or resize.
 */
#include "QuirlexWindow.h"

#include <X11/keysym.h>

#include <algorithm>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr int kColumnWidth = 197;

ScreenRect Intersect(const ScreenRect& a, const ScreenRect& b)
{
    const int left = std::max(a.x, b.x);
    const int top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width);
    const int bottom = std::min(a.y + a.height, b.y + b.height);
    // Rectangles that don't meet would give a negative size; clamping to 0 lets Empty recognise
    // them.
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

}  // namespace

QuirlexWindow::QuirlexWindow(XSession& x, XWindow window)
    : x_(x)
    , window_(window)
{
}

ScreenRect QuirlexWindow::Area()
{
    return x_.Geometry(window_);
}

// The left column is as wide as it can be up to its own width; its children are clipped to it.
ScreenRect QuirlexWindow::InColumn(int x, int y, int width, int height)
{
    const ScreenRect area = Area();
    const ScreenRect column{area.x, area.y, std::min(kColumnWidth, area.width), area.height};
    // In a window 150 wide, the start button begins at 8 and is cut from 177 to 142.
    return Intersect(column, {area.x + x, area.y + y, width, height});
}

ScreenRect QuirlexWindow::StartButton()
{
    return InColumn(8, 8, 177, 57);
}

ScreenRect QuirlexWindow::Log()
{
    return InColumn(10, 72, 175, 249);
}

ScreenRect QuirlexWindow::Signal()
{
    const ScreenRect area = Area();
    const int column = std::min(kColumnWidth, area.width);
    // At 826x350 this is 627x348, starting 198 right of and 1 below the window's corner.
    return {area.x + column + 1, area.y + 1, std::max(0, area.width - column - 2), std::max(0, area.height - 2)};
}

ScreenPoint QuirlexWindow::Centre(const ScreenRect& rect)
{
    return {rect.x + rect.width / 2, rect.y + rect.height / 2};
}

Rgb QuirlexWindow::SignalColour()
{
    const ScreenPoint p = Centre(Signal());
    return x_.Pixel(p.x, p.y);
}

bool QuirlexWindow::SignalBecomes(Rgb colour, std::chrono::milliseconds timeout)
{
    const ScreenPoint p = Centre(Signal());
    return x_.WaitForPixel(p.x, p.y, colour, timeout);
}

std::string QuirlexWindow::CopyLog(std::chrono::milliseconds patience)
{
    const ScreenPoint log = Centre(Log());
    // The pointer must be on the log before the click and the keys, since both go to what lies
    // under it.
    x_.MovePointer(log.x, log.y);
    x_.Click(1);
    x_.TapKey(XK_a, {XK_Control_L});
    x_.TapKey(XK_c, {XK_Control_L});
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::string text;
    do {
        // The copy is served by the program itself, so it gets a moment before the first request
        // and between later ones.
        std::this_thread::sleep_for(50ms);
        text = x_.Clipboard();
    } while (text.empty() && std::chrono::steady_clock::now() < deadline);
    const ScreenPoint signal = Centre(Signal());
    x_.MovePointer(signal.x, signal.y);
    return text;
}
