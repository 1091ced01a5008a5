// Wayland asked for by name with no WAYLAND_DISPLAY: Qt tries the Wayland library's default
// display and aborts where none answers; the program says so in one line and exits with 1
// (the real program's refusals are StartupTest's).
#include "DisplayProbe.h"
#include "DisplaySettings.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class WaylandDefaultDisplayTest final : public QObject {
    Q_OBJECT

private slots:
    void theDefaultMustAnswer_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("answering");
        QTest::addColumn<QString>("line");
        const QString silent =
            QStringLiteral("Quirlex cannot reach its graphical display: WAYLAND_DISPLAY is not set and wayland-0 does "
                           "not answer");
        QTest::newRow("wayland-0 answers") << ""
                                           << "wayland-0"
                                           << "";
        QTest::newRow("none answers") << ""
                                      << "" << silent;
        // X is no way out: Qt does not fall back from a platform named.
        QTest::newRow("none answers, X does") << ":0"
                                              << ":0" << silent;
    }

    void theDefaultMustAnswer()
    {
        QFETCH(QString, display);
        QFETCH(QString, answering);
        QFETCH(QString, line);
        const DisplaySettings settings{"wayland", display.toStdString(), {}, {}, false};
        QCOMPARE(QString::fromStdString(settings.Missing()), QString());
        const auto probe = [&](const std::string& name) { return QString::fromStdString(name) == answering; };
        QCOMPARE(QString::fromStdString(settings.Unreachable(probe, probe)), line);
    }

    // A compositor listening at the default name is left for Qt to find.
    void aSocketAtTheDefaultNameIsTried()
    {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        const QByteArray path = (runtime.path() + QStringLiteral("/wayland-0")).toLocal8Bit();
        const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(listening >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
        QCOMPARE(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(listen(listening, 4), 0);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        const DisplaySettings settings{"wayland", {}, {}, {}, false};
        const auto x = [](const std::string&) { return false; };
        QCOMPARE(QString::fromStdString(settings.Unreachable(x, WaylandDisplayAnswers)), QString());
        close(listening);
        qputenv("XDG_RUNTIME_DIR", saved);
    }
};

QTEST_GUILESS_MAIN(WaylandDefaultDisplayTest)
#include "WaylandDefaultDisplayTest.moc"
