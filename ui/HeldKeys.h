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
// The bridge asks the screen reader about each key press and release in turn and holds them
// in one queue, in the order they came. Each answer takes the event at the front: one the
// screen reader keeps is dropped, one it lets through is posted back as a copy. The copy
// carries what names the key (press or release, key, scan code, virtual key, native
// modifiers, auto-repeat) but not its timestamp. So a copy comes from the first held event
// with all of these equal, and every held event before that one was kept.
//
// When an answer does not come within 100 ms, the bridge gives up: it warns, then posts
// everything it holds at once. InputOrder says when the bridge is giving up (GivingUp, as it
// warns) and when the copies it is about to post are next to come back (GaveUp, from an event
// posted at that moment, which the copies posted before it precede and those of the give-up
// follow). Such a copy says nothing of what the screen reader wants. The registry asks the
// screen reader about one key at a time, so one that takes 40 ms a key answers late on every
// key queued behind another; but a screen reader decides by the key. So a copy handed on by
// a give-up acts only when the screen reader let the same key (press or release, key, scan
// code, modifiers) through the last time it answered in time, and is the screen reader's
// otherwise, when nothing is known of the key too.
//
// The questions still open for the events handed on that way may still get their answers,
// each taking whatever the bridge holds at the front by then. Until those answers can no
// longer come, any copy may have come back on another key's answer: it goes by the last
// answer in time on its key as well, and says nothing of the screen reader's answers itself.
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
        NotHeld,  // no held event is like it: it did not come through the bridge
        Response,  // let through by the screen reader: acts at its own moment
        ScreenReaders,  // handed on by a give-up, with nothing to say the screen reader lets it through
    };
    struct Returned {
        Copy copy = Copy::NotHeld;
        // For a response: the counter as the key first came in.
        std::int64_t arrival = 0;
        // The waiting inputs that came before it, now free to act first, oldest first.
        std::vector<std::int64_t> before;
    };

    // By this long after its arrival, the answer on a held event has come or the bridge has
    // given up on it: 100 ms, and the time its warning may take to reach the event loop.
    static constexpr std::int64_t kAnswerMs = 150;
    // Held events are forgotten after this long, or beyond this many: none can come back then.
    static constexpr std::int64_t kForgetMs = 2000;
    static constexpr std::size_t kMostHeld = 512;

    explicit HeldKeys(PerformanceCounter& counter);

    // The bridge took this event, which came in at `arrival`; `responds`: a press that would
    // toggle the trial, which later inputs wait for.
    void Held(const Key& key, std::int64_t arrival, bool responds);
    // The bridge is giving up now; the mark goes to GaveUp.
    std::uint64_t GivingUp() const { return next_; }
    // What the bridge gave up on at `mark` comes back from now on.
    void GaveUp(std::uint64_t mark);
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
        std::uint64_t number = 0;  // in the order held
    };

    // What the screen reader decides by: the event without its auto-repeat flag.
    static Key Decided(Key key);
    // The screen reader's last certain answer on this key: let through, kept, or none known.
    std::optional<bool> LetThrough(const Key& key) const;
    void Answered(const Key& key, bool letThrough);
    bool GivenUp(const Event& held) const { return held.number < givenUpBelow_; }

    std::int64_t Ticks(std::int64_t ms) const;
    // A held press that the input arriving at `arrival` still waits for.
    bool Blocks(const Event& held, std::int64_t arrival, std::int64_t now) const;
    bool Free(std::int64_t arrival, std::int64_t now) const;
    void Forget(std::int64_t now);

    PerformanceCounter& counter_;
    std::deque<Event> held_;
    std::uint64_t next_ = 0;
    // Held events numbered below this were handed on by a give-up.
    std::uint64_t givenUpBelow_ = 0;
    // Until then, answers meant for events the bridge gave up on may still come.
    std::optional<std::int64_t> uncertainUntil_;
    std::deque<std::int64_t> waiting_;
    struct Answer {
        Key key;
        bool letThrough;
    };
    std::deque<Answer> answers_;  // the newest last
    static constexpr std::size_t kMostAnswers = 64;
};
