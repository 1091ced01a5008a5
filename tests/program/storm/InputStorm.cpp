#include "InputStorm.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <array>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct NamedKey {
    unsigned long keysym;
    const char* name;
};

constexpr NamedKey kToggleKeys[] = {{XK_Return, "Return"}, {XK_KP_Enter, "KP_Enter"}, {XK_F5, "F5"}};

// Never Ctrl with Alt: in the server's keymap that turns F keys into terminal switches.
const std::vector<std::pair<std::vector<unsigned long>, const char*>> kModifierSets = {
    {{}, ""},
    {{XK_Shift_L}, "Shift+"},
    {{XK_Control_L}, "Ctrl+"},
    {{XK_Alt_L}, "Alt+"},
    {{XK_Control_L, XK_Shift_L}, "Ctrl+Shift+"},
    {{XK_Alt_L, XK_Shift_L}, "Alt+Shift+"},
};

constexpr unsigned long kOtherKeys[] = {
    XK_space,     XK_Escape, XK_Tab, XK_a,     XK_c,    XK_q,      XK_x,    XK_z,
    XK_Left,      XK_Right,  XK_Up,  XK_Down,  XK_F1,   XK_F4,     XK_F6,   XK_Delete,
    XK_BackSpace, XK_Home,   XK_End, XK_Prior, XK_Next, XK_Insert, XK_KP_5, XK_Menu,
};

// Inside the screen from where the window opens, so every part of it can be pointed at.
constexpr int kMinWidth = 120;
constexpr int kMaxWidth = 1050;
constexpr int kMinHeight = 40;
constexpr int kMaxHeight = 670;

}  // namespace

InputStorm::InputStorm(XSession& x, QuirlexWindow& window, std::uint32_t seed)
    : x_(x)
    , window_(window)
    , random_(seed)
{
}

int InputStorm::Between(int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random_);
}

void InputStorm::Run(std::chrono::milliseconds duration)
{
    enum Action { kToggle, kHeld, kOther, kPress, kDouble, kWheel, kResize, kWaitGreen };
    // How often each kind comes up, against the others. Held keys and waits for green take
    // seconds each, so they come up seldom.
    std::discrete_distribution<int> pick({64, 4, 40, 44, 16, 8, 12, 5});
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        const auto left = end - Clock::now();
        switch (pick(random_)) {
        case kToggle:
            ToggleKey();
            break;
        case kHeld:
            if (left > 1500ms)
                HeldEnter();
            break;
        case kOther:
            OtherKey();
            break;
        case kPress:
            Press();
            break;
        case kDouble:
            DoubleClick();
            break;
        case kWheel:
            Wheel();
            break;
        case kResize:
            Resize();
            break;
        case kWaitGreen:
            if (left > 7s)
                WaitForGreen();
            break;
        }
        // Mostly quick, now and then a breath.
        const int pauseMs = Between(0, 24) == 0 ? Between(300, 900) : Between(0, 120);
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
}

void InputStorm::ToggleKey()
{
    const NamedKey& key = kToggleKeys[Between(0, static_cast<int>(std::size(kToggleKeys)) - 1)];
    const int set = Between(0, 1) == 0 ? 0 : Between(1, static_cast<int>(kModifierSets.size()) - 1);
    const auto& modifiers = kModifierSets[set];
    PointIntoWindow();
    x_.TapKey(key.keysym, modifiers.first);
    Count(std::string("key ") + modifiers.second + key.name);
}

