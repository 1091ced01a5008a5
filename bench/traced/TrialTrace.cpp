/*
 * Collects stamps while a trial runs and turns them into one line of differences when it ends. The
 * red's signal opens a trial by noting when it was armed and which interval was drawn. The expiry,
 * the green and the panel's presentations then fill in their fields, while the native event filter
 * stamps key and button presses. Ended reads all of these together, so the stamps must be
 * comparable with the counts that the window passes to it.
 */
#include "TrialTrace.h"

#include "Quirlex_Unit1.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>

TrialTrace::TrialTrace(TForm1& form, bool frameLock)
    : form_(form)
{
    // The filter is installed on the application, not the window, so it sees native events before
    // Qt turns them into key or mouse events.
    QCoreApplication::instance()->installNativeEventFilter(this);
    if (frameLock) {
        holds_ = std::make_shared<HoldRecorder>(form.pnl1->Frames());
        form.tmr1->SetAlignment(holds_);
    } else {
        form.tmr1->SetAlignment(nullptr);
    }
    // After the window's own handler: the expiry has turned the signal green by then.
    connect(form.tmr1, &TTimer::OnTimer, this, [this](std::int64_t latenessNs) {
        timerLatenessNs_ = latenessNs;
        timerHoldNs_ = holds_ ? holds_->HoldNs() : 0;
    });
    connect(&form, &TForm1::SignalShown, this, [this](TColor color) {
        if (color == clGreen)
            greenShownNs_ = clock_.Count();
        if (color == clRed) {
            // A new red forgets the previous trial's presentation, so the handler below can take
            // the first one that follows.
            armedNs_ = clock_.Count();
            redPresentedNs_ = 0;
            drawnMs_ = form_.tmr1->Interval();
        }
    });
    connect(&form, &TForm1::TrialEnded, this, &TrialTrace::Ended);
    connect(form.pnl1, &TPanel::Presented, this, [this](TColor color, std::int64_t commitNs, std::int64_t presentedNs) {
        if (color == clGreen) {
            greenCommitNs_ = commitNs;
            greenPresentedNs_ = presentedNs;
        }
        // Later presentations of the same red are ignored, as the foreperiod on the screen begins
        // with the first.
        if (color == clRed && !redPresentedNs_)
            redPresentedNs_ = presentedNs;
    });
}

TrialTrace::~TrialTrace()
{
    // The application object may already be gone, and then there is nothing left to remove the
    // filter from.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void TrialTrace::Ended(std::int64_t greenCount, std::int64_t responseCount)
{
    // A false start has no reaction time to trace.
    if (greenCount != 0) {
        // What the display added, where it reports it: green stamp to presented.
        const bool presented = greenPresentedNs_ > greenCount;
        const std::shared_ptr<FrameClock> frames = form_.pnl1->Frames();
        // With red presented at 1,000 ms, green at 3,016 ms and 2,000 ms drawn,
        // onscreen_minus_drawn_ns is 16 ms. That difference can be negative, so INT64_MIN marks it
        // as missing where the other fields use -1.
        std::fprintf(stderr,
                     "quirlex-trace timer_late_ns=%lld green_to_frame_ns=%lld input_to_stamp_ns=%lld"
                     " green_to_presented_ns=%lld green_to_commit_ns=%lld frame_lead_ns=%lld frame_misses=%d"
                     " logged_ms=%lld red_after_arm_ns=%lld deadline_to_presented_ns=%lld"
                     " onscreen_minus_drawn_ns=%lld hold_ns=%lld\n",
                     static_cast<long long>(timerLatenessNs_), static_cast<long long>(greenShownNs_ - greenCount),
                     static_cast<long long>(inputNs_ ? responseCount - inputNs_ : -1),
                     static_cast<long long>(presented ? greenPresentedNs_ - greenCount : -1),
                     static_cast<long long>(presented ? greenCommitNs_ - greenCount : -1),
                     static_cast<long long>(frames->Known() ? frames->LeadNs() : -1), frames->Misses(),
                     static_cast<long long>(LastLogged()),
                     static_cast<long long>(redPresentedNs_ ? redPresentedNs_ - armedNs_ : -1),
                     // The expiry's lateness counts from its deadline, any hold included.
                     static_cast<long long>(presented ? greenPresentedNs_ - greenCount + timerLatenessNs_ : -1),
                     static_cast<long long>(presented && redPresentedNs_
                                                ? greenPresentedNs_ - redPresentedNs_ - drawnMs_ * 1'000'000
                                                : INT64_MIN),
                     static_cast<long long>(timerHoldNs_));
        std::fflush(stderr);
    }
    // Cleared after a false start too, so that the next trial cannot report stamps left from this
    // one.
    inputNs_ = 0;
    greenCommitNs_ = 0;
    greenPresentedNs_ = 0;
}

// The reaction time of the newest log line, in whole milliseconds; -1 for none.
long long TrialTrace::LastLogged() const
{
    const QStringList lines = form_.mmo1->Text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return -1;
    const QString last = lines.back();
    // A last line ending in "-> 231 ms" gives 231; text there that is no whole number gives 0.
    const qsizetype arrow = last.lastIndexOf(QLatin1String("-> "));
    return arrow < 0 ? -1 : last.mid(arrow + 3).section(QLatin1Char(' '), 0, 0).toLongLong();
}

bool TrialTrace::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    // The moment the GUI thread takes a key or button press from the X connection.
    if (eventType == "xcb_generic_event_t") {
        // The top bit of an X event's type only marks events sent by another client, so it is
        // masked off before the comparison.
        const auto type = static_cast<const std::uint8_t*>(message)[0] & 0x7f;
        if (type == 2 /* KeyPress */ || type == 4 /* ButtonPress */)
            inputNs_ = clock_.Count();
    }
    // False lets the event go on to Qt, which still has to deliver the press.
    return false;
}
