/*
 * Checks the start-up and error behaviour of the application through three kinds of test.
 * Table-driven ones call plain functions and settings objects directly: the title made from a
 * path, the error box's text, and the two display checks. Others start the real executable as a
 * child with a controlled environment and compare its exit status and both output streams. The
 * last drives a live form through key events with a timer engine rigged to fail. It needs the
 * application object that main creates and initializes before the tests run.
 */
#include "ApplicationTitle.h"
#include "DisplaySettings.h"
#include "PreciseTimerEngine.h"
#include "Quirlex_Unit1.h"
#include "TApplication.h"

#include <QAbstractButton>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <memory>

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name without that ending, which then runs once for each row and fetches the
// columns by name.
class TApplicationTest : public QObject {
    Q_OBJECT

private slots:
    // The rows fix the order of the rules: the directory goes, the rest is cut at its first
    // period, and the letters after the first become small. "/opt/QUIRLEX" thus goes by way of
    // "QUIRLEX" to "Quirlex".
    void titleFromTheExecutable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        // The first letter stays as it is.
        QTest::newRow("installed") << "/usr/bin/quirlex"
                                   << "quirlex";
        QTest::newRow("relative") << "./build/app/quirlex"
                                  << "quirlex";
        QTest::newRow("upper case") << "/opt/QUIRLEX"
                                    << "Quirlex";
        QTest::newRow("mixed case") << "ReAcTion"
                                    << "Reaction";
        QTest::newRow("extension") << "Quirlex.BIN"
                                   << "Quirlex";
        // Not just the last extension goes: cutting at the last period would leave "my.timer".
        QTest::newRow("from the first period") << "my.timer.exe"
                                               << "my";
        // The directory has to be dropped before the period is looked for; cut at the first period
        // of the whole path, this would be left with "/home/a".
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
        // Only a period counts as an ending. Another mark stays and gets one after it.
        QTest::newRow("other mark") << "Oops!"
                                    << "Oops!.";
    }

    void errorTextEndsInAPeriod()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorBoxText(message), shown);
    }

    // Only the first row expects the complaint. One display variable, a platform name or the
    // command-line option is each enough to silence it.
    void displayNeeded_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<bool>("platformOption");
        QTest::addColumn<bool>("missing");
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "" << false << true;
        QTest::newRow("X11") << ""
                             << ":0"
                             << "" << false << false;
        QTest::newRow("Wayland") << ""
                                 << ""
                                 << "wayland-0" << false << false;
        QTest::newRow("both") << ""
                              << ":0"
                              << "wayland-0" << false << false;
        // A platform asked for by name may need no display at all; Qt decides.
        QTest::newRow("offscreen") << "offscreen"
                                   << ""
                                   << "" << false << false;
        // Naming the platform silences this check even for one that does need DISPLAY.
        QTest::newRow("xcb without DISPLAY") << "xcb"
                                             << ""
                                             << "" << false << false;
        QTest::newRow("-platform") << ""
                                   << ""
                                   << "" << true << false;
    }

    void displayNeeded()
    {
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(bool, platformOption);
        QFETCH(bool, missing);
        // An aggregate, filled by position: a field added or moved in DisplaySettings shifts these
        // values. The fourth is left at its default in every row.
        DisplaySettings settings{
            platform.toStdString(), display.toStdString(), wayland.toStdString(), {}, platformOption};
        // An empty result means nothing is missing. The text is compared whole, and the test that
        // runs the program without a display expects the same sentence on its error stream, so a
        // change of wording has to be made in both.
        QCOMPARE(QString::fromStdString(settings.Missing()),
                 missing ? QStringLiteral("Quirlex needs a graphical display: neither DISPLAY nor "
                                          "WAYLAND_DISPLAY is set")
                         : QString());
    }

    // The displays named must answer: where none of those Qt would try does, one line names
    // them. A fake probe stands for the servers: those in `answering` take clients.
    void displayUnreachable_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<QString>("answering");
        QTest::addColumn<QString>("line");
        const QString prefix = QStringLiteral("Quirlex cannot reach its graphical display: ");
        QTest::newRow("X answers") << ""
                                   << ":0"
                                   << ""
                                   << ":0"
                                   << "";
        QTest::newRow("X silent") << ""
                                  << ":987"
                                  << ""
                                  << "" << prefix + "DISPLAY=:987 does not answer";
        QTest::newRow("Wayland answers") << ""
                                         << ""
                                         << "wayland-0"
                                         << "wayland-0"
                                         << "";
        QTest::newRow("Wayland silent") << ""
                                        << ""
                                        << "wayland-9"
                                        << "" << prefix + "WAYLAND_DISPLAY=wayland-9 does not answer";
        // With two silent displays the verb turns plural and X is named first; with one it is
        // "does not answer".
        QTest::newRow("both silent") << ""
                                     << ":987"
                                     << "wayland-9"
                                     << "" << prefix + "DISPLAY=:987 and WAYLAND_DISPLAY=wayland-9 do not answer";
        QTest::newRow("X silent, Wayland answers") << ""
                                                   << ":987"
                                                   << "wayland-0"
                                                   << "wayland-0"
                                                   << "";
        QTest::newRow("Wayland silent, X answers") << ""
                                                   << ":0"
                                                   << "wayland-9"
                                                   << ":0"
                                                   << "";
        // A platform asked for by name narrows the question to its own display: the Wayland one
        // answers here, yet the line is still expected and names DISPLAY alone. Without the name,
        // the same displays pass in the row "X silent, Wayland answers".
        QTest::newRow("xcb by name, X silent, Wayland answers")
            << "xcb"
            << ":987"
            << "wayland-0"
            << "wayland-0" << prefix + "DISPLAY=:987 does not answer";
        QTest::newRow("wayland by name, Wayland silent")
            << "wayland"
            << ":0"
            << "wayland-9"
            << ":0" << prefix + "WAYLAND_DISPLAY=wayland-9 does not answer";
        QTest::newRow("offscreen needs neither") << "offscreen"
                                                 << ":987"
                                                 << "wayland-9"
                                                 << ""
                                                 << "";
    }

    // Each row is asked three times with the same displays: as given, then with a Wayland socket
    // handed over, then with the platform option. The last two have to silence even the rows that
    // expect a line.
    void displayUnreachable()
    {
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(QString, answering);
        QFETCH(QString, line);
        DisplaySettings settings{platform.toStdString(), display.toStdString(), wayland.toStdString(), {}, false};
        // One probe serves for both kinds of server, since no X name in the rows equals a Wayland
        // name.
        const auto probe = [&](const std::string& name) { return QString::fromStdString(name) == answering; };
        QCOMPARE(QString::fromStdString(settings.Unreachable(probe, probe)), line);
        // Handed a connection by the compositor, or told the platform on the command line:
        // nothing to ask.
        settings.waylandSocket.assign(1, '3');
        QCOMPARE(QString::fromStdString(settings.Unreachable(probe, probe)), QString());
        // Cleared again so that the last check rests on the platform option alone.
        settings.waylandSocket.clear();
        settings.platformOption = true;
        QCOMPARE(QString::fromStdString(settings.Unreachable(probe, probe)), QString());
    }

    void displayNeededFromTheProcess()
    {
        // Arrays rather than literals, because argv holds pointers to writable characters.
        char name[] = "quirlex", option[] = "--platform", value[] = "offscreen";
        char* argv[] = {name, option, value};
        QVERIFY(DisplaySettings::FromProcess(3, argv).platformOption);
        // The same array with a count of 1: the option still lies behind the program's name, but
        // the count puts it out of bounds, so it must not be seen.
        QVERIFY(!DisplaySettings::FromProcess(1, argv).platformOption);
        // Compared with the variable as it is now, so the test holds under whichever platform it
        // is run.
        QCOMPARE(DisplaySettings::FromProcess(1, argv).platform, qgetenv("QT_QPA_PLATFORM").toStdString());
    }

    // The real program with no display at all: one line, status 1, not Qt's abort.
    void withoutADisplayTheProgramSaysSoAndExits()
    {
        QProcess program;
        // A default-constructed environment is an empty one, not a copy of ours, so the child
        // inherits neither display variable nor a platform name from the test run.
        program.setProcessEnvironment(QProcessEnvironment());
        program.start(QStringLiteral(QUIRLEX_EXECUTABLE), {});
        QVERIFY(program.waitForFinished(10000));
        // An abort would be reported as a crash exit, so this is what tells the program's own
        // ending from Qt's.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QCOMPARE(program.readAllStandardError(),
                 QByteArray("Quirlex needs a graphical display: neither DISPLAY nor WAYLAND_DISPLAY is set\n"));
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
    }

    // The real program with a display that does not answer: one line naming it, status 1.
    void withAnUnreachableDisplayTheProgramSaysSoAndExits_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::newRow("X") << "DISPLAY"
                           << ":987";
        QTest::newRow("Wayland") << "WAYLAND_DISPLAY"
                                 << "quirlex-no-such-compositor";
    }

    void withAnUnreachableDisplayTheProgramSaysSoAndExits()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        // A server listening there could answer, and the expected line would not come.
        if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X987")))
            QSKIP("display :987 is taken here");
        // A Wayland name without a slash is looked up in the runtime directory. An empty one of
        // our own ensures that no compositor is found under it.
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        // Starts empty, so the variable under test is the only display the child is told of.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(variable, value);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(QUIRLEX_EXECUTABLE), {});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        // Both arguments are put in at once, giving for the first row "DISPLAY=:987 does not
        // answer" after the prefix.
        QCOMPARE(
            QString::fromLocal8Bit(program.readAllStandardError()),
            QStringLiteral("Quirlex cannot reach its graphical display: %1=%2 does not answer\n").arg(variable, value));
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
    }

    // Enabling a timer the system cannot give shows the error box; after it the loop goes on
    // and the trial stays armed and red until the next response ends it as a false start.
    void timerThatCannotStartShowsTheErrorBoxAndTheWindowGoesOn()
    {
        // The cast is unchecked and relies on main having made a TApplication as the one
        // application object.
        auto* app = static_cast<TApplication*>(QCoreApplication::instance());
        TForm1& form = app->CreateForm();
        // The function handed to the engine fails as a system call does when the process has no
        // descriptor left: -1, with the reason in errno. It has to be in place before the first
        // key arms a trial.
        form.tmr1->SetEngine(std::make_unique<PreciseTimerEngine>([] {
            errno = EMFILE;
            return -1;
        }));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        // Sending the key blocks while the box is up, so the box must be read and closed from
        // inside its own event loop, where this timer goes on firing. Declared after the variables
        // its lambda writes to, it is destroyed before them.
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Stopped before the click, so that no later tick handles the box a second time. What
            // the box shows is copied first too, because the click ends it.
            poll.stop();
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            box->button(QMessageBox::Ok)->click();
        });
        poll.start(10);

        // Sent to the native window rather than to the form, so the key takes the path through the
        // window that a real one takes.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(form.windowHandle(), &enter);  // returns once the box is closed

        QCOMPARE(title, app->Title());
        QCOMPARE(text, QStringLiteral("Not enough timers available."));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // The armed state as the form shows it, read after the box has gone: the failed timer must
        // not have undone it.
        QCOMPARE(form.btn2->Tag, 10);
        QCOMPARE(form.btn2->text(), QStringLiteral("ready"));
        QCOMPARE(form.pnl1->Color(), clRed);

        // The second press is the response. No green signal has come, so it counts as too early:
        // the tag goes from 10 back to 0 and the log gains its false-start line.
        QCoreApplication::sendEvent(form.windowHandle(), &enter);
        QCOMPARE(form.btn2->Tag, 0);
        QVERIFY(form.mmo1->Text().endsWith(QStringLiteral(" -> nervnichaem?\n")));
    }
};

// Written out instead of using QTEST_MAIN, which would create a plain Qt application object, while
// the form test needs a TApplication. The result of qExec becomes the exit status, 0 when every
// test passed.
int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    app.Initialize();
    TApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TApplicationTest.moc"
