/*
 * Matches each copy that comes back to the oldest equal held event and infers from the queue's
 * order which keys were let through and which were kept. Held fills held_; CameBack empties it up
 * to the match, records what that proves in answers_, and releases waiting inputs that came
 * earlier. GaveUp suspends the recording for a while. Other inputs enter waiting_ through ActsAt
 * and leave through CameBack or Due, and NextDueMs tells the caller when to ask again.
 */
#include "HeldKeys.h"

#include <algorithm>

namespace {

// Unsigned subtraction avoids signed overflow. The result is negative when `then` is the later
// reading: Since(5, 8) is -3.
std::int64_t Since(std::int64_t now, std::int64_t then)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(then));
}

}  // namespace

HeldKeys::HeldKeys(PerformanceCounter& counter)
    : counter_(counter)
{
}

HeldKeys::Key HeldKeys::Decided(Key key)
{
    key.autoRepeat = false;
    return key;
}

std::optional<bool> HeldKeys::LetThrough(const Key& key) const
{
    const Key decided = Decided(key);
    for (auto it = answers_.rbegin(); it != answers_.rend(); ++it) {
        if (it->key == decided)
            return it->letThrough;
    }
    return std::nullopt;
}

void HeldKeys::Answered(const Key& key, bool letThrough)
{
    const Key decided = Decided(key);
    // One answer per key: the newest replaces the old and moves to the back, so a 65th distinct
    // key pushes out the one answered longest ago.
    std::erase_if(answers_, [&](const Answer& a) { return a.key == decided; });
    answers_.push_back({decided, letThrough});
    if (answers_.size() > kMostAnswers)
        answers_.pop_front();
}

std::int64_t HeldKeys::Ticks(std::int64_t ms) const
{
    // Multiplied before dividing, since 150 / 1000 alone would truncate to 0.
    return ms * counter_.Frequency() / 1000;
}

void HeldKeys::Forget(std::int64_t now)
{
    while (!held_.empty() && (held_.size() > kMostHeld || Since(now, held_.front().arrival) >= Ticks(kForgetMs)))
        held_.pop_front();
    if (uncertainUntil_ && Since(now, *uncertainUntil_) >= 0)
        uncertainUntil_.reset();
}

void HeldKeys::Held(const Key& key, std::int64_t arrival, bool responds)
{
    held_.push_back(Event{key, arrival, responds, next_++});
    Forget(counter_.Count());
}

void HeldKeys::GaveUp(std::uint64_t mark)
{
    // Marks only ever rise, so an event once given up on stays so.
    givenUpBelow_ = std::max(givenUpBelow_, mark);
    // The questions on the rest of what was handed on are still open, each until its own
    // wait is over; the youngest lasts longest.
    const auto youngest = std::find_if(held_.rbegin(), held_.rend(), [&](const Event& e) { return e.number < mark; });
    if (youngest == held_.rend())
        return;
    const std::int64_t until = youngest->arrival + Ticks(kAnswerMs);
    // Only ever extended: a second give-up cannot shorten the doubt left by the first.
    if (!uncertainUntil_ || Since(until, *uncertainUntil_) > 0)
        uncertainUntil_ = until;
}

HeldKeys::Returned HeldKeys::CameBack(const Key& key)
{
    const std::int64_t now = counter_.Count();
    // Must come before the match and before `certain` is worked out, as it drops expired events
    // and ends an uncertainty that has run out.
    Forget(now);
    Returned returned;
    const auto copied = std::find_if(held_.begin(), held_.end(), [&](const Event& e) { return e.key == key; });
    if (copied == held_.end())
        return returned;
    // Copied out because the erase below invalidates the iterator.
    const Event event = *copied;
    const bool givenUp = GivenUp(event);
    const bool certain = !givenUp && !uncertainUntil_;
    // Everything held before it was kept: answers take the bridge's queue from the front.
    for (auto kept = held_.begin(); kept != copied; ++kept) {
        if (certain)
            Answered(kept->key, false);
    }
    held_.erase(held_.begin(), copied + 1);
    if (certain)
        Answered(event.key, true);
    if (certain || LetThrough(event.key).value_or(false)) {
        returned.copy = Copy::Response;
        returned.arrival = event.arrival;
    } else {
        returned.copy = Copy::ScreenReaders;
    }
    // Runs after the erase, so keys just found to be kept no longer block. With keys held from 10
    // and 30 and a press from 20, the second key's copy drops both keys and releases the press
    // ahead of it.
    while (!waiting_.empty() && Since(event.arrival, waiting_.front()) > 0 && Free(waiting_.front(), now)) {
        returned.before.push_back(waiting_.front());
        waiting_.pop_front();
    }
    return returned;
}

bool HeldKeys::Blocks(const Event& held, std::int64_t arrival, std::int64_t now) const
{
    const bool mayAct = !GivenUp(held) || LetThrough(held.key).value_or(false);
    // A key stops blocking after kAnswerMs but stays held until kForgetMs, so a late copy can
    // still be matched.
    return held.responds && mayAct && Since(arrival, held.arrival) > 0 && Since(now, held.arrival) < Ticks(kAnswerMs);
}

bool HeldKeys::Free(std::int64_t arrival, std::int64_t now) const
{
    return std::none_of(held_.begin(), held_.end(), [&](const Event& e) { return Blocks(e, arrival, now); });
}

bool HeldKeys::ActsAt(std::int64_t arrival)
{
    const std::int64_t now = counter_.Count();
    Forget(now);
    // Behind an input already waiting, or a key held before it.
    if (waiting_.empty() && Free(arrival, now))
        return true;
    waiting_.push_back(arrival);
    return false;
}

std::vector<std::int64_t> HeldKeys::Due()
{
    const std::int64_t now = counter_.Count();
    std::vector<std::int64_t> due;
    // Stops at the first input still blocked, so no later one overtakes it.
    while (!waiting_.empty() && Free(waiting_.front(), now)) {
        due.push_back(waiting_.front());
        waiting_.pop_front();
    }
    return due;
}

std::optional<std::int64_t> HeldKeys::NextDueMs()
{
    if (waiting_.empty())
        return std::nullopt;
    const std::int64_t now = counter_.Count();
    // Until the last of the keys it waits for runs out of time.
    std::int64_t ticks = 0;
    for (const Event& e : held_) {
        if (Blocks(e, waiting_.front(), now))
            ticks = std::max(ticks, Ticks(kAnswerMs) - Since(now, e.arrival));
    }
    const std::int64_t frequency = counter_.Frequency();
    // Rounded up, so the timer does not fire while the key still blocks: 2.5 ms left gives 3.
    return std::max<std::int64_t>(1, (ticks * 1000 + frequency - 1) / frequency);
}
