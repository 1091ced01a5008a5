#pragma once

// Whether Qt's X plugin will share the window's pixels with the X server through System V
// segments only, which need no descriptor: true where this program's answer to the plugin's
// question of the server's shared-memory version is the one it gets (see the source).
bool SharesMemoryWithoutDescriptors();

// Whether the process at the other end of a local socket is in this process's IPC namespace,
// where a System V segment id names the same segment for both: false where that cannot be
// shown (no local socket, a peer in another PID namespace or not ours to look at).
bool PeerSharesSystemVIds(int socket);
