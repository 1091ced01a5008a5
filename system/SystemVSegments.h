#pragma once

#include <string>

// Whether Qt's X plugin will share the window's pixels with the X server through System V
// segments only, which need no descriptor: true where this program's answer to the plugin's
// question of the server's shared-memory version is the one it gets (see the source).
bool SharesMemoryWithoutDescriptors();

// Whether the process at the other end of a local socket is in this process's IPC namespace,
// where a System V segment id names the same segment for both: false where that cannot be
// shown (no local socket, a peer in another PID namespace or not ours to look at).
bool PeerSharesSystemVIds(int socket);

// What became of the X plugin's question of the server's shared-memory version.
enum class SharedMemoryAnswer {
    NotAsked,
    SystemV,  // told 1.1: System V segments, no descriptors
    ServersOwn,  // the server's own answer stood (not shown to share our ids, or below 1.2)
    NoSharedMemory,  // a server not shown to share our ids and without descriptor passing
};
SharedMemoryAnswer SharedMemoryAnswered();

// The start-up check of what became of the question: the failure to report, or null where it
// went as assumed. Not asked is as assumed where the server has no MIT-SHM or shared memory
// was switched off (QT_XCB_NO_MITSHM).
const char* SharedMemoryQuestionFailure(SharedMemoryAnswer answer, bool serverHasShm, bool switchedOff);

// Whether /proc/sysvipc/shm, as given, lists a segment the process `pid` made and someone
// still has attached: the X plugin's window image where it took System V segments.
bool ListsSegmentOf(const std::string& sysvipcShm, long pid);
