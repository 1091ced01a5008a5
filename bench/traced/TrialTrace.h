#pragma once

#include "SteadyCounter.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>

// Benchmark builds only: where the time of each trial goes, one line on stderr per measured
// trial. Shipped builds do not contain it.
class TrialTrace final : public QAbstractNativeEventFilter {
public:
    TrialTrace();
    ~TrialTrace() override;

    // The green signal has been painted and handed to the display server.
    void GreenShown();
    // A trial ended with a measured response.
    void Measured(std::int64_t greenCount, std::int64_t responseCount, std::int64_t timerLatenessNs);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    SteadyCounter clock_;  // the clock the trial's stamps come from
    std::int64_t greenShownNs_ = 0;
    std::int64_t inputNs_ = 0;
};
