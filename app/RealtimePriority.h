#pragma once

#include <QObject>

#include <sys/types.h>

#include <vector>

// Asks, once, for real-time scheduling of the threads a measurement passes through: the GUI
// thread, which stamps and paints, and Qt's X event reader, which hands it the input. On a
// busy machine they then run as soon as they are woken instead of waiting their turn.
//
// Directly where the process may (RLIMIT_RTPRIO, CAP_SYS_NICE); otherwise through
// RealtimeKit on the system bus, asynchronously and within its limits, so the window is usable
// at once. Without either, or on a refusal, nothing changes and nothing is said. A thread that
// runs too long without blocking is put back to normal scheduling rather than killed.
class RealtimePriority final : public QObject {
    Q_OBJECT

public:
    // Modest: under what RealtimeKit gives audio servers (20) and takes itself (21).
    static constexpr int kPriority = 10;
    // Real-time CPU time without blocking: at the soft limit the threads drop to normal
    // scheduling. The hard limit would end the process, so it stays well above: RealtimeKit
    // demands its own maximum (200 ms by default), otherwise it is ours.
    static constexpr long kRunLimitUs = 100'000;
    static constexpr long kHardLimitUs = 2'000'000;
    // How long a RealtimeKit reply may take.
    static constexpr int kReplyTimeoutMs = 100;

    explicit RealtimePriority(QObject* parent = nullptr);

    void Request();

    // The calling thread and every thread named as Qt's X event reader.
    static std::vector<pid_t> MeasurementThreads();
    // Puts every thread of the process back to normal scheduling; safe in a signal handler.
    static void DropAll();

private:
    static bool LimitRunTime(long hardLimitUs);
    void AskRealtimeKit(std::vector<pid_t> threads);
    void MakeRealtime(const std::vector<pid_t>& threads, int priority);
};
