/*
 * Drives the real window with key presses, a mouse press and resizes, then checks what it shows:
 * geometry, captions, panel pixels, log text and emitted signals. A trial takes three steps: a
 * press turns the signal red and starts the timer, tmr1Timer turns it green, and a second press
 * ends the trial and writes a log line. The tests call tmr1Timer themselves instead of waiting,
 * and set the counter by hand, so reaction times come out exact.
 */
#include "FormFixture.h"

// The window itself: its parts laid out, the signal's colours, a measured trial, its signals and resizing.
class TForm1Test : public QObject, private FormFixture {
    Q_OBJECT

private slots:
    // As the program does, once for the application.
    void initTestCase() { InstallAccessibility(); }
    // QtTest runs this before each test and also before each data row, so no resizing row starts
    // from the size the row before it left.
    void init() { OpenForm(); }
    void cleanup() { form.reset(); }

    void startsIdleWithItsComponentsLaidOut()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Quirlex"));
        QCOMPARE(form->size(), QSize(826, 350));
        QCOMPARE(form->pnl2->geometry(), QRect(0, 0, 197, 350));
        // The panels meet at x = 197 and together fill the window: 197 + 629 = 826.
        QCOMPARE(form->pnl1->geometry(), QRect(197, 0, 629, 350));
        QCOMPARE(form->btn2->parentWidget(), form->pnl2);
        QCOMPARE(form->btn2->geometry(), QRect(8, 8, 177, 57));
        QCOMPARE(form->mmo1->parentWidget(), form->pnl2);
        QCOMPARE(form->mmo1->geometry(), QRect(10, 72, 175, 249));
        QCOMPARE(form->btn2->Caption(), QStringLiteral("start"));
        QCOMPARE(form->btn2->Tag, 0);
        QVERIFY(form->mmo1->isReadOnly());
        QCOMPARE(form->mmo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(form->mmo1->maximumBlockCount(), 0);  // no length limit
        QCOMPARE(form->mmo1->font(), form->font());
        QVERIFY(form->mmo1->Text().isEmpty());
        QCOMPARE(form->mmo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(!form->tmr1->Enabled());
        QCOMPARE(PanelPixel(form->pnl1), QColor(192, 192, 192));
    }

    void signalColoursAreExactOnScreen()
    {
        PressKey(Qt::Key_Return, Qt::NoModifier);
        QCOMPARE(PanelPixel(form->pnl1), QColor(255, 0, 0));
        form->tmr1Timer();
        QCOMPARE(PanelPixel(form->pnl1), QColor(0, 128, 0));
        PressKey(Qt::Key_Return, Qt::NoModifier);
        QCOMPARE(PanelPixel(form->pnl1), QColor(192, 192, 192));
    }

    void measuredTrialThroughTheWindow()
    {
        QTest::mousePress(form->btn2, Qt::RightButton);
        QCOMPARE(form->btn2->Caption(), QStringLiteral("ready"));
        QVERIFY(form->tmr1->Enabled());
        QCOMPARE(form->tmr1->Interval(), 2000u);
        // Set before tmr1Timer, which takes the green stamp: the time is counted from here, not
        // from the press that started the trial.
        counter.now = 5'000'000;
        form->tmr1Timer();
        QVERIFY(!form->tmr1->Enabled());
        // Green leaves the caption alone; only the response below puts "start" back.
        QCOMPARE(form->btn2->Caption(), QStringLiteral("ready"));
        counter.now += 243'400;  // 243.4 ms at 1 MHz
        PressKey(Qt::Key_F5, Qt::NoModifier);
        QCOMPARE(form->btn2->Caption(), QStringLiteral("start"));
        QCOMPARE(form->mmo1->Text(), QStringLiteral("14:03:27 -> 243 ms\n"));
    }

    // What the benchmark's trace watches: each colour once it is on its way to the screen,
    // and each ended trial with its stamps once the controller is done, a false start with
    // no green stamp.
    void signalsTellOfEachColourAndEachEndedTrial()
    {
        QStringList heard;
        // The panel's colour is read while the signal is being delivered, so a signal sent before
        // the panel changed records "shown too soon" and fails the final comparison.
        connect(form.get(), &TForm1::SignalShown, this, [&](TColor color) {
            heard << (form->pnl1->Color() == color
                          ? QStringLiteral("shown %1,%2,%3").arg(color.r).arg(color.g).arg(color.b)
                          : QStringLiteral("shown too soon"));
        });
        connect(form.get(), &TForm1::TrialEnded, this, [&](std::int64_t green, std::int64_t response) {
            // The third number counts the log's lines at the moment of the signal: 1, then 2,
            // shows that the trial's own line was already written.
            heard << QStringLiteral("ended %1 %2 %3").arg(green).arg(response).arg(form->mmo1->Text().count('\n'));
        });

        PressKey(Qt::Key_Return, Qt::NoModifier);
        counter.now = 500;
        // The timer has not fired yet, so there is no green moment and the signal carries 0 with
        // the response at 500.
        PressKey(Qt::Key_Return, Qt::NoModifier);  // a false start
        PressKey(Qt::Key_Return, Qt::NoModifier);
        counter.now = 1000;
        form->tmr1Timer();
        counter.now = 251'000;
        PressKey(Qt::Key_Return, Qt::NoModifier);
        QCOMPARE(heard, (QStringList{"shown 255,0,0", "shown 192,192,192", "ended 0 500 1", "shown 255,0,0",
                                     "shown 0,128,0", "shown 192,192,192", "ended 1000 251000 2"}));
        // The lambdas refer to the local list, which ends with this function, while the form lives
        // on until cleanup.
        disconnect(form.get(), nullptr, this, nullptr);
    }

    // The least size adds up from the layout: 197 of column and 100 of signal make 297; the log
    // ends at 72 + 249 = 321, and 8 of margin make 329.
    void resizing_data()
    {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("size");
        // The least: the whole column, log and margin below it, and 100 of the signal.
        const QSize least(297, 329);
        QTest::newRow("wider and taller") << QSize(1200, 700) << QSize(1200, 700);
        QTest::newRow("only wider") << QSize(1000, 350) << QSize(1000, 350);
        QTest::newRow("smaller") << QSize(400, 330) << QSize(400, 330);
        QTest::newRow("exactly the least") << least << least;
        QTest::newRow("too short") << QSize(400, 180) << QSize(400, 329);
        QTest::newRow("too narrow") << QSize(150, 350) << QSize(297, 350);
        QTest::newRow("one by one") << QSize(1, 1) << least;
        QTest::newRow("back to the start") << QSize(826, 350) << QSize(826, 350);
    }

    void resizing()
    {
        QFETCH(QSize, asked);
        QFETCH(QSize, size);
        QCOMPARE(form->minimumSize(), QSize(297, 329));
        // Width and height are held to the minimum separately: 400 x 180 becomes 400 x 329, with
        // the width kept.
        form->resize(asked);
        QCOMPARE(form->size(), size);
        QCOMPARE(form->pnl2->geometry(), QRect(0, 0, 197, size.height()));
        // The signal takes all the width the fixed column leaves: 1003 in a window 1200 wide, 100
        // at the least.
        QCOMPARE(form->pnl1->geometry(), QRect(197, 0, size.width() - 197, size.height()));
        QCOMPARE(form->btn2->geometry(), QRect(8, 8, 177, 57));
        QCOMPARE(form->mmo1->geometry(), QRect(10, 72, 175, 249));
        // The log's bottom edge, its scroll bar's down arrow with it, stays on screen.
        QVERIFY(form->pnl2->rect().contains(form->mmo1->geometry()));
    }
};

QTEST_MAIN(TForm1Test)

#include "TForm1Test.moc"
