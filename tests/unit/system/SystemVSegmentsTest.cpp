/*
 * Checks when PeerSharesSystemVIds accepts a connected server as sharing System V identifiers, and
 * the decisions around it: whether an unasked question counts as a failure, and whether a listing
 * shows a process's own segment. The namespace tests fork a real server and connect to it, since
 * the answer depends on the process at the other end. The remaining tests use plain descriptors,
 * tables and sample text, and need no X server.
 */
#include "SystemVSegments.h"

#include <QTest>

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// A server listening in a child process, in this process's IPC namespace or one of its own,
// and this process connected to it, as a program is to its X server.
class ServerInChild {
public:
    explicit ServerInChild(bool ownIpcNamespace)
    {
        int ready[2];
        // On failure both members keep -1, so Fd() reports no connection and the destructor has
        // nothing to close or wait for.
        if (pipe2(ready, O_CLOEXEC) != 0)
            return;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Abstract, as X servers listen on Linux; unique to this process.
        const std::string name = "quirlex-sysv-test-" + std::to_string(getpid());
        // The first byte of sun_path stays zero, which marks the name as abstract. The name is
        // built before the fork, so both processes use the parent's pid.
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        // In an abstract address every byte within the length belongs to the name, so the length
        // must stop at its last character; sizeof address would add trailing zeros to it.
        const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        child_ = fork();
        if (child_ == 0) {
            close(ready[0]);
            // A new IPC namespace alone takes privilege. The second attempt adds a user namespace,
            // which many systems let an ordinary user create.
            if (ownIpcNamespace && unshare(CLONE_NEWIPC) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWIPC) != 0)
                _exit(kCannotUnshare);
            const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
            if (listener < 0 || bind(listener, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
                listen(listener, 1) != 0)
                _exit(1);
            const char byte = 1;
            // The byte goes out only after listen() has succeeded, so the parent cannot try to
            // connect too early.
            if (write(ready[1], &byte, 1) != 1)
                _exit(1);
            const int connection = accept(listener, nullptr, nullptr);
            char ignored;
            // Keeps the server alive while the parent inspects the connection. The parent's socket
            // is made after the fork, so the child holds no copy of it and the read ends once the
            // parent closes its own.
            while (connection >= 0 && read(connection, &ignored, 1) > 0) { }
            _exit(0);
        }
        // With the parent's copy of the write end gone, a child that exits early gives the read
        // below an end of file instead of blocking it forever.
        close(ready[1]);
        char byte = 0;
        // A failed fork leaves child_ at -1, and the check on it skips the read.
        const bool listening = child_ > 0 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        if (!listening)
            return;
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~ServerInChild()
    {
        // The order matters: the child leaves its read loop only after this end is closed, so
        // waiting first would hang.
        if (fd_ >= 0)
            close(fd_);
        if (child_ > 0)
            waitpid(child_, nullptr, 0);
    }
    ServerInChild(const ServerInChild&) = delete;
    ServerInChild& operator=(const ServerInChild&) = delete;

    int Fd() const { return fd_; }
    // The child's status once it ended, for a skip where it could not make its namespace.
    int Finish()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        int status = 0;
        if (child_ > 0 && waitpid(child_, &status, 0) == child_) {
            // Keeps the destructor from waiting a second time for a child already reaped.
            child_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return -1;
    }

    static constexpr int kCannotUnshare = 77;

private:
    pid_t child_ = -1;
    int fd_ = -1;
};

}  // namespace

class SystemVSegmentsTest : public QObject {
    Q_OBJECT

private slots:
    // System V segments only where the X server provably sees the same ones.
    void serverInOurNamespace()
    {
        ServerInChild server(false);
        QVERIFY(server.Fd() >= 0);
        QVERIFY(PeerSharesSystemVIds(server.Fd()));
    }

    void serverInAnotherNamespace()
    {
        ServerInChild server(true);
        // No connection has two meanings here: exit code 77 says the system refused the namespace,
        // which skips the test, while other outcomes are real failures.
        if (server.Fd() < 0) {
            if (server.Finish() == ServerInChild::kCannotUnshare)
                QSKIP("no IPC namespace of its own to be had here");
            QFAIL("the server in its own namespace never listened");
        }
        QVERIFY(!PeerSharesSystemVIds(server.Fd()));
    }

    // What cannot be shown is taken as not shared.
    void nothingToShowItBy_data()
    {
        QTest::addColumn<int>("domain");
        QTest::addColumn<int>("kind");
        // A negative domain tells the test to use the read end of a pipe: an open descriptor that
        // is no socket. The kind is unused then.
        QTest::newRow("not a socket") << -1 << 0;
        QTest::newRow("unconnected local socket") << AF_UNIX << int(SOCK_STREAM);
        QTest::newRow("unconnected TCP socket") << AF_INET << int(SOCK_STREAM);
    }

