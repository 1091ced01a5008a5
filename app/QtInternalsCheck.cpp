/*
 * Compares what the program assumes of Qt's xcb plugin and accessibility bridge with what the
 * running process shows, and reports mismatches through QtInternals::ReportFailure.
 * CheckQtInternals starts it all: on xcb, CheckX looks at shared memory and thread names at once,
 * while SystemVPathCheck waits for an expose of the window. The bridge is checked on every
 * platform. No check returns a result to the caller.
 */
#include "QtInternalsCheck.h"

#include "BridgeGiveUps.h"
#include "QtInternals.h"
#include "SystemVSegments.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> ThreadNames()
{
    std::vector<std::string> names;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return names;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        std::string name;
        // A thread that ends before its file is opened adds an empty name.
        std::getline(std::ifstream("/proc/self/task/" + std::string(entry->d_name) + "/comm"), name);
        names.push_back(name);
    }
    closedir(tasks);
    return names;
}

bool ServerHasSharedMemory(xcb_connection_t* connection)
{
    constexpr const char kName[] = "MIT-SHM";
    // xcb allocates the reply with malloc, hence free. The length leaves out the closing zero: 7
    // of the array's 8 bytes. No reply counts as no extension.
    const std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> reply(
        xcb_query_extension_reply(connection, xcb_query_extension(connection, sizeof kName - 1, kName), nullptr),
        &std::free);
    return reply && reply->present;
}

void CheckX()
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* const connection = x11 ? x11->connection() : nullptr;
    // Set but empty counts as not switched off; any other value, even "0", counts as switched off.
    const char* const switchedOff = std::getenv("QT_XCB_NO_MITSHM");
    if (connection) {
        if (const char* failure = SharedMemoryQuestionFailure(SharedMemoryAnswered(), ServerHasSharedMemory(connection),
                                                              switchedOff && *switchedOff))
            QtInternals::ReportFailure(failure, "painting through whatever shared memory it chose");
    }
    if (!QtInternals::EventReaderAmong(ThreadNames()))
        QtInternals::ReportFailure(std::string("no thread is named ") + QtInternals::kEventReaderThread,
                                   "only the GUI thread is raised to real time");
}

// Told to take System V segments, the plugin shows it once the window is first painted: the
// window's image in a segment of ours. Looked at once the first expose has been handled, as
// that paints the window there and then.
class SystemVPathCheck : public QObject {
public:
    // The window is the parent, so the check goes with it if no expose ever comes.
    explicit SystemVPathCheck(QWindow* window)
        : QObject(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // An expose event also comes when a window stops being visible, hence the second test.
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            // The filter runs before the window handles the event, so the look is put off until
            // control is back in the event loop. If the check is destroyed first, the call is
            // dropped.
            QTimer::singleShot(0, this, [this] {
                std::ifstream file("/proc/sysvipc/shm");
                const std::string listing((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
                if (!ListsSegmentOf(listing, getpid()))
                    QtInternals::ReportFailure("Qt's X plugin took no System V segment where told to",
                                               "painting through the shared memory it chose");
                deleteLater();
            });
        }
        // The event must go on to the window, or it would not paint.
        return false;
    }
};

}  // namespace

void CheckQtInternals(QWindow* window)
{
    // Only exposes handled after this point are seen, so this has to run before the window's first
    // one is delivered.
    if (window && QGuiApplication::platformName() == QLatin1String("xcb") &&
        SharedMemoryAnswered() == SharedMemoryAnswer::SystemV)
        new SystemVPathCheck(window);
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        CheckX();
    if (!BridgeGiveUps::HearsWhateverTheRules())
        QtInternals::ReportFailure("the logging rules turn off the accessibility bridge's warnings past our filter",
                                   "turned on by hand, and printed");
}
