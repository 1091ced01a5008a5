#pragma once

#include "QuirlexWindow.h"
#include "XSession.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <string>

// Random real input on the program's window: the keys that toggle a trial, with and without
// modifiers, Enter held into the server's auto-repeat, keys that do nothing, presses and
// double clicks of every mouse button on the start button, the signal and the log, the
// wheel, resizes, and now and then a wait long enough for a trial to turn green. The same
// seed sends the same sequence, save that a wait for green arms a trial only if none runs.
class InputStorm {
public:
    InputStorm(XSession& x, QuirlexWindow& window, std::uint32_t seed);

    // Sends input until the time is up.
    void Run(std::chrono::milliseconds duration);
    // Leaves the program as a user would before taking the results: any menu closed, the
    // window back at its own size, no trial running. False if it would not settle.
    bool Settle();

    // Inputs sent, by kind.
    const std::map<std::string, int>& Counts() const { return counts_; }

private:
    enum class Target { StartButton, Signal, Log };

    void ToggleKey();
    void HeldEnter();
    void OtherKey();
    void Press();
    void DoubleClick();
    void Wheel();
    void Resize();
    void WaitForGreen();

    int Between(int low, int high);
    Target AnyTarget();
    // A random point on the target as the window is now; false when none of it shows.
    bool PointOn(Target target);
    // Somewhere in the window, so keys go to it.
    void PointIntoWindow();
    static const char* Name(Target target);
    void Count(const std::string& kind) { ++counts_[kind]; }

    XSession& x_;
    QuirlexWindow& window_;
    std::mt19937 random_;
    std::map<std::string, int> counts_;
};
