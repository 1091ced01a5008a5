/*
 * Drives TTimer through its properties and its OnTimer signal, and checks how many system timers
 * or engine calls a change costs, when expiries arrive, and that none is left after a disable.
 * Some tests give the timer a PreciseTimerEngine whose handle source they control, one gives it an
 * engine that only records calls, and the rest use the timer's own engine in real time. A new
 * timer is already enabled, so the timing tests disable it first, set it up, and enable it last,
 * which is when the period begins.
 */
#include "TTimerTest.h"

#include "Errors.h"
#include "EventLoopTurn.h"
#include "PreciseTimerEngine.h"
#include "TTimer.h"

#include <QStringList>
#include <QTest>
#include <QTimer>

#include <sys/timerfd.h>

#include <memory>

namespace {

// Counts the system timers the timer asks for, and can refuse them.
struct HandleCounter {
    // Refused requests count too, because the source adds one before it looks at refuse.
    int made = 0;
    bool refuse = false;
    PreciseTimerEngine::HandleSource Source()
    {
        // The function keeps a pointer to this counter, so the counter must outlive the engine.
        // The tests declare it before the timer, which is therefore destroyed first.
        return [this] {
            ++made;
            if (refuse) {
                errno = EMFILE;
                return -1;
            }
            return timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        };
    }
};

// Writes down what the timer asks of it, and never expires on its own.
class RecordingEngine final : public TimerEngine {
public:
    explicit RecordingEngine(QStringList& calls)
        : calls_(calls)
    {
    }
    // Nanoseconds are noted as whole milliseconds: 600'000'000 becomes "start 600".
    void Start(std::int64_t periodNs) override { calls_ << QStringLiteral("start %1").arg(periodNs / 1'000'000); }
    void Stop() override { calls_ << QStringLiteral("stop"); }

private:
    QStringList& calls_;
};

}  // namespace

void TTimerTest::startsEnabledButNeedsAHandlerBeforeItRuns()
{
    HandleCounter handles;
    TTimer timer(nullptr);
    timer.SetEngine(std::make_unique<PreciseTimerEngine>(handles.Source()));
    QVERIFY(timer.Enabled());
    QCOMPARE(timer.Interval(), 1000u);
    // Enabled with an interval is not enough: no handle is requested until the connect below
    // supplies a handler.
    QCOMPARE(handles.made, 0);
    QObject::connect(&timer, &TTimer::OnTimer, [] {});
    QCOMPARE(handles.made, 1);
}

void TTimerTest::settingAPropertyToItsValueDoesNothing()
{
    HandleCounter handles;
    TTimer timer(nullptr);
    timer.SetEngine(std::make_unique<PreciseTimerEngine>(handles.Source()));
    // Disabled first, so that neither the handler nor the new interval asks for a system timer.
    timer.SetEnabled(false);
    QObject::connect(&timer, &TTimer::OnTimer, [] {});
    timer.SetInterval(500);
    QCOMPARE(handles.made, 0);
    timer.SetEnabled(true);
    QCOMPARE(handles.made, 1);
    timer.SetEnabled(true);
    timer.SetInterval(500);
    QCOMPARE(handles.made, 1);
    timer.SetInterval(600);  // a new period starts
    QCOMPARE(handles.made, 2);
    timer.SetInterval(0);  // no interval, no system timer
    // With the interval at 0, enabling again has nothing to start, so the count stays at 2.
    timer.SetEnabled(false);
    timer.SetEnabled(true);
    QCOMPARE(handles.made, 2);
}

void TTimerTest::asksItsEngineOnceForEachChange_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("a handler") << QStringList{"connect"} << QStringList{"start 1000"};
    QTest::newRow("a new interval") << QStringList{"connect", "interval 600"} << QStringList{"start 1000", "start 600"};
    QTest::newRow("disabled") << QStringList{"connect", "disable"} << QStringList{"start 1000", "stop"};
    QTest::newRow("enabled again") << QStringList{"connect", "disable", "enable"}
                                   << QStringList{"start 1000", "stop", "start 1000"};
    QTest::newRow("no interval") << QStringList{"connect", "interval 0"} << QStringList{"start 1000", "stop"};
    // The second connect must not restart a period that is already running.
    QTest::newRow("a second handler") << QStringList{"connect", "connect"} << QStringList{"start 1000"};
}

// Each change reaches the engine as one start or one stop, never a stop and then a start.
void TTimerTest::asksItsEngineOnceForEachChange()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, calls);
    QStringList asked;
    TTimer timer(nullptr);
    timer.SetEngine(std::make_unique<RecordingEngine>(asked));
    // Drops whatever installing the engine recorded, so that the rows list only what their steps
    // cause.
    asked.clear();
    for (const QString& step : steps) {
        if (step == "connect")
            QObject::connect(&timer, &TTimer::OnTimer, [] {});
        else if (step == "disable")
            timer.SetEnabled(false);
        else if (step == "enable")
            timer.SetEnabled(true);
        else if (step.startsWith("interval "))
            timer.SetInterval(step.mid(9).toUInt());
    }
    QCOMPARE(asked, calls);
}

