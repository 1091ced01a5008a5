// --help and --version: found on the command line, and answered by the real program with no
// display at all.
#include "CommandLine.h"

#include <QProcess>
#include <QTest>

#include <vector>

// Checks the answers to --help and --version at two levels: RequestFrom, HelpText and VersionText
// are called directly, and the built executable is run as a child process. The same text functions
// supply the output expected from the child, so the process tests check delivery and exit status
// while the wording is checked separately. The metatype declaration lets the enum be a column type
// in the data tables.
Q_DECLARE_METATYPE(CommandLineRequest)

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void requestFromTheArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<CommandLineRequest>("request");
        QTest::newRow("none") << QStringList{} << CommandLineRequest::Run;
        QTest::newRow("help") << QStringList{"--help"} << CommandLineRequest::Help;
        QTest::newRow("version") << QStringList{"--version"} << CommandLineRequest::Version;
        QTest::newRow("the first of both") << QStringList{"--version", "--help"} << CommandLineRequest::Version;
        // "xcb" is a bare word in front of the option, so the scan has to pass over it, not stop
        // there.
        QTest::newRow("after Qt's options") << QStringList{"-platform", "xcb", "--help"} << CommandLineRequest::Help;
        QTest::newRow("after others") << QStringList{"file.txt", "--version"} << CommandLineRequest::Version;
        QTest::newRow("after --") << QStringList{"--", "--help"} << CommandLineRequest::Run;
        // Four near misses share one row: matching any of them would change the result from Run.
        QTest::newRow("only the whole word") << QStringList{"--helpme", "-help", "-h", "-v"} << CommandLineRequest::Run;
    }

    void requestFromTheArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(CommandLineRequest, request);
        std::vector<QByteArray> bytes{"quirlex"};
        for (const QString& a : arguments)
            bytes.push_back(a.toUtf8());
        // The pointers are taken in a second loop, once bytes is complete; bytes must stay
        // unchanged while argv is in use.
        std::vector<char*> argv;
        for (QByteArray& b : bytes)
            argv.push_back(b.data());
        // Ends the array as main's argv ends. The count passed below leaves the null out: "--help"
        // alone gives 2, with the program name.
        argv.push_back(nullptr);
        QCOMPARE(RequestFrom(static_cast<int>(bytes.size()), argv.data()), request);
    }

    // On standard output and status 0, with no display set or one that does not answer: the
    // program must not look for it first.
    void answeredWithoutADisplay_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("expected");
        const QString help = QString::fromStdString(HelpText());
        const QString version = QString::fromStdString(VersionText());
        QTest::newRow("help, no display") << "--help"
                                          << "" << help;
        QTest::newRow("version, no display") << "--version"
                                             << "" << version;
        QTest::newRow("help, display not answering") << "--help"
                                                     << ":987" << help;
        QTest::newRow("version, display not answering") << "--version"
                                                        << ":987" << version;
    }

    void answeredWithoutADisplay()
    {
        QFETCH(QString, option);
        QFETCH(QString, display);
        QFETCH(QString, expected);
        // Starts empty, not from systemEnvironment(), so an empty display column leaves DISPLAY
        // absent, not set to an empty string.
        QProcessEnvironment environment;
        if (!display.isEmpty())
            environment.insert(QStringLiteral("DISPLAY"), display);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(QUIRLEX_EXECUTABLE), {option});
        // Also false if the program could not be started.
        QVERIFY(program.waitForFinished(10000));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.readAllStandardError(), QByteArray());
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()), expected);
    }

    void theTexts()
    {
        const QString help = QString::fromStdString(HelpText());
        for (const char* part :
             {"Usage: quirlex", "reaction time", "Enter", "F5", "mouse button", "log", "Nothing is saved", "--version"})
            QVERIFY2(help.contains(QLatin1String(part)), part);
        // The final newline yields an empty last piece, which passes; a line of exactly 80 passes
        // too.
        for (const QString& line : help.split(QLatin1Char('\n')))
            QVERIFY2(line.size() <= 80, qPrintable(line));
        // The literals are joined at compile time, so QUIRLEX_VERSION must be a string literal.
        QCOMPARE(QString::fromStdString(VersionText()), QStringLiteral("quirlex " QUIRLEX_VERSION "\n"));
    }

    // Text that cannot be written is an error, not a silent success.
    void aFullOutputFails()
    {
        QProcess program;
        program.setProcessEnvironment(QProcessEnvironment());
        // Opening /dev/full works but writing to it fails with ENOSPC; with buffered output the
        // error may show only at the flush.
        program.setStandardOutputFile(QStringLiteral("/dev/full"));
        program.start(QStringLiteral(QUIRLEX_EXECUTABLE), {QStringLiteral("--help")});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 1);
        QCOMPARE(program.readAllStandardError(),
                 QByteArray("quirlex: cannot write to standard output: No space left on device\n"));
    }
};

// Creates a QCoreApplication, so the test itself needs no display either.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
