#include "SystemVSegments.h"

#include "QtInternals.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// Set from the plugin's call, which carries no object of ours.
std::atomic<SharedMemoryAnswer> gAnswer{SharedMemoryAnswer::NotAsked};

}  // namespace

// Qt's X plugin asks the X server for its shared-memory version, and from version 1.2 on it
// has the server make each new segment and pass it back as a descriptor. With none free, the
// segment never arrives and the plugin waits for it for ever (a window grown then hangs).
// Told 1.1, it makes System V segments itself, which need none, and keeps the pixels off the
// connection: a window's image crosses it as a few bytes instead of all its pixels. The
// program defines the function the plugin calls, so the dynamic linker hands it ours.
//
// A System V id means something only inside one IPC namespace: an X server in another one
// (the program in a sandbox with the X socket mounted in) would attach whatever segment has
// that id there and show another program's memory as our window. So 1.1 only where the
// server's process is shown to be in ours; otherwise the server's own answer stands and Qt
// takes descriptor-passed segments. A server that has only System V segments and is not
// shown to share them is said to have none: the pixels then cross the connection.
extern "C" xcb_shm_query_version_reply_t* xcb_shm_query_version_reply(xcb_connection_t* connection,
                                                                      xcb_shm_query_version_cookie_t cookie,
                                                                      xcb_generic_error_t** error)
{
    auto* reply = static_cast<xcb_shm_query_version_reply_t*>(xcb_wait_for_reply(connection, cookie.sequence, error));
    if (!reply)
        return reply;
    const bool passesDescriptors = reply->major_version > QtInternals::kShmDescriptorsMajor ||
                                   (reply->major_version == QtInternals::kShmDescriptorsMajor &&
                                    reply->minor_version >= QtInternals::kShmDescriptorsMinor);
    if (PeerSharesSystemVIds(xcb_get_file_descriptor(connection))) {
        if (passesDescriptors) {
            reply->major_version = QtInternals::kShmDescriptorsMajor;
            reply->minor_version = QtInternals::kShmDescriptorsMinor - 1;
        }
        gAnswer = SharedMemoryAnswer::SystemV;
        return reply;
    }
    std::fprintf(stderr, "Quirlex: the X server is not shown to share System V memory with it; %s\n",
                 passesDescriptors ? "painting through descriptor-passed memory" : "painting without shared memory");
    gAnswer = passesDescriptors ? SharedMemoryAnswer::ServersOwn : SharedMemoryAnswer::NoSharedMemory;
    if (passesDescriptors)
        return reply;
    std::free(reply);
    return nullptr;
}

SharedMemoryAnswer SharedMemoryAnswered()
{
    return gAnswer;
}

bool SharesMemoryWithoutDescriptors()
{
    // Only where the executable exports ours does it come before the library's.
    return dlsym(RTLD_DEFAULT, QtInternals::kShmVersionSymbol) == reinterpret_cast<void*>(&xcb_shm_query_version_reply);
}

bool PeerSharesSystemVIds(int socket)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer || peer.pid <= 0)
        return false;
    // The pid the listener had when it listened: a server keeps its socket open, so the pid
    // is still its own.
    struct stat ours = {};
    struct stat theirs = {};
    const std::string path = "/proc/" + std::to_string(peer.pid) + "/ns/ipc";
    return stat("/proc/self/ns/ipc", &ours) == 0 && stat(path.c_str(), &theirs) == 0 && ours.st_dev == theirs.st_dev &&
           ours.st_ino == theirs.st_ino;
}

const char* SharedMemoryQuestionFailure(SharedMemoryAnswer answer, bool serverHasShm, bool switchedOff)
{
    if (answer != SharedMemoryAnswer::NotAsked || !serverHasShm || switchedOff)
        return nullptr;
    return "Qt's X plugin never asked the X server's shared-memory version through our answer";
}

bool ListsSegmentOf(const std::string& sysvipcShm, long pid)
{
    std::istringstream lines(sysvipcShm);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        long long key = 0, id = 0, size = 0, attached = 0;
        long perms = 0, creator = 0, lastUser = 0;
        if (fields >> key >> id >> perms >> size >> creator >> lastUser >> attached && creator == pid && attached > 0)
            return true;
    }
    return false;
}
