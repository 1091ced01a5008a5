#pragma once

#include "XSession.h"

#include <chrono>
#include <string>

struct ScreenPoint {
    int x = 0;
    int y = 0;
};

// The program's main window as a user sees it: where its parts are, worked out from the
// window's size at the moment of asking so they stay right after a resize, the signal's
// colour, and the log copied out the way a user copies it.
class QuirlexWindow {
public:
    static constexpr Rgb kSilver{192, 192, 192};
    static constexpr Rgb kRed{255, 0, 0};
    static constexpr Rgb kGreen{0, 128, 0};
    // The size the window opens at.
    static constexpr int kWidth = 826;
    static constexpr int kHeight = 350;

    QuirlexWindow(XSession& x, XWindow window);

    XWindow Id() const { return window_; }
    ScreenRect Area();
    // What shows of each part, in screen coordinates: empty (no width or height) when the
    // window is too small for it.
    ScreenRect StartButton();
    ScreenRect Log();
    // The signal inside its bevel.
    ScreenRect Signal();
    static ScreenPoint Centre(const ScreenRect& rect);
    static bool Empty(const ScreenRect& rect) { return rect.width <= 0 || rect.height <= 0; }

    Rgb SignalColour();
    bool SignalBecomes(Rgb colour, std::chrono::milliseconds timeout);

    // Clicks into the log, selects all, copies and reads the clipboard; the pointer then goes
    // back to the signal. Keeps asking for the clipboard until it has text or the patience
    // runs out, for a program slow to serve it.
    std::string CopyLog(std::chrono::milliseconds patience = std::chrono::seconds(5));

private:
    ScreenRect InColumn(int x, int y, int width, int height);

    XSession& x_;
    XWindow window_;
};
