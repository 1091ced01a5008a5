#pragma once

#include <cstdint>
#include <functional>

// How a TTimer waits: started with a period, it calls back once per expiry with how late the
// expiry was handled, in nanoseconds past its deadline, until stopped.
class TimerEngine {
public:
    using Expired = std::function<void(std::int64_t latenessNs)>;

    virtual ~TimerEngine() = default;

    // The first expiry is due one period from now. Throws EOutOfResources when the system has
    // no timer to give; nothing is pending then.
    virtual void Start(std::int64_t periodNs, Expired expired) = 0;
    // Nothing more is called back, not even an expiry already due. Safe from inside the
    // callback, and when not started.
    virtual void Stop() = 0;
};
