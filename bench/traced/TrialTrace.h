#pragma once

#include "Clocks.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>

class TForm1;

// Where the time of each trial goes, one line on stderr per measured trial, for the
// benchmark to read. Watches the window through its signals; needs the application object.
class TrialTrace final : public QObject, public QAbstractNativeEventFilter {
public:
    explicit TrialTrace(TForm1& form);
    ~TrialTrace() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void Ended(std::int64_t greenCount, std::int64_t responseCount);
    long long LastLogged() const;

    SteadyCounter clock_;  // the clock the trial's stamps come from
    std::int64_t timerLatenessNs_ = 0;  // of the expiry that turned the signal green
    std::int64_t greenShownNs_ = 0;
    std::int64_t inputNs_ = 0;
    TForm1& form_;
    // The green's commit and presentation as the display server reports them; 0 for none.
    std::int64_t greenCommitNs_ = 0;
    std::int64_t greenPresentedNs_ = 0;
    // The red: when it was asked for, when it reached the screen, and the foreperiod drawn.
    std::int64_t armedNs_ = 0;
    std::int64_t redPresentedNs_ = 0;
    std::int64_t drawnMs_ = 0;
};
