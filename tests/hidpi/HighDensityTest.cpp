// The window on a screen of twice the density (run with QT_SCALE_FACTOR=2).
#include "Quirlex_Unit1.h"
#include "SteadyCounter.h"
#include "SystemClock.h"

#include <QKeyEvent>
#include <QTest>
#include <QWindow>

class HighDensityTest : public QObject {
    Q_OBJECT

private slots:
    void keepsLogicalSizesAndDrawsAtFullResolution()
    {
        SteadyCounter counter;
        SystemClock clock;
        TForm1 form(counter, clock, TimeFormat{});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.devicePixelRatio(), 2);

        QCOMPARE(form.size(), QSize(826, 350));
        QCOMPARE(form.pnl2->geometry(), QRect(0, 0, 197, 350));
        QCOMPARE(form.pnl1->geometry(), QRect(197, 0, 629, 350));
        QCOMPARE(form.btn2->geometry(), QRect(8, 8, 177, 57));
        QCOMPARE(form.mmo1->geometry(), QRect(10, 72, 175, 249));

        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(form.windowHandle(), &enter);

        // Rendered at device resolution, not scaled up from a logical-size picture.
        const QImage image = form.grab().toImage();
        QCOMPARE(image.size(), QSize(1652, 700));
        QCOMPARE(image.devicePixelRatio(), 2.0);
        QCOMPARE(image.pixelColor(2 * 500, 2 * 175), QColor(255, 0, 0));
        // The bevel's edge, then the fill right beside it.
        QVERIFY(image.pixelColor(2 * 197, 2 * 175) != QColor(255, 0, 0));
        QCOMPARE(image.pixelColor(2 * 197 + 2, 2 * 175), QColor(255, 0, 0));
    }
};

QTEST_MAIN(HighDensityTest)
#include "HighDensityTest.moc"
