/*
 * Checks two helpers around an assumption about Qt's private threads: finding the event reader in
 * a list of thread names, and wording the failure where the assumption does not hold. The names
 * and the output stream are passed in, so neither an X server nor a real reader thread is needed.
 */
#include "QtInternals.h"

#include <QTest>

#include <cstdio>
#include <string>
#include <vector>

class QtInternalsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt's X event reader is found by its thread's name, exactly; otherwise only the GUI
    // thread is raised.
    void eventReaderByName_data()
    {
        QTest::addColumn<QStringList>("threads");
        QTest::addColumn<bool>("found");
        QTest::newRow("Qt 6.4's") << QStringList{"quirlex", "QXcbEventQueue", "QDBusConnection"} << true;
        QTest::newRow("no X plugin") << QStringList{"quirlex", "QDBusConnection"} << false;
        QTest::newRow("renamed") << QStringList{"quirlex", "QXcbEventReader"} << false;
        // The full name has 14 characters and fits Linux's limit of 15 uncut, so this prefix of 13
        // must not pass for it.
        QTest::newRow("cut short by the kernel's 15") << QStringList{"quirlex", "QXcbEventQueu"} << false;
        QTest::newRow("no threads") << QStringList{} << false;
    }

    void eventReaderByName()
    {
        QFETCH(QStringList, threads);
        QFETCH(bool, found);
        std::vector<std::string> names;
        for (const QString& name : threads)
            names.push_back(name.toStdString());
        QCOMPARE(QtInternals::EventReaderAmong(names), found);
    }

    // One line, saying what failed, for which Qt the assumption was checked, which runs, and
    // what the program does instead.
    void aFailureIsOneLine()
    {
        QCOMPARE(
            QtInternals::FailureLine("no thread is named QXcbEventQueue", "only the GUI thread is raised", "6.5.0"),
            std::string("Quirlex: no thread is named QXcbEventQueue (as Qt 6.4.2 does; running 6.5.0); only the "
                        "GUI thread is raised"));
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&text, &size);
        QVERIFY(out);
        QtInternals::ReportFailure("what", "instead", out);
        // Closing flushes the stream and settles text and size; the buffer outlives it and is
        // freed once copied.
        std::fclose(out);
        const std::string printed(text, size);
        std::free(text);
        QCOMPARE(std::count(printed.begin(), printed.end(), '\n'), 1);
        // The running version stands between the two pieces checked, so the test holds under
        // whichever Qt runs it.
        QVERIFY(printed.starts_with("Quirlex: what (as Qt 6.4.2 does; running "));
        QVERIFY(printed.ends_with("); instead\n"));
    }
};

QTEST_APPLESS_MAIN(QtInternalsTest)

#include "QtInternalsTest.moc"
