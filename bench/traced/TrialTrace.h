#pragma once

#include "SteadyCounter.h"
#include "TrialObserver.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>

// Where the time of each trial goes, one line on stderr per measured trial, for the
// benchmark to read. Needs the application object.
class TrialTrace final : public TrialObserver, public QAbstractNativeEventFilter {
public:
    TrialTrace();
    ~TrialTrace() override;

    void GreenShown() override;
    void Measured(std::int64_t greenCount, std::int64_t responseCount, std::int64_t timerLatenessNs) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    SteadyCounter clock_;  // the clock the trial's stamps come from
    std::int64_t greenShownNs_ = 0;
    std::int64_t inputNs_ = 0;
};
