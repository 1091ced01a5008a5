#include "ErrorBox.h"
#include "DisplaySettings.h"
#include "PreciseTimerEngine.h"
#include "Quirlex_Unit1.h"
#include "RealtimePriority.h"
#include "SessionBus.h"
#include "TApplication.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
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
        QTest::newRow("upper case") << "/opt/QUIRLEX"
                                    << "Quirlex";
        QTest::newRow("mixed case") << "ReAcTion"
                                    << "Reaction";
        QTest::newRow("extension") << "Quirlex.BIN"
                                   << "Quirlex";
        QTest::newRow("from the first period") << "my.timer.exe"
                                               << "my";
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
        QTest::newRow("other mark") << "Oops!"
                                    << "Oops!.";
    }

    void errorTextEndsInAPeriod()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorBoxText(message), shown);
    }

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
        DisplaySettings settings{
            platform.toStdString(), display.toStdString(), wayland.toStdString(), {}, platformOption};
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

    void displayUnreachable()
    {
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(QString, answering);
        QFETCH(QString, line);
        DisplaySettings settings{platform.toStdString(), display.toStdString(), wayland.toStdString(), {}, false};
        const auto probe = [&](const std::string& name) { return QString::fromStdString(name) == answering; };
        QCOMPARE(QString::fromStdString(settings.Unreachable(probe, probe)), line);
        // Handed a connection by the compositor, or told the platform on the command line:
        // nothing to ask.
        settings.waylandSocket.assign(1, '3');
        QCOMPARE(QString::fromStdString(settings.Unreachable(probe, probe)), QString());
        settings.waylandSocket.clear();
        settings.platformOption = true;
        QCOMPARE(QString::fromStdString(settings.Unreachable(probe, probe)), QString());
    }

    void displayNeededFromTheProcess()
    {
        char name[] = "quirlex", option[] = "--platform", value[] = "offscreen";
        char* argv[] = {name, option, value};
        QVERIFY(DisplaySettings::FromProcess(3, argv).platformOption);
        QVERIFY(!DisplaySettings::FromProcess(1, argv).platformOption);
        QCOMPARE(DisplaySettings::FromProcess(1, argv).platform, qgetenv("QT_QPA_PLATFORM").toStdString());
    }

    // The real program with no display at all: one line, status 1, not Qt's abort.
    void withoutADisplayTheProgramSaysSoAndExits()
    {
        QProcess program;
        program.setProcessEnvironment(QProcessEnvironment());
        program.start(QStringLiteral(QUIRLEX_EXECUTABLE), {});
        QVERIFY(program.waitForFinished(10000));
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
        if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X987")))
            QSKIP("display :987 is taken here");
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(variable, value);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(QUIRLEX_EXECUTABLE), {});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QCOMPARE(
            QString::fromLocal8Bit(program.readAllStandardError()),
            QStringLiteral("Quirlex cannot reach its graphical display: %1=%2 does not answer\n").arg(variable, value));
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
    }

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
        const qlonglong none = static_cast<qlonglong>(RLIM_INFINITY);
        QTest::newRow("ours") << none << none << qlonglong(RealtimePriority::kHardLimitUs) << true << 100'000LL
                              << 2'000'000LL;
        QTest::newRow("RealtimeKit's default") << none << none << 200'000LL << true << 100'000LL << 200'000LL;
        QTest::newRow("least hard limit, soft two ticks under")
            << none << none << 50'000LL << true << 30'000LL << 50'000LL;
        QTest::newRow("just under") << none << none << 49'999LL << false << 0LL << 0LL;
        QTest::newRow("one tick") << none << none << 4'000LL << false << 0LL << 0LL;
        QTest::newRow("zero") << none << none << 0LL << false << 0LL << 0LL;
        QTest::newRow("negative") << none << none << -1LL << false << 0LL << 0LL;
        QTest::newRow("lower soft limit kept") << 20'000LL << none << 200'000LL << true << 20'000LL << 200'000LL;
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
        const std::optional<rlimit> limits = RealtimePriority::RunLimits(current, static_cast<long>(asked));
        QCOMPARE(limits.has_value(), taken);
        if (limits) {
            QCOMPARE(static_cast<qlonglong>(limits->rlim_cur), soft);
            QCOMPARE(static_cast<qlonglong>(limits->rlim_max), hard);
        }
    }

    void priorityWithinRealtimeKitsMaximum_data()
    {
        QTest::addColumn<qlonglong>("maximum");
        QTest::addColumn<int>("priority");
        QTest::newRow("above ours") << 20LL << RealtimePriority::kPriority;
        QTest::newRow("ours") << 10LL << 10;
        QTest::newRow("below ours") << 3LL << 3;
        QTest::newRow("lowest") << 1LL << 1;
        QTest::newRow("zero") << 0LL << 0;
        QTest::newRow("negative") << -1LL << 0;
        QTest::newRow("beyond the scale") << 100LL << 0;
        QTest::newRow("2^31") << 2'147'483'648LL << 0;
    }

    void priorityWithinRealtimeKitsMaximum()
    {
        QFETCH(qlonglong, maximum);
        QFETCH(int, priority);
        QCOMPARE(RealtimePriority::PriorityWithin(maximum), priority);
    }

    // The session bus: as given, else the user's own in the runtime directory, else none.
    void sessionBusAddress_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("runtime");  // what the runtime directory holds as "bus"
        QTest::addColumn<bool>("ours");  // owned by the user asking
        QTest::addColumn<QString>("address");  // with DIR for the runtime directory
        QTest::newRow("given") << "unix:path=/x"
                               << "socket" << true << "unix:path=/x";
        QTest::newRow("per-user bus") << ""
                                      << "socket" << true << "unix:path=DIR/bus";
        QTest::newRow("given empty") << "(empty)"
                                     << "socket" << true << "unix:path=DIR/bus";
        QTest::newRow("none") << ""
                              << "nothing" << true << "";
        QTest::newRow("a file") << ""
                                << "file" << true << "";
        QTest::newRow("another user's") << ""
                                        << "socket" << false << "";
    }

    void sessionBusAddress()
    {
        QFETCH(QString, given);
        QFETCH(QString, runtime);
        QFETCH(bool, ours);
        QFETCH(QString, address);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray bus = QFile::encodeName(dir.filePath(QStringLiteral("bus")));
        int listening = -1;
        if (runtime == QLatin1String("socket")) {
            listening = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un name{};
            name.sun_family = AF_UNIX;
            qstrncpy(name.sun_path, bus.constData(), sizeof name.sun_path);
            QCOMPARE(bind(listening, reinterpret_cast<const sockaddr*>(&name), sizeof name), 0);
        } else if (runtime == QLatin1String("file")) {
            QVERIFY(QFile(QString::fromLocal8Bit(bus)).open(QIODevice::WriteOnly));
        }
        const QByteArray givenBytes = given == QLatin1String("(empty)") ? QByteArray("") : given.toLocal8Bit();
        const std::string chosen =
            SessionBusAddress(given.isEmpty() ? nullptr : givenBytes.constData(),
                              QFile::encodeName(dir.path()).constData(), ours ? getuid() : getuid() + 1);
        if (listening >= 0)
            close(listening);
        QCOMPARE(QString::fromStdString(chosen), QString(address).replace(QLatin1String("DIR"), dir.path()));
    }

    // Too few descriptors to start: one line and status 1, not the toolkit's abort; a soft
    // limit under the hard one is raised first.
    void descriptorsAtStart_data()
    {
        QTest::addColumn<QString>("limit");
        QTest::addColumn<bool>("starts");
        QTest::newRow("5") << "5:5" << false;
        QTest::newRow("13") << "13:13" << false;
        QTest::newRow("16") << "16:16" << false;
        QTest::newRow("soft 16, hard 1024") << "16:1024" << true;
    }

    void descriptorsAtStart()
    {
        QFETCH(QString, limit);
        QFETCH(bool, starts);
        QProcess program;
        program.start(QStringLiteral("prlimit"),
                      {QStringLiteral("--nofile=") + limit, QStringLiteral("--"), QStringLiteral(QUIRLEX_EXECUTABLE)});
        QVERIFY(program.waitForStarted());
        if (!starts) {
            QVERIFY(program.waitForFinished(10000));
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 1);
            QCOMPARE(program.readAllStandardError(),
                     QByteArray("Quirlex cannot start: too few file descriptors are free\n"));
            return;
        }
        // prlimit execs the program: its limits show under the same pid.
        const QString limits = QStringLiteral("/proc/%1/limits").arg(program.processId());
        const QRegularExpression raised(QStringLiteral(R"(Max open files\s+1024\s+1024)"));
        bool seen = false;
        for (int i = 0; i < 500 && !seen && program.state() == QProcess::Running; ++i) {
            QFile file(limits);
            seen = file.open(QIODevice::ReadOnly) && raised.match(QString::fromLatin1(file.readAll())).hasMatch() &&
                   QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(program.processId()))
                       .endsWith(QLatin1String("quirlex"));
            if (!seen)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        QVERIFY2(seen, program.readAllStandardError().constData());
        // Raised, and past the check: it did not give up.
        program.kill();
        QVERIFY(program.waitForFinished(10000));
        QVERIFY(!program.readAllStandardError().contains("too few"));
    }

    // Too little memory for the threads the program starts: one line and status 1, never a
    // start-up that waits for ever for a thread; with enough it starts and runs.
    void memoryAtStart_data()
    {
        QTest::addColumn<QString>("limit");
        QTest::addColumn<bool>("starts");
        QTest::newRow("80 MB") << "83886080" << false;
        QTest::newRow("100 MB") << "104857600" << false;
        QTest::newRow("110 MB") << "115343360" << false;
        QTest::newRow("1 GB") << "1073741824" << true;
    }

    void memoryAtStart()
    {
        QFETCH(QString, limit);
        QFETCH(bool, starts);
        // AddressSanitizer reserves terabytes of address space before main: a limit on it
        // stops the sanitizer, not the program.
        if (QUIRLEX_SANITIZED)
            QSKIP("an address-space limit does not apply to a sanitizer build");
        QProcess program;
        program.start(QStringLiteral("prlimit"),
                      {QStringLiteral("--as=") + limit, QStringLiteral("--"), QStringLiteral(QUIRLEX_EXECUTABLE)});
        QVERIFY(program.waitForStarted());
        if (!starts) {
            const bool finished = program.waitForFinished(10000);
            if (!finished)
                program.kill();
            QVERIFY2(finished, "the program hung at start-up");
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 1);
            QCOMPARE(program.readAllStandardError(), QByteArray("Quirlex cannot start: not enough memory\n"));
            return;
        }
        // Still running a second on: past start-up.
        QVERIFY(!program.waitForFinished(1000));
        program.kill();
        QVERIFY(program.waitForFinished(10000));
        QVERIFY(!program.readAllStandardError().contains("cannot start"));
    }

    // Enabling a timer the system cannot give shows the error box; after it the loop goes on
    // and the trial stays armed and red until the next response ends it as a false start.
    void timerThatCannotStartShowsTheErrorBoxAndTheWindowGoesOn()
    {
        auto* app = static_cast<TApplication*>(QCoreApplication::instance());
        TForm1& form = app->CreateForm();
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
        QCOMPARE(form.btn2->Tag, 10);
        QCOMPARE(form.btn2->text(), QStringLiteral("ready"));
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
        QVERIFY(app->HoldsMemoryReserve());

        // The dispatcher calls this directly as it goes idle: not through notify().
        bool thrown = false;
        const QMetaObject::Connection idle =
            connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [&] {
                if (!std::exchange(thrown, true))
                    throw std::bad_alloc();
            });

        QString text;
        bool reserveHeldUnderTheBox = true;
        int boxes = 0;
        QString tagWhenArmed, log;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            ++boxes;
            text = box->text();
            reserveHeldUnderTheBox = app->HoldsMemoryReserve();
            box->button(QMessageBox::Ok)->click();
            // Once the box is gone, in the loop taken up again: a false start, then close.
            QTimer::singleShot(0, &form, [&] {
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QCoreApplication::sendEvent(form.windowHandle(), &enter);
                tagWhenArmed = form.btn2->text();
                QCoreApplication::sendEvent(form.windowHandle(), &enter);
                log = form.mmo1->Text();
                form.close();
            });
        });
        poll.start(10);

        const int status = app->LoopRecoveringFromErrors();
        disconnect(idle);

        QVERIFY(thrown);
        QCOMPARE(status, 0);
        QCOMPARE(boxes, 1);
        QCOMPARE(text, ErrorBoxText(QString::fromLocal8Bit(std::bad_alloc().what())));
        QVERIFY2(!reserveHeldUnderTheBox, "the box came up with the memory reserve still held");
        QVERIFY(app->HoldsMemoryReserve());
        QCOMPARE(tagWhenArmed, QStringLiteral("ready"));
        QVERIFY(log.endsWith(QStringLiteral(" -> nervnichaem?\n")));
    }
};

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    app.Initialize();
    TApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TApplicationTest.moc"
