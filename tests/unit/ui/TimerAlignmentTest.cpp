// The precise timer with an alignment: each expiry is delivered at the moment the alignment
// picks for its deadline, never before it, and the period keeps to its own deadlines.
#include "Clocks.h"
#include "EventLoopTurn.h"
#include "ExpiryAlignment.h"
#include "PreciseTimerEngine.h"
#include "TTimer.h"

#include <QTest>

#include <memory>
#include <vector>

namespace {

// Moves every deadline on by a fixed time, and notes what it was asked and answered.
class ShiftingAlignment final : public ExpiryAlignment {
public:
    explicit ShiftingAlignment(std::int64_t shiftNs)
        : shiftNs_(shiftNs)
    {
    }
    std::int64_t Align(std::int64_t dueNs) override
    {
        due.push_back(dueNs);
        return dueNs + shiftNs_;
    }
    std::vector<std::int64_t> due;

private:
    std::int64_t shiftNs_;
};

}  // namespace

class TimerAlignmentTest : public QObject {
    Q_OBJECT

private slots:
    void expiriesComeAtTheAlignedMomentNeverBefore_data();
    void expiriesComeAtTheAlignedMomentNeverBefore();
    void aFalseStartWhileHeldLeavesNoExpiry();
};

void TimerAlignmentTest::expiriesComeAtTheAlignedMomentNeverBefore_data()
{
    QTest::addColumn<qint64>("shiftNs");
    QTest::newRow("not moved") << qint64{0};
    QTest::newRow("within the wait awake") << qint64{1'000'000};
    QTest::newRow("a frame on: sleeps on") << qint64{15'000'000};
}

void TimerAlignmentTest::expiriesComeAtTheAlignedMomentNeverBefore()
{
    QFETCH(qint64, shiftNs);
    auto alignment = std::make_shared<ShiftingAlignment>(shiftNs);
    SteadyCounter clock;
    TTimer timer(nullptr);
    timer.SetEnabled(false);
    timer.SetInterval(60);
    timer.SetAlignment(alignment);
    std::vector<std::int64_t> seen, lateness;
    QObject::connect(&timer, &TTimer::OnTimer, [&](std::int64_t late) {
        seen.push_back(clock.Count());
        lateness.push_back(late);
        if (seen.size() == 3)
            timer.SetEnabled(false);
    });
    timer.SetEnabled(true);
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), std::size_t{3}, 5000);
    QCOMPARE(alignment->due.size(), std::size_t{3});
    for (std::size_t i = 0; i < 3; ++i) {
        QVERIFY2(seen[i] >= alignment->due[i] + shiftNs, "an expiry came before its aligned moment");
        // The lateness is counted from the deadline, the aligned wait included.
        QCOMPARE(alignment->due[i] + lateness[i] <= seen[i], true);
        QVERIFY(lateness[i] >= shiftNs);
    }
    // Deadlines a period apart, however long each expiry was held.
    QCOMPARE(alignment->due[1] - alignment->due[0], std::int64_t{60'000'000});
    QCOMPARE(alignment->due[2] - alignment->due[1], std::int64_t{60'000'000});
}

void TimerAlignmentTest::aFalseStartWhileHeldLeavesNoExpiry()
{
    auto alignment = std::make_shared<ShiftingAlignment>(40'000'000);
    TTimer timer(nullptr);
    timer.SetEnabled(false);
    timer.SetInterval(30);
    timer.SetAlignment(alignment);
    int fired = 0;
    QObject::connect(&timer, &TTimer::OnTimer, [&] { ++fired; });
    timer.SetEnabled(true);
    // Past the deadline, inside the aligned wait.
    QTRY_COMPARE_WITH_TIMEOUT(alignment->due.size(), std::size_t{1}, 5000);
    timer.SetEnabled(false);
    // Past the aligned moment.
    PassMomentAndTurn(alignment->due[0] + 40'000'000);
    QCOMPARE(fired, 0);
}

QTEST_GUILESS_MAIN(TimerAlignmentTest)
#include "TimerAlignmentTest.moc"
