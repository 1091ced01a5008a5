// The order the window's inputs act in, on a manual counter: what reaches the handlers, in
// which order, with which moment.
#include "InputOrder.h"
#include "ManualClocks.h"

#include <QKeyEvent>
#include <QStringList>
#include <QTest>

#include <cstdint>
#include <memory>
#include <optional>

class InputOrderTest : public QObject {
    Q_OBJECT

private:
    ManualCounter counter;
    QStringList acted;  // "key 1000", "mouse now", in the order the handlers ran
    std::unique_ptr<InputOrder> input;

    static QString Moment(std::optional<std::int64_t> arrival)
    {
        return arrival ? QString::number(*arrival) : QStringLiteral("now");
    }

    // A key from the platform, delivered by Qt; `reaches`: the window sees it on the way, as
    // when nothing holds it up.
    void FromThePlatform(QKeyEvent& event, bool reaches)
    {
        const InputOrder::Delivery outer = input->Arrive(event);
        counter.now += 300;  // Qt's delivery takes a while
        if (reaches)
            input->KeyReached(event);
        input->Delivered(outer);
    }

private slots:
    void init()
    {
        counter.now = 1000;
        acted.clear();
        input = std::make_unique<InputOrder>(
            counter,
            [this](const QKeyEvent& event, std::optional<std::int64_t> arrival) {
                acted << QStringLiteral("key %1 %2").arg(event.key() == Qt::Key_F5 ? "F5" : "Enter", Moment(arrival));
            },
            [this](const InputOrder::Press&, std::optional<std::int64_t> arrival) {
                acted << QStringLiteral("mouse %1").arg(Moment(arrival));
            });
    }

    // A key the window sees in its delivery acts at the moment it came in; one it does not
    // is held, and its copy acts at that moment too, once; a key a program made acts now.
    void eachKeyActsAtItsOwnArrival()
    {
        // Made by a program, as a copy looks; nothing like it is held.
        const auto made = [this](int key, std::uint32_t code) {
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, code, 0, 0);
            input->KeyReached(event);
        };
        QKeyEvent seen(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, 36, 0, 0);
        FromThePlatform(seen, true);
        made(Qt::Key_Return, 36);
        QKeyEvent held(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, 71, 0, 0);
        FromThePlatform(held, false);
        counter.now += 40'000;
        QKeyEvent copy(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, 71, 0, 0);
        input->KeyReached(copy);
        made(Qt::Key_F5, 71);
        QCOMPARE(acted, (QStringList{"key Enter 1000", "key Enter now", "key F5 1300", "key F5 now"}));
    }

    // A key delivered while another one's delivery is under way (a loop run inside a handler)
    // takes nothing of the outer one's: each is stamped, seen or held on its own.
    void deliveriesNest()
    {
        QKeyEvent outer(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, 36, 0, 0);
        const InputOrder::Delivery outside = input->Arrive(outer);
        counter.now += 100;
        QKeyEvent inner(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, 71, 0, 0);
        FromThePlatform(inner, true);
        input->Delivered(outside);  // the outer key never reached the window: held
        counter.now += 40'000;
        QKeyEvent copy(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, 36, 0, 0);
        input->KeyReached(copy);
        QCOMPARE(acted, (QStringList{"key F5 1100", "key Enter 1000"}));
    }

    // A mouse press acts at once with nothing held, and behind a held key after it, at its own
    // moment; a release does not hold it up.
    void aMousePressWaitsBehindAHeldKey()
    {
        input->MousePressed({Qt::LeftButton, {}, {}});
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, 36, 0, 0);
        FromThePlatform(release, false);
        input->MousePressed({Qt::LeftButton, {}, {}});
        QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, 36, 0, 0);
        FromThePlatform(held, false);
        counter.now += 20'000;
        const std::int64_t mouse = counter.now;
        input->MousePressed({Qt::LeftButton, {}, {}});
        QCOMPARE(acted, (QStringList{"mouse now", "mouse now"}));
        counter.now += 20'000;
        QKeyEvent copy(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, 36, 0, 0);
        input->KeyReached(copy);
        QCOMPARE(acted,
                 (QStringList{"mouse now", "mouse now", "key Enter 1300", QStringLiteral("mouse %1").arg(mouse)}));
    }

    // Behind a key the screen reader keeps, the press acts once the key's answer is overdue,
    // on the timer, without any other input coming.
    void aMousePressBehindAKeptKeyActsOnTheTimer()
    {
        QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, 36, 0, 0);
        FromThePlatform(held, false);
        const std::int64_t mouse = counter.now;
        input->MousePressed({Qt::LeftButton, {}, {}});
        QVERIFY(acted.isEmpty());
        counter.now += HeldKeys::kAnswerMs * 1000;
        QTRY_COMPARE_WITH_TIMEOUT(acted, QStringList{QStringLiteral("mouse %1").arg(mouse)}, 5000);
    }
};

QTEST_GUILESS_MAIN(InputOrderTest)
#include "InputOrderTest.moc"
