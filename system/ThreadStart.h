#pragma once

#include <cstddef>

// Whether `count` threads can run at once with the stack the toolkit's threads get. Where one
// cannot, or with no `headroom` bytes to spare beside them, the toolkit's bus connection waits
// for ever for the thread it asked for.
bool ThreadsCanStart(int count, std::size_t headroom);
