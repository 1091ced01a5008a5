// Where the window opens: centred with its frame on the screen's free area, fitted to it when
// larger, never below its minimum, its title bar on the screen.
#include "WindowPlacement.h"

#include <QTest>

class WindowPlacementTest : public QObject {
    Q_OBJECT

private slots:
    void placedInside_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("inside");
        const QSize window(826, 350);
        const QSize minimum(297, 329);
        const QMargins titled(4, 24, 4, 4);
        QTest::addColumn<QSize>("size");
        // Fits: centred, frame and all, at its own size.
        QTest::newRow("fits, no frame") << QRect(0, 0, 1280, 1024) << QMargins() << minimum << QRect(227, 337, 826, 350)
                                        << window;
        QTest::newRow("fits, framed") << QRect(0, 0, 1280, 1024) << titled << minimum << QRect(227, 347, 826, 350)
                                      << window;
        QTest::newRow("fits, beside a panel on a second screen")
            << QRect(1280, 32, 1280, 992) << titled << minimum << QRect(1507, 363, 826, 350) << window;
        QTest::newRow("fits exactly") << QRect(0, 0, 834, 378) << titled << minimum << QRect(4, 24, 826, 350) << window;
        // Scale 2 on 1280x1024: 640x512 in the window's own pixels. As wide as the area allows,
        // its own height, centred.
        QTest::newRow("too wide, scale 2")
            << QRect(0, 0, 640, 512) << titled << minimum << QRect(4, 91, 632, 350) << window;
        QTest::newRow("too wide, no frame")
            << QRect(0, 0, 640, 512) << QMargins() << minimum << QRect(0, 81, 640, 350) << window;
        QTest::newRow("too wide, beside a panel")
            << QRect(48, 0, 592, 512) << titled << minimum << QRect(52, 91, 584, 350) << window;
        // Scale 3: 426x341, less than the minimum's height with the title bar. At its minimum
        // height, the title bar at the area's top.
        QTest::newRow("too high for the minimum, scale 3")
            << QRect(0, 0, 426, 341) << titled << minimum << QRect(4, 24, 418, 329) << window;
        QTest::newRow("smaller than the minimum both ways")
            << QRect(10, 20, 200, 200) << titled << minimum << QRect(14, 44, 297, 329) << window;
    }

    void placedInside()
    {
        QFETCH(QRect, area);
        QFETCH(QMargins, frame);
        QFETCH(QSize, minimum);
        QFETCH(QRect, inside);
        QFETCH(QSize, size);
        QCOMPARE(PlacedInside(area, frame, size, minimum), inside);
    }

    // Wherever it opens and whatever its size, the title bar is on the screen, and a window
    // that can fit does so whole.
    void theTitleBarAlwaysOnTheScreen()
    {
        const QMargins frame(3, 27, 3, 3);
        const QSize minimum(297, 329);
        for (int width = 200; width <= 2000; width += 37)
            for (int height = 200; height <= 1200; height += 41) {
                const QRect area(100, 50, width, height);
                const QRect inside = PlacedInside(area, frame, QSize(826, 350), minimum);
                const QRect outside = inside.marginsAdded(frame);
                QVERIFY(inside.width() >= minimum.width() && inside.height() >= minimum.height());
                QVERIFY(outside.left() >= area.left() && outside.top() >= area.top());
                const bool canFit =
                    minimum.grownBy(frame).width() <= width && minimum.grownBy(frame).height() <= height;
                if (canFit)
                    QVERIFY2(area.contains(outside), qPrintable(QStringLiteral("%1x%2").arg(width).arg(height)));
            }
    }
};

QTEST_GUILESS_MAIN(WindowPlacementTest)
#include "WindowPlacementTest.moc"
