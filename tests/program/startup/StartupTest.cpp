#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <thread>

// The real program refusing to start where Qt would abort or wait for ever: one line on
// stderr and status 1.
class StartupTest : public QObject {
    Q_OBJECT

private slots:
    // The real program where no display can be had, whatever it is given besides: one line,
    // status 1, not Qt's abort (134).
    void refusesWithOneLine_data()
    {
        QTest::addColumn<QStringList>("variables");  // NAME=value
        QTest::addColumn<bool>("runtimeDirectory");  // XDG_RUNTIME_DIR set, to an empty directory
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        const QString none =
            QStringLiteral("Quirlex needs a graphical display: neither DISPLAY nor WAYLAND_DISPLAY is set\n");
        const QString waylandDefault = QStringLiteral(
            "Quirlex cannot reach its graphical display: WAYLAND_DISPLAY is not set and wayland-0 does not answer\n");
        QTest::newRow("no display") << QStringList{} << false << QStringList{} << none;
        QTest::newRow("no display, other arguments")
            << QStringList{} << false << QStringList{"--frobnicate", "-h"} << none;
        QTest::newRow("X not answering")
            << QStringList{"DISPLAY=:987"} << true << QStringList{}
            << QStringLiteral("Quirlex cannot reach its graphical display: DISPLAY=:987 does not answer\n");
        QTest::newRow("Wayland not answering")
            << QStringList{"WAYLAND_DISPLAY=quirlex-no-such-compositor"} << true << QStringList{}
            << QStringLiteral("Quirlex cannot reach its graphical display: WAYLAND_DISPLAY=quirlex-no-such-compositor "
                              "does not answer\n");
        // Wayland by name with no WAYLAND_DISPLAY: Qt tries the Wayland library's default.
        QTest::newRow("Wayland by name, runtime directory without a socket")
            << QStringList{"QT_QPA_PLATFORM=wayland"} << true << QStringList{} << waylandDefault;
        QTest::newRow("Wayland by name, no runtime directory")
            << QStringList{"QT_QPA_PLATFORM=wayland"} << false << QStringList{} << waylandDefault;
    }

    void refusesWithOneLine()
    {
        QFETCH(QStringList, variables);
        QFETCH(bool, runtimeDirectory);
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        if (variables.contains(QStringLiteral("DISPLAY=:987")) && QFile::exists(QStringLiteral("/tmp/.X11-unix/X987")))
            QSKIP("display :987 is taken here");
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QProcessEnvironment environment;
        for (const QString& variable : variables)
            environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
        if (runtimeDirectory)
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(QUIRLEX_EXECUTABLE), arguments);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()), line);
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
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
};

QTEST_GUILESS_MAIN(StartupTest)

#include "StartupTest.moc"
