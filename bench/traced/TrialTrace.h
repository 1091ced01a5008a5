#pragma once

#include "Clocks.h"
#include "ExpiryAlignment.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <memory>

class TForm1;

// Between the timer and what aligns its expiries: how far the latest expiry was held.
class HoldRecorder final : public ExpiryAlignment {
public:
    explicit HoldRecorder(std::shared_ptr<ExpiryAlignment> inner)
        : inner_(std::move(inner))
    {
    }
    std::int64_t Align(std::int64_t dueNs) override
    {
        const std::int64_t at = inner_->Align(dueNs);
        holdNs_ = at - dueNs;
        return at;
    }
    std::int64_t HoldNs() const { return holdNs_; }

private:
    std::shared_ptr<ExpiryAlignment> inner_;
    std::int64_t holdNs_ = 0;
};

// Where the time of each trial goes, one line on stderr per measured trial, for the
// benchmark to read. Watches the window through its signals; needs the application object.
class TrialTrace final : public QObject, public QAbstractNativeEventFilter {
public:
    // With the frame lock on, the timer's expiries are aligned through a recorder of their
    // holds, so that the trace tells the hold from the lateness.
    TrialTrace(TForm1& form, bool frameLock);
    ~TrialTrace() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void Ended(std::int64_t greenCount, std::int64_t responseCount);
    long long LastLogged() const;

    SteadyCounter clock_;  // the clock the trial's stamps come from
    std::int64_t timerLatenessNs_ = 0;  // of the expiry that turned the signal green
    std::int64_t timerHoldNs_ = 0;  // of that expiry, part of its lateness
    std::shared_ptr<HoldRecorder> holds_;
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
