#pragma once

#include <cstddef>

// Whether `count` threads can run at once with the stack the toolkit's threads get. Where one
// cannot, or with no `headroom` bytes to spare beside them, the toolkit's bus connection waits
// for ever for the thread it asked for.
bool ThreadsCanStart(int count, std::size_t headroom);

class QThreadPool;

// Starts every thread of the pool now and keeps them: Qt scales and converts large images on
// its global pool, and a pool thread started once the descriptors have run out aborts in its
// event dispatcher.
void StartEveryThread(QThreadPool& pool);
