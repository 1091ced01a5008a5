#include "HeldKeys.h"

#include <algorithm>

namespace {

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
    std::erase_if(answers_, [&](const Answer& a) { return a.key == decided; });
    answers_.push_back({decided, letThrough});
    if (answers_.size() > kMostAnswers)
        answers_.pop_front();
}

std::int64_t HeldKeys::MayActForMs(const Event& held) const
{
    return LetThrough(held.key).value_or(false) ? kLastCopyMs : kGiveUpMs;
}

std::int64_t HeldKeys::Ticks(std::int64_t ms)
{
    return ms * counter_.Frequency() / 1000;
}

void HeldKeys::Forget(std::int64_t now)
{
    while (!held_.empty() && (held_.size() > kMostHeld || Since(now, held_.front().arrival) >= Ticks(kForgetMs)))
        held_.pop_front();
}

void HeldKeys::Held(const Key& key, std::int64_t arrival, bool responds)
{
    held_.push_back(Event{key, arrival, responds, false});
    Forget(counter_.Count());
}

HeldKeys::Returned HeldKeys::CameBack(const Key& key)
{
    const std::int64_t now = counter_.Count();
    Forget(now);
    Returned returned;
    const auto copied = std::find_if(held_.begin(), held_.end(), [&](const Event& e) { return e.key == key; });
    if (copied == held_.end())
        return returned;
    const Event event = *copied;
    bool givenUp = event.givenUp;
    if (!givenUp && Since(now, event.arrival) >= Ticks(kGiveUpMs)) {
        // The bridge gave up on it and handed on all it held with it, at once; the answers
        // to those keys may still come until their own wait is over.
        for (auto e = copied + 1; e != held_.end(); ++e)
            e->givenUp = true;
        const std::int64_t last = held_.back().arrival + Ticks(kLastCopyMs);
        if (!untrustedUntil_ || Since(last, *untrustedUntil_) > 0)
            untrustedUntil_ = last;
        givenUp = true;
    }
    if (untrustedUntil_ && Since(now, *untrustedUntil_) >= 0)
        untrustedUntil_.reset();
    const bool trusted = !givenUp && !untrustedUntil_;
    // Everything held before it was kept: the bridge hands on from the front only.
    for (auto kept = held_.begin(); kept != copied; ++kept) {
        if (trusted)
            Answered(kept->key, false);
    }
    held_.erase(held_.begin(), copied + 1);
    if (trusted)
        Answered(event.key, true);
    givenUp = !trusted;
    if (!givenUp || LetThrough(event.key).value_or(false)) {
        returned.copy = Copy::Response;
        returned.arrival = event.arrival;
    } else {
        returned.copy = Copy::ScreenReaders;
    }
    while (!waiting_.empty() && Since(event.arrival, waiting_.front()) > 0 && Free(waiting_.front(), now)) {
        returned.before.push_back(waiting_.front());
        waiting_.pop_front();
    }
    return returned;
}

bool HeldKeys::Blocks(const Event& held, std::int64_t arrival, std::int64_t now)
{
    return held.responds && Since(arrival, held.arrival) > 0 && Since(now, held.arrival) < Ticks(MayActForMs(held));
}

bool HeldKeys::Free(std::int64_t arrival, std::int64_t now)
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
            ticks = std::max(ticks, Ticks(MayActForMs(e)) - Since(now, e.arrival));
    }
    const std::int64_t frequency = counter_.Frequency();
    return std::max<std::int64_t>(1, (ticks * 1000 + frequency - 1) / frequency);
}
