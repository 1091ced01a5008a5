#pragma once

#include "Clocks.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

// The key events Qt's AT-SPI bridge holds up while a screen reader decides on them, each with
// the counter read as it first reached the program, and the presses of other inputs that came
// after one of them.
//
// The bridge holds key presses and releases alike in one queue, in the order they came. It
// drops one the screen reader keeps and posts a copy of one it lets through, always from the
// front of its queue. The copy carries what names the key (press or release, key, scan code,
// virtual key, native modifiers, auto-repeat) but not its timestamp. So the copy comes from the
// first held event with all of these equal, and every held event before that one was kept.
//
// The bridge waits at most 100 ms for each answer (a coarse timer: from 95 ms on); then it
// hands on everything it still holds, kept or not, and the answer that comes later is lost.
// Such a copy, of an event held that long or held along with it at that moment, acts only
// when the screen reader let the same key (press or release, key, scan code, modifiers)
// through the last time it answered in time: a screen reader decides by the key, and one
// busy with the keys before may answer late. Otherwise it is the screen reader's.
//
// After it gives up, the bridge still takes the late answers to the keys it handed on, each
// for whatever it holds at the front by then: until those answers can no longer come, a copy
// may have been let through or dropped on another key's answer, and goes by the last answer
// in time on its key as well, and says nothing of the screen reader's answers itself.
//
// An input that is not held (a mouse press) but comes while a key that may still respond is
// held waits for that key, so that inputs act in the order they came, each at its own moment.
class HeldKeys {
public:
    struct Key {
        bool press = true;
        int key = 0;
        std::uint32_t scanCode = 0;
        std::uint32_t virtualKey = 0;
        std::uint32_t nativeModifiers = 0;
        bool autoRepeat = false;
        friend bool operator==(const Key&, const Key&) = default;
    };

    enum class Copy {
        NotHeld,        // no held event is like it: it did not come through the bridge
        Response,       // let through by the screen reader: acts at its own moment
        ScreenReaders,  // handed on only because the bridge gave up waiting
    };
    struct Returned {
        Copy copy = Copy::NotHeld;
        // For a response: the counter as the key first came in.
        std::int64_t arrival = 0;
        // The waiting inputs that came before it, now free to act first, oldest first.
        std::vector<std::int64_t> before;
    };

    // From this long after its arrival, a copy was handed on because the bridge gave up.
    static constexpr std::int64_t kGiveUpMs = 95;
    // By then even a copy handed on when the bridge gave up has come back.
    static constexpr std::int64_t kLastCopyMs = 150;
    // Held events are forgotten after this long, or beyond this many: none can come back then.
    static constexpr std::int64_t kForgetMs = 2000;
    static constexpr std::size_t kMostHeld = 512;

    explicit HeldKeys(PerformanceCounter& counter);

    // The bridge took this event, which came in at `arrival`; `responds`: a press that would
    // toggle the trial, which later inputs wait for.
    void Held(const Key& key, std::int64_t arrival, bool responds);
    // A copy the bridge posted came to the window.
    Returned CameBack(const Key& key);

    // An input that is not held, arriving at `arrival`: true if it acts at once, false if it
    // waits behind a held key; Due hands it out once that key has come back or cannot any more.
    bool ActsAt(std::int64_t arrival);
    // The waiting inputs free to act now, oldest first.
    std::vector<std::int64_t> Due();
    // In how many milliseconds (at least 1) the first waiting input is free, if one waits.
    std::optional<std::int64_t> NextDueMs();

private:
    struct Event {
        Key key;
        std::int64_t arrival = 0;
        bool responds = false;
        bool givenUp = false;
    };

    // What the screen reader decides by: the event without its auto-repeat flag.
    static Key Decided(Key key);
    // The screen reader's last answer in time on this key: let through, kept, or none known.
    std::optional<bool> LetThrough(const Key& key) const;
    void Answered(const Key& key, bool letThrough);
    // How long after its arrival a held event may still come back and act.
    std::int64_t MayActForMs(const Event& held) const;

    std::int64_t Ticks(std::int64_t ms);
    // A held press that the input arriving at `arrival` still waits for.
    bool Blocks(const Event& held, std::int64_t arrival, std::int64_t now);
    bool Free(std::int64_t arrival, std::int64_t now);
    void Forget(std::int64_t now);

    PerformanceCounter& counter_;
    std::deque<Event> held_;
    // Until then, answers meant for keys the bridge gave up on may still come.
    std::optional<std::int64_t> untrustedUntil_;
    std::deque<std::int64_t> waiting_;
    struct Answer {
        Key key;
        bool letThrough;
    };
    std::deque<Answer> answers_;  // the newest last
    static constexpr std::size_t kMostAnswers = 64;
};
