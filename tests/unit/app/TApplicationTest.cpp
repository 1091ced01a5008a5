/*
 * Checks how the application forms its title and error texts, and that it keeps working after a
 * timer fails to start and after an allocation fails in the event loop. The two table tests call
 * free functions on strings. The other two show a real form, drive it with Enter key events and
 * close the modal error box from a polling timer, since the code that raised the box is blocked
 * until it closes. They share the one application object that main builds, so its state carries
 * from test to test.
 */
#include "ErrorBox.h"
#include "PreciseTimerEngine.h"
#include "Quirlex_Unit1.h"
#include "TApplication.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <memory>
#include <new>
#include <utility>

class TApplicationTest : public QObject {
    Q_OBJECT

private slots:
    void titleFromTheExecutable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        // The first letter stays as it is.
        QTest::newRow("installed") << "/usr/bin/quirlex"
                                   << "quirlex";
        QTest::newRow("relative") << "./build/app/quirlex"
                                  << "quirlex";
        // Letters after the first go to lower case: QUIRLEX gives Quirlex.
        QTest::newRow("upper case") << "/opt/QUIRLEX"
                                    << "Quirlex";
        QTest::newRow("mixed case") << "ReAcTion"
                                    << "Reaction";
        QTest::newRow("extension") << "Quirlex.BIN"
                                   << "Quirlex";
        QTest::newRow("from the first period") << "my.timer.exe"
                                               << "my";
        // The directory has to go before the period is looked for; cutting first would leave
        // /home/a and the title a.
        QTest::newRow("dotted directory") << "/home/a.b/quirlex"
                                          << "quirlex";
    }

    void titleFromTheExecutable()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(ApplicationTitle(path), title);
    }

    void errorTextEndsInAPeriod_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("without") << "Not enough timers available"
                                 << "Not enough timers available.";
        QTest::newRow("with") << "Done."
                              << "Done.";
        // An exclamation mark does not count as an ending, so the period is still added.
        QTest::newRow("other mark") << "Oops!"
                                    << "Oops!.";
    }

    void errorTextEndsInAPeriod()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorBoxText(message), shown);
    }

    // Enabling a timer the system cannot give shows the error box; after it the loop goes on
    // and the trial stays armed and red until the next response ends it as a false start.
    void timerThatCannotStartShowsTheErrorBoxAndTheWindowGoesOn()
    {
        // The cast is unchecked and relies on main having built a TApplication.
        auto* app = static_cast<TApplication*>(QCoreApplication::instance());
        TForm1& form = app->CreateForm();
        // Fails as a system call does, with -1 and errno set, so no descriptors need to be used
        // up.
        form.tmr1->SetEngine(std::make_unique<PreciseTimerEngine>([] {
            errno = EMFILE;
            return -1;
        }));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QTimer poll;
        // Runs inside the box's own event loop and copies what the checks need before the click
        // closes it.
        connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            poll.stop();
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            box->button(QMessageBox::Ok)->click();
        });
        poll.start(10);

        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(form.windowHandle(), &enter);  // returns once the box is closed

        QCOMPARE(title, app->Title());
        QCOMPARE(text, QStringLiteral("Not enough timers available."));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // Tag 10, the caption and the red panel together show the trial still armed.
        QCOMPARE(form.btn2->Tag, 10);
        QCOMPARE(form.btn2->Caption(), QStringLiteral("ready"));
        QCOMPARE(form.pnl1->Color(), clRed);

        QCoreApplication::sendEvent(form.windowHandle(), &enter);
        QCOMPARE(form.btn2->Tag, 0);
        QVERIFY(form.mmo1->Text().endsWith(QStringLiteral(" -> nervnichaem?\n")));
    }

    // An allocation that fails in the event loop itself, between events, where no handler
    // is on the stack: the error box, with the memory reserve let go, then the same window
    // working on in the same loop.
    void allocationFailureBetweenEventsShowsTheErrorBoxAndTheWindowGoesOn()
    {
        auto* app = static_cast<TApplication*>(QCoreApplication::instance());
        TForm1& form = app->CreateForm();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Without this, finding the reserve released under the box would prove nothing.
        QVERIFY(app->HoldsMemoryReserve());

        // The dispatcher calls this directly as it goes idle: not through notify().
        bool thrown = false;
        // The connection is kept for disconnecting later: the dispatcher outlives this function,
        // while the lambda refers to its locals.
        const QMetaObject::Connection idle =
            connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [&] {
                // The flag is set before the throw, so later idle moments, including those under
                // the box, pass quietly.
                if (!std::exchange(thrown, true))
                    throw std::bad_alloc();
            });

        QString text;
        // Starts as true so that the check fails if no box is ever seen.
        bool reserveHeldUnderTheBox = true;
        int boxes = 0;
        QString tagWhenArmed, log;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // The poll keeps running here, so a second box would be closed and counted too.
            ++boxes;
            text = box->text();
            reserveHeldUnderTheBox = app->HoldsMemoryReserve();
            box->button(QMessageBox::Ok)->click();
            // Once the box is gone, in the loop taken up again: a false start, then close.
            QTimer::singleShot(0, &form, [&] {
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QCoreApplication::sendEvent(form.windowHandle(), &enter);
                tagWhenArmed = form.btn2->Caption();
                QCoreApplication::sendEvent(form.windowHandle(), &enter);
                log = form.mmo1->Text();
                // Closing the form ends the loop, which lets the call below return.
                form.close();
            });
        });
        poll.start(10);

        // Blocks until the form closes, so the poll must already be running.
        const int status = app->LoopRecoveringFromErrors();
        disconnect(idle);

        QVERIFY(thrown);
        QCOMPARE(status, 0);
        QCOMPARE(boxes, 1);
        // The wording of what() depends on the standard library, so the expected text is built
        // from it.
        QCOMPARE(text, ErrorBoxText(QString::fromLocal8Bit(std::bad_alloc().what())));
        QVERIFY2(!reserveHeldUnderTheBox, "the box came up with the memory reserve still held");
        // The reserve must be held again afterwards, ready for another failure.
        QVERIFY(app->HoldsMemoryReserve());
        QCOMPARE(tagWhenArmed, QStringLiteral("ready"));
        QVERIFY(log.endsWith(QStringLiteral(" -> nervnichaem?\n")));
    }
};

int main(int argc, char** argv)
{
    // Built before the tests run, because widgets need an existing application object.
    TApplication app(argc, argv);
    app.Initialize();
    TApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TApplicationTest.moc"
