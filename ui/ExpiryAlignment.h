#pragma once

#include <cstdint>

// Where a timer's expiry is best delivered: at or after the moment it is due, never before.
class ExpiryAlignment {
public:
    virtual ~ExpiryAlignment() = default;

    // The moment, on CLOCK_MONOTONIC in nanoseconds, at which an expiry due at dueNs is
    // delivered: dueNs itself where there is nothing to align to.
    virtual std::int64_t Align(std::int64_t dueNs) = 0;
};
