/*
 * Checks how a start without a usable display becomes one line of explanation, or an empty string
 * where the program may go on. Missing looks only at whether a display is named, while Unreachable
 * asks probes whether those named answer; a platform option silences both. Each slot ending in
 * _data fills the rows that the slot of the same name then runs through one at a time.
 */
#include "DisplaySettings.h"

#include <QTest>

#include <string>

class DisplaySettingsTest : public QObject {
    Q_OBJECT

private slots:
    void displayNeeded_data()
    {
        // QFETCH finds a value by its variable's name and needs the column's type, so a column
        // renamed or retyped here must change in the slot below too.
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
        // The xcb platform would need DISPLAY, yet no line is given: once a platform is named,
        // this check leaves the verdict to Qt.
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
        // Values go in by position, and the compiler would not notice two of the three strings
        // swapped.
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
        // With both silent the line names both, X first, and the verb turns plural.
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
        // Naming xcb narrows the question to DISPLAY: wayland-0 answers, but that does not help,
        // and only :987 is in the line. The next row mirrors it for wayland, where the answering
        // :0 counts for nothing.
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
        // One probe can serve both kinds of server, since X names such as :0 and Wayland names
        // such as wayland-0 never coincide in these rows.
        const auto probe = [&](const std::string& name) { return QString::fromStdString(name) == answering; };
        QCOMPARE(QString::fromStdString(settings.Unreachable(probe, probe)), line);
        // Handed a connection by the compositor, or told the platform on the command line:
        // nothing to ask.
        settings.waylandSocket.assign(1, '3');
        // The display names are still the row's own: in the row \"X silent\", :987 drew a line
        // above and must draw none here.
        QCOMPARE(QString::fromStdString(settings.Unreachable(probe, probe)), QString());
        // Cleared first, so that the platform option alone must account for the empty result that
        // follows.
        settings.waylandSocket.clear();
        settings.platformOption = true;
        QCOMPARE(QString::fromStdString(settings.Unreachable(probe, probe)), QString());
    }

    void displayNeededFromTheProcess()
    {
        char name[] = "quirlex", option[] = "--platform", value[] = "offscreen";
        char* argv[] = {name, option, value};
        // Both calls get the same array and differ only in the count: with 3 the option is seen,
        // with 1 it lies beyond the end and must be ignored. The array has no closing null
        // pointer, so the count is its only bound.
        QVERIFY(DisplaySettings::FromProcess(3, argv).platformOption);
        QVERIFY(!DisplaySettings::FromProcess(1, argv).platformOption);
        // Compared with the environment as it stands, so the check holds whether or not the
        // variable is set.
        QCOMPARE(DisplaySettings::FromProcess(1, argv).platform, qgetenv("QT_QPA_PLATFORM").toStdString());
    }
};

// No application object is made, so these tests run on a machine with no display at all.
QTEST_APPLESS_MAIN(DisplaySettingsTest)

#include "DisplaySettingsTest.moc"
