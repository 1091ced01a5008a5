#pragma once

// Whether Qt's X plugin will share the window's pixels with the X server through System V
// segments only, which need no descriptor: true where this program's answer to the plugin's
// question of the server's shared-memory version is the one it gets (see the source).
bool SharesMemoryWithoutDescriptors();
