#include "TrialTrace.h"

#include <QCoreApplication>

#include <cstdio>

TrialTrace::TrialTrace()
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

TrialTrace::~TrialTrace()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void TrialTrace::GreenShown()
{
    greenShownNs_ = clock_.Count();
}

void TrialTrace::Measured(std::int64_t greenCount, std::int64_t responseCount, std::int64_t timerLatenessNs)
{
    std::fprintf(stderr, "quirlex-trace timer_late_ns=%lld green_to_frame_ns=%lld input_to_stamp_ns=%lld\n",
                 static_cast<long long>(timerLatenessNs), static_cast<long long>(greenShownNs_ - greenCount),
                 static_cast<long long>(inputNs_ ? responseCount - inputNs_ : -1));
    std::fflush(stderr);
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