void TTimerTest::firesRepeatedlyWhileEnabledAndNeverEarly()
{
    TTimer timer(nullptr);
    timer.SetEnabled(false);
    timer.SetInterval(5);
    int fired = 0;
    bool early = false;
    QObject::connect(&timer, &TTimer::OnTimer, [&](std::int64_t latenessNs) {
        ++fired;
        // One early expiry keeps the flag set, whatever the later ones report.
        early |= latenessNs < 0;
    });
    timer.SetEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(fired >= 3, 5000);
    QVERIFY(!early);
}

void TTimerTest::disablingCancelsThePendingExpiry()
{
    TTimer timer(nullptr);
    timer.SetEnabled(false);
    timer.SetInterval(10);
    int fired = 0;
    QObject::connect(&timer, &TTimer::OnTimer, [&] { ++fired; });
    timer.SetEnabled(true);
    // Read after enabling, so the real deadline, 10 ms from the start, cannot lie beyond this
    // moment.
    const std::int64_t due = SteadyCounter().Count() + 10'000'000;  // or earlier
    timer.SetEnabled(false);
    PassMomentAndTurn(due);
    QCOMPARE(fired, 0);
}

void TTimerTest::aHandlerThatDisablesTheTimerRunsOnce()
{
    TTimer timer(nullptr);
    timer.SetEnabled(false);
    timer.SetInterval(5);
    int fired = 0;
    std::int64_t firedNs = 0;
    QObject::connect(&timer, &TTimer::OnTimer, [&] {
        ++fired;
        // Taken inside the handler, at or after the first deadline, so 10 ms on from here covers
        // the two deadlines that would follow it.
        firedNs = SteadyCounter().Count();
        timer.SetEnabled(false);
    });
    timer.SetEnabled(true);
    QTRY_COMPARE_WITH_TIMEOUT(fired, 1, 5000);
    // Past the next two deadlines.
    PassMomentAndTurn(firedNs + 2 * 5'000'000);
    QCOMPARE(fired, 1);
}

void TTimerTest::noSystemTimerMeansOutOfResourcesAndNothingPending()
{
    HandleCounter handles;
    handles.refuse = true;
    TTimer timer(nullptr);
    timer.SetEnabled(false);
    timer.SetEngine(std::make_unique<PreciseTimerEngine>(handles.Source()));
    timer.SetInterval(5);
    int fired = 0;
    QObject::connect(&timer, &TTimer::OnTimer, [&] { ++fired; });
    try {
        // The handler was connected while the timer was disabled, so this is the first request for
        // a handle, and the refusal surfaces here as the exception.
        timer.SetEnabled(true);
        QFAIL("enabling should have thrown");
    } catch (const EOutOfResources& e) {
        QCOMPARE(QString::fromLatin1(e.what()), QStringLiteral("Not enough timers available"));
    }
    PassMomentAndTurn(SteadyCounter().Count() + 2 * 5'000'000);
    QCOMPARE(fired, 0);
    // Disabling and enabling again asks the system once more.
    timer.SetEnabled(false);
    handles.refuse = false;
    timer.SetEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(fired >= 1, 5000);
}

void TTimerTest::eventsInTheLastMomentsComeFirst_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("an event, then the expiry") << false;
    QTest::newRow("a press that disables the timer") << true;
}

// The system timer is made to wake the timer at once, so the whole period is the part it
// waits out awake: the event loop must go on handling events all through it, and one that
// disables the timer then (a false start) leaves no expiry behind.
void TTimerTest::eventsInTheLastMomentsComeFirst()
{
    QFETCH(bool, cancel);
    // The handle source stores the engine's descriptor here, which lets the test rearm the same
    // system timer behind the engine's back.
    int fd = -1;
    TTimer timer(nullptr);
    timer.SetEnabled(false);
    timer.SetEngine(std::make_unique<PreciseTimerEngine>(
        [&] { return fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC); }));
    timer.SetInterval(400);
    QStringList order;
    QObject::connect(&timer, &TTimer::OnTimer, [&](std::int64_t latenessNs) {
        order << (latenessNs >= 0 ? "expired" : "expired early");
        timer.SetEnabled(false);
    });
    timer.SetEnabled(true);
    const std::int64_t started = SteadyCounter().Count();
    itimerspec atOnce{};
    // One nanosecond, since an all-zero it_value would disarm the timer. The interval stays zero,
    // so it wakes once.
    atOnce.it_value.tv_nsec = 1;
    QCOMPARE(timerfd_settime(fd, 0, &atOnce, nullptr), 0);

    // 50 ms falls well inside the 400 ms period, so the event must be handled while the expiry is
    // still being waited for.
    QTimer::singleShot(50, [&] {
        order << "event";
        if (cancel)
            timer.SetEnabled(false);
    });
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), cancel ? 1 : 2, 5000);
    // Past the deadline and the one after it.
    PassMomentAndTurn(started + 2 * 400'000'000);
    // Compared again after the extra wait: an expiry that survived the cancel, or a second one,
    // would add an entry.
    QCOMPARE(order, cancel ? QStringList{"event"} : (QStringList{"event", "expired"}));
}

QTEST_GUILESS_MAIN(TTimerTest)
