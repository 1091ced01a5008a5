#pragma once

#include "ExpiryAlignment.h"

#include <QObject>

#include <cstdint>
#include <memory>

// How a TTimer waits: started with a period, it emits Expired once per expiry with how late
// the expiry was handled, in nanoseconds past its deadline, until stopped.
class TimerEngine : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The first expiry is due one period from now; a running period is dropped. Throws
    // EOutOfResources when the system has no timer to give; nothing is pending then.
    virtual void Start(std::int64_t periodNs) = 0;
    // Nothing more is emitted, not even an expiry already due. Safe from inside a slot of
    // Expired, and when not started.
    virtual void Stop() = 0;
    // Where expiries are delivered, at or after their deadlines; null for at them. An engine
    // that cannot wait for a given moment keeps to its deadlines.
    virtual void SetAlignment(std::shared_ptr<ExpiryAlignment>) { }

signals:
    void Expired(std::int64_t latenessNs);
};
