#include "TrialTrace.h"

#include "Quirlex_Unit1.h"

#include <QCoreApplication>

#include <cstdio>

TrialTrace::TrialTrace(TForm1& form)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
    // After the window's own handler: the expiry has turned the signal green by then.
    connect(form.tmr1, &TTimer::OnTimer, this, [this](std::int64_t latenessNs) { timerLatenessNs_ = latenessNs; });
    connect(&form, &TForm1::SignalShown, this, [this](TColor color) {
        if (color == clGreen)
            greenShownNs_ = clock_.Count();
    });
    connect(&form, &TForm1::TrialEnded, this, &TrialTrace::Ended);
}

TrialTrace::~TrialTrace()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void TrialTrace::Ended(std::int64_t greenCount, std::int64_t responseCount)
{
    // A false start has no reaction time to trace.
    if (greenCount != 0) {
        std::fprintf(stderr, "quirlex-trace timer_late_ns=%lld green_to_frame_ns=%lld input_to_stamp_ns=%lld\n",
                     static_cast<long long>(timerLatenessNs_), static_cast<long long>(greenShownNs_ - greenCount),
                     static_cast<long long>(inputNs_ ? responseCount - inputNs_ : -1));
        std::fflush(stderr);
    }
    inputNs_ = 0;
}

bool TrialTrace::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    // The moment the GUI thread takes a key or button press from the X connection.
    if (eventType == "xcb_generic_event_t") {
        const auto type = static_cast<const std::uint8_t*>(message)[0] & 0x7f;
        if (type == 2 /* KeyPress */ || type == 4 /* ButtonPress */)
            inputNs_ = clock_.Count();
    }
    return false;
}
