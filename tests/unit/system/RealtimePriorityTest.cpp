/*
 * Checks two calculations from tables of made-up inputs: the soft and hard run-time limits that
 * RunTimeLimits::RunLimits picks from those in force, and the priority that
 * RealtimeKit::PriorityWithin settles on under a maximum. Qt Test calls each _data slot first and
 * then the slot of the same name once per row, so a column has to be fetched under the name and
 * type it was added with. The limits in force come from the rows and not from the process, so the
 * machine's own settings play no part.
 */
#include "RealtimeKit.h"
#include "RealtimePriority.h"
#include "RunTimeLimits.h"

#include <QTest>

#include <optional>

class RealtimePriorityTest : public QObject {
    Q_OBJECT

private slots:
    // The run-time limits taken for a hard limit asked for (RealtimeKit's maximum or ours),
    // within those in force; none where SIGXCPU might not come before the kill.
    void runTimeLimits_data()
    {
        QTest::addColumn<qlonglong>("currentSoft");
        QTest::addColumn<qlonglong>("currentHard");
        QTest::addColumn<qlonglong>("asked");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<qlonglong>("soft");
        QTest::addColumn<qlonglong>("hard");
        // On Linux RLIM_INFINITY is the largest unsigned rlim_t, which becomes -1 in these signed
        // columns; the cast to rlim_t in the test turns it back.
        const qlonglong none = static_cast<qlonglong>(RLIM_INFINITY);
        QTest::newRow("ours") << none << none << qlonglong(RunTimeLimits::kHardLimitUs) << true << 100'000LL
                              << 2'000'000LL;
        QTest::newRow("RealtimeKit's default") << none << none << 200'000LL << true << 100'000LL << 200'000LL;
        // The rows fit a soft limit that is the least of the one in force, 100'000 and the hard
        // limit less 20'000: here 50'000 - 20'000 = 30'000, while 200'000 gives 100'000 and not
        // 180'000.
        QTest::newRow("least hard limit, soft two ticks under")
            << none << none << 50'000LL << true << 30'000LL << 50'000LL;
        // The bound is on the hard limit, not the soft one: 49'999 is refused, yet a soft limit of
        // 20'000 already in force is kept further down.
        QTest::newRow("just under") << none << none << 49'999LL << false << 0LL << 0LL;
        QTest::newRow("one tick") << none << none << 4'000LL << false << 0LL << 0LL;
        QTest::newRow("zero") << none << none << 0LL << false << 0LL << 0LL;
        QTest::newRow("negative") << none << none << -1LL << false << 0LL << 0LL;
        QTest::newRow("lower soft limit kept") << 20'000LL << none << 200'000LL << true << 20'000LL << 200'000LL;
        // The lower of 200'000 asked and 80'000 in force becomes the hard limit, and the soft one
        // follows it: 80'000 - 20'000 = 60'000.
        QTest::newRow("lower hard limit kept") << none << 80'000LL << 200'000LL << true << 60'000LL << 80'000LL;
        QTest::newRow("hard limit set too low") << none << 30'000LL << 200'000LL << false << 0LL << 0LL;
    }

    void runTimeLimits()
    {
        QFETCH(qlonglong, currentSoft);
        QFETCH(qlonglong, currentHard);
        QFETCH(qlonglong, asked);
        QFETCH(bool, taken);
        QFETCH(qlonglong, soft);
        QFETCH(qlonglong, hard);
        const rlimit current{static_cast<rlim_t>(currentSoft), static_cast<rlim_t>(currentHard)};
        const std::optional<rlimit> limits = RunTimeLimits::RunLimits(current, static_cast<long>(asked));
        // QCOMPARE leaves the slot on a mismatch, so the zeros in the refused rows are never
        // compared with anything.
        QCOMPARE(limits.has_value(), taken);
        if (limits) {
            QCOMPARE(static_cast<qlonglong>(limits->rlim_cur), soft);
            QCOMPARE(static_cast<qlonglong>(limits->rlim_max), hard);
        }
    }

    // Where no hard limit is asked for, the one in force stays: lowered, an unprivileged
    // process could not raise it again after a refusal.
    void runTimeLimitsKeepingTheHardLimit_data()
    {
        QTest::addColumn<qlonglong>("currentSoft");
        QTest::addColumn<qlonglong>("currentHard");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<qlonglong>("soft");
        const qlonglong none = static_cast<qlonglong>(RLIM_INFINITY);
        QTest::newRow("no limit") << none << none << true << 100'000LL;
        QTest::newRow("the parent's, soft under hard") << 150'000LL << 900'000LL << true << 100'000LL;
        QTest::newRow("the parent's, soft at hard") << 200'000LL << 200'000LL << true << 100'000LL;
        QTest::newRow("the parent's, lower soft kept") << 30'000LL << 200'000LL << true << 30'000LL;
        // Here the gap decides: 110'000 - 20'000 = 90'000, which is under the usual 100'000.
        QTest::newRow("a hard limit two ticks from ours") << none << 110'000LL << true << 90'000LL;
        QTest::newRow("a hard limit too low") << none << 40'000LL << false << 0LL;
    }

    void runTimeLimitsKeepingTheHardLimit()
    {
        QFETCH(qlonglong, currentSoft);
        QFETCH(qlonglong, currentHard);
        QFETCH(bool, taken);
        QFETCH(qlonglong, soft);
        const rlimit current{static_cast<rlim_t>(currentSoft), static_cast<rlim_t>(currentHard)};
        const std::optional<rlimit> limits = RunTimeLimits::RunLimits(current, std::nullopt);
        QCOMPARE(limits.has_value(), taken);
        if (limits) {
            QCOMPARE(static_cast<qlonglong>(limits->rlim_cur), soft);
            // The hard limit must come back exactly as it went in; with no limit, both sides are
            // -1.
            QCOMPARE(static_cast<qlonglong>(limits->rlim_max), currentHard);
        }
    }

    void priorityWithinRealtimeKitsMaximum_data()
    {
        // Held in 64 bits, because the 2^31 row does not fit an int.
        QTest::addColumn<qlonglong>("maximum");
        QTest::addColumn<int>("priority");
        QTest::newRow("above ours") << 20LL << RealtimePriority::kPriority;
        QTest::newRow("ours") << 10LL << 10;
        QTest::newRow("below ours") << 3LL << 3;
        QTest::newRow("lowest") << 1LL << 1;
        QTest::newRow("zero") << 0LL << 0;
        QTest::newRow("negative") << -1LL << 0;
        // A bare minimum with kPriority would answer 100 with our priority; a maximum off the
        // scale must give 0 instead.
        QTest::newRow("beyond the scale") << 100LL << 0;
        QTest::newRow("2^31") << 2'147'483'648LL << 0;
    }

    void priorityWithinRealtimeKitsMaximum()
    {
        QFETCH(qlonglong, maximum);
        QFETCH(int, priority);
        QCOMPARE(RealtimeKit::PriorityWithin(maximum, RealtimePriority::kPriority), priority);
    }
};

QTEST_APPLESS_MAIN(RealtimePriorityTest)

#include "RealtimePriorityTest.moc"
