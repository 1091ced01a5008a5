/*
 * Checks how SessionBusAddress chooses a bus address from three inputs: an address handed in, a
 * runtime directory and a user id. For each row the test builds a fresh temporary directory
 * holding a socket, a plain file or nothing under the name "bus", makes the call, and compares the
 * result with the row's address once DIR is replaced by the real path.
 */
#include "SessionBus.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

class SessionBusTest : public QObject {
    Q_OBJECT

private slots:
    // The session bus: as given, else the user's own in the runtime directory, else none.
    void sessionBusAddress_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("runtime");  // what the runtime directory holds as "bus"
        QTest::addColumn<bool>("ours");  // owned by the user asking
        QTest::addColumn<QString>("address");  // with DIR for the runtime directory
        // A usable socket is present too, so this row shows that the given address wins.
        QTest::newRow("given") << "unix:path=/x"
                               << "socket" << true << "unix:path=/x";
        QTest::newRow("per-user bus") << ""
                                      << "socket" << true << "unix:path=DIR/bus";
        // An empty column stands for a null pointer, so an empty but non-null string needs this
        // marker; both must fall back to the directory.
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
            // Binding alone creates the socket's entry in the directory; nothing listens on it or
            // connects to it.
            QCOMPARE(bind(listening, reinterpret_cast<const sockaddr*>(&name), sizeof name), 0);
        } else if (runtime == QLatin1String("file")) {
            QVERIFY(QFile(QString::fromLocal8Bit(bus)).open(QIODevice::WriteOnly));
        }
        const QByteArray givenBytes = given == QLatin1String("(empty)") ? QByteArray("") : given.toLocal8Bit();
        // Asking as getuid() + 1 makes the socket another user's without needing a second account.
        const std::string chosen =
            SessionBusAddress(given.isEmpty() ? nullptr : givenBytes.constData(),
                              QFile::encodeName(dir.path()).constData(), ours ? getuid() : getuid() + 1);
        // Closed before the comparison, which returns early on failure. Closing leaves the
        // socket's entry behind, and QTemporaryDir removes it with the directory.
        if (listening >= 0)
            close(listening);
        QCOMPARE(QString::fromStdString(chosen), QString(address).replace(QLatin1String("DIR"), dir.path()));
    }
};

QTEST_APPLESS_MAIN(SessionBusTest)

#include "SessionBusTest.moc"