void InputStorm::HeldEnter()
{
    PointIntoWindow();
    const int holdMs = Between(700, 1400);
    x_.Key(XK_Return, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    x_.Key(XK_Return, false);
    Count("key Return held");
    // What the server's auto-repeat makes of it: the press, then one every interval after the delay.
    unsigned int delay = 0, interval = 0;
    if (XkbGetAutoRepeatRate(x_.Raw(), XkbUseCoreKbd, &delay, &interval) && interval > 0 &&
        holdMs > static_cast<int>(delay)) {
        counts_["key Return held: auto-repeats (estimate)"] +=
            1 + (holdMs - static_cast<int>(delay)) / static_cast<int>(interval);
    }
}

void InputStorm::OtherKey()
{
    const unsigned long key = kOtherKeys[Between(0, static_cast<int>(std::size(kOtherKeys)) - 1)];
    PointIntoWindow();
    if (Between(0, 3) == 0) {
        const auto& modifiers = kModifierSets[Between(1, 3)];
        x_.TapKey(key, modifiers.first);
        Count("other key with a modifier");
    } else {
        x_.TapKey(key);
        Count("other key");
    }
}

void InputStorm::Press()
{
    const unsigned int button = static_cast<unsigned int>(Between(1, 3));
    const Target target = AnyTarget();
    if (!PointOn(target))
        return;
    x_.Button(button, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(Between(0, 80)));
    x_.Button(button, false);
    Count("press of button " + std::to_string(button) + " on the " + Name(target));
}

void InputStorm::DoubleClick()
{
    const unsigned int button = static_cast<unsigned int>(Between(1, 3));
    const Target target = AnyTarget();
    if (!PointOn(target))
        return;
    x_.Click(button);
    x_.Click(button);
    Count("double click of button " + std::to_string(button) + " on the " + Name(target));
}

void InputStorm::Wheel()
{
    const Target target = AnyTarget();
    if (!PointOn(target))
        return;
    x_.Click(Between(0, 1) == 0 ? 4 : 5);
    Count(std::string("wheel on the ") + Name(target));
}

void InputStorm::Resize()
{
    if (Between(0, 3) == 0)
        x_.Resize(window_.Id(), QuirlexWindow::kWidth, QuirlexWindow::kHeight);
    else
        x_.Resize(window_.Id(), Between(kMinWidth, kMaxWidth), Between(kMinHeight, kMaxHeight));
    Count("resize");
}

// Arms a trial if none runs and waits for it to turn green, so the inputs after it measure.
void InputStorm::WaitForGreen()
{
    Count("wait for green");
    if (QuirlexWindow::Empty(window_.Signal())) {
        std::this_thread::sleep_for(2500ms);
        return;
    }
    if (window_.SignalColour() == QuirlexWindow::kSilver) {
        PointIntoWindow();
        x_.TapKey(XK_Return);
        Count("key Return");
    }
    if (window_.SignalBecomes(QuirlexWindow::kGreen, 6500ms))
        Count("wait for green: green seen");
}

InputStorm::Target InputStorm::AnyTarget()
{
    return static_cast<Target>(Between(0, 2));
}

bool InputStorm::PointOn(Target target)
{
    ScreenRect part = target == Target::StartButton ? window_.StartButton()
                      : target == Target::Signal    ? window_.Signal()
                                                    : window_.Log();
    if (QuirlexWindow::Empty(part))
        part = window_.StartButton();
    if (QuirlexWindow::Empty(part))
        return false;
    x_.MovePointer(part.x + Between(0, part.width - 1), part.y + Between(0, part.height - 1));
    return true;
}

void InputStorm::PointIntoWindow()
{
    const ScreenRect area = window_.Area();
    x_.MovePointer(area.x + Between(0, area.width - 1), area.y + Between(0, area.height - 1));
}

const char* InputStorm::Name(Target target)
{
    switch (target) {
    case Target::StartButton:
        return "start button";
    case Target::Signal:
        return "signal";
    case Target::Log:
        return "log";
    }
    return "?";
}

bool InputStorm::Settle()
{
    // A slow build may still have storm input queued: each look at the screen waits for two
    // pings through the program's loop, answered only once all that was sent before is read.
    constexpr auto kPatience = 30s;
    try {
        // A context menu from the log, if one is open: Escape closes it.
        const ScreenPoint middle = QuirlexWindow::Centre(window_.Area());
        x_.MovePointer(middle.x, middle.y);
        x_.RoundTrip(window_.Id(), kPatience);
        for (int i = 0; i < 5 && x_.TopLevelWindows().size() > 1; ++i) {
            x_.TapKey(XK_Escape);
            x_.RoundTrip(window_.Id(), kPatience);
        }
        if (x_.TopLevelWindows().size() != 1)
            return false;

        x_.Resize(window_.Id(), QuirlexWindow::kWidth, QuirlexWindow::kHeight);
        const auto sized = [&] {
            const ScreenRect a = window_.Area();
            return a.width == QuirlexWindow::kWidth && a.height == QuirlexWindow::kHeight;
        };
        for (const auto deadline = Clock::now() + 2s; !sized() && Clock::now() < deadline;)
            std::this_thread::sleep_for(10ms);
        if (!sized())
            return false;

        // A trial left running ends with one more toggle (a foreperiod may turn it green
        // meanwhile: that ends with one too).
        const ScreenPoint signal = QuirlexWindow::Centre(window_.Signal());
        x_.MovePointer(signal.x, signal.y);
        for (int i = 0; i < 3; ++i) {
            x_.RoundTrip(window_.Id(), kPatience);
            const Rgb colour = window_.SignalColour();
            if (colour == QuirlexWindow::kSilver)
                return true;
            if (colour == QuirlexWindow::kRed || colour == QuirlexWindow::kGreen)
                x_.TapKey(XK_Return);
        }
    } catch (const std::runtime_error&) {
        // The program did not answer.
    }
    return false;
}