    void nothingToShowItBy()
    {
        QFETCH(int, domain);
        QFETCH(int, kind);
        int fd = -1;
        int pipeEnds[2] = {-1, -1};
        if (domain < 0) {
            QVERIFY(pipe(pipeEnds) == 0);
            fd = pipeEnds[0];
        } else {
            fd = socket(domain, kind, 0);
            QVERIFY(fd >= 0);
        }
        const bool shared = PeerSharesSystemVIds(fd);
        // Descriptors are closed before QVERIFY, which returns early on failure. For the pipe row
        // this closes the read end, and the write end follows separately.
        close(fd);
        if (pipeEnds[1] >= 0)
            close(pipeEnds[1]);
        QVERIFY(!shared);
    }

    void aClosedDescriptor() { QVERIFY(!PeerSharesSystemVIds(-1)); }

    // The start-up check of the X plugin's question: never asked is a failure only where it
    // would have asked.
    void theQuestionAsked_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("serverHasShm");
        QTest::addColumn<bool>("switchedOff");
        QTest::addColumn<bool>("fails");
        const int notAsked = int(SharedMemoryAnswer::NotAsked);
        QTest::newRow("System V") << int(SharedMemoryAnswer::SystemV) << true << false << false;
        QTest::newRow("the server's own") << int(SharedMemoryAnswer::ServersOwn) << true << false << false;
        QTest::newRow("none") << int(SharedMemoryAnswer::NoSharedMemory) << true << false << false;
        // Of the three NotAsked rows this alone fails: the server has the extension and nothing
        // switched it off, so the question was due.
        QTest::newRow("never asked") << notAsked << true << false << true;
        QTest::newRow("never asked, no MIT-SHM") << notAsked << false << false << false;
        QTest::newRow("never asked, switched off") << notAsked << true << true << false;
    }

    void theQuestionAsked()
    {
        QFETCH(int, answer);
        QFETCH(bool, serverHasShm);
        QFETCH(bool, switchedOff);
        QFETCH(bool, fails);
        // A non-null result means failure; its content is not compared.
        QCOMPARE(SharedMemoryQuestionFailure(SharedMemoryAnswer(answer), serverHasShm, switchedOff) != nullptr, fails);
    }

    // The window's segment found among the system's, as /proc/sysvipc/shm lists them.
    void aSegmentOfTheProcess_data()
    {
        QTest::addColumn<QString>("listing");
        QTest::addColumn<bool>("found");
        const QString header =
            "       key      shmid perms                  size  cpid  lpid nattch   uid   gid  cuid  cgid "
            "     atime      dtime      ctime                   rss                  swap\n";
        // Creator pid (cpid) 4242 with two attachments (nattch); the last user (lpid) is a
        // different process, which must not matter.
        const QString ours =
            "         0     491533  1600                168000  4242 18846      2     0     0     0     0 "
            "1797539175          0 1797539175                172032                     0\n";
        // Creator 14242 ends in 4242 and the last user is 4242, so neither a substring search nor
        // a match on the wrong column may find it.
        const QString another =
            "         0     491534  1600                168000 14242  4242      2     0     0     0     0 "
            "1797539175          0 1797539175                172032                     0\n";
        // The right creator, but nattch is 0.
        const QString detached =
            "         0     491535   600                168000  4242  4242      0     0     0     0     0 "
            "1797539175          0 1797539175                172032                     0\n";
        // Our line comes second, so the search has to go on past a line that does not match.
        QTest::newRow("ours, attached") << header + another + ours << true;
        QTest::newRow("another's, ours its last user") << header + another << false;
        QTest::newRow("ours, no longer attached") << header + detached << false;
        QTest::newRow("none at all") << header << false;
        QTest::newRow("nothing to read") << QString() << false;
    }

    void aSegmentOfTheProcess()
    {
        QFETCH(QString, listing);
        QFETCH(bool, found);
        QCOMPARE(ListsSegmentOf(listing.toStdString(), 4242), found);
    }

    // Nothing asked in a test program: the plugin was never loaded.
    void notAskedWithoutAnXPlugin() { QCOMPARE(int(SharedMemoryAnswered()), int(SharedMemoryAnswer::NotAsked)); }
};

QTEST_APPLESS_MAIN(SystemVSegmentsTest)

#include "SystemVSegmentsTest.moc"
